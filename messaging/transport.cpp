// The dataset transport text, composed of its layers: the table format, zlib, Base64, the JSON
// text and Base64 again.
#include "messaging/transport.h"

#include "messaging/base64_codec.h"
#include "messaging/json_codec.h"
#include "messaging/table_format.h"
#include "messaging/zlib_codec.h"

#include <atomic>
#include <optional>
#include <string>

namespace panora {
namespace {

// Atomic and process-wide, so a limit set on one thread and decodes on others need no lock.
std::atomic<qint64> inflateLimitBytes{TZOQFDTransport::DefaultInflateLimit};

[[noreturn]] void fail(const std::string& message)
{
    throw TransportError(message);
}

} // namespace

void TZOQFDTransport::setInflateLimit(qint64 bytes)
{
    inflateLimitBytes.store(std::max<qint64>(bytes, 0));
}

qint64 TZOQFDTransport::inflateLimit()
{
    return inflateLimitBytes.load();
}

QString TZOQFDTransport::ConvertToString(Dataset& ADataSet)
{
    // Only a dataset this call opened is closed again; Reclose does it on every exit, including a
    // failing encodeTable.
    const bool wasClosed = !ADataSet.isOpen();
    if (wasClosed) {
        try {
            ADataSet.open();
        } catch (const DatasetError& e) {
            fail(std::string("cannot convert the dataset: ") + e.what());
        }
    }
    struct Reclose {
        Dataset& ds;
        bool active;
        ~Reclose()
        {
            if (active)
                ds.close();
        }
    } reclose{ADataSet, wasClosed};

    QByteArray table;
    try {
        table = encodeTable(ADataSet);
    } catch (const TableFormatError& e) {
        fail(std::string("cannot convert the dataset: ") + e.what());
    }
    const QByteArray compressed = zlib_codec::deflate(table);
    // Drops the uncompressed bytes before the two encoded copies are built.
    table = QByteArray();

    // {"name":"<Base64 lines joined by the escaped CR LF>"}
    static constexpr char escapedBreak[] = "\\u000d\\u000a";
    QByteArray json;
    const qsizetype valueSize = base64::encodedLinesSize(compressed.size(), 12);
    json.reserve(valueSize + ADataSet.name().size() * 6 + 8);
    json.append("{\"");
    json_codec::appendJsonEscaped(json, ADataSet.name());
    json.append("\":\"");
    const qsizetype at = json.size();
    json.resize(at + valueSize);
    char* end = base64::encodeLines(reinterpret_cast<const uchar*>(compressed.constData()), compressed.size(),
                                    json.data() + at, escapedBreak, 12);
    Q_ASSERT(end == json.data() + json.size());
    Q_UNUSED(end);
    json.append("\"}");

    // The outer layer is written straight into the QString's UTF-16 buffer, with 2 as the length
    // of "\r\n".
    QString text(base64::encodedLinesSize(json.size(), 2), Qt::Uninitialized);
    base64::encodeLines(reinterpret_cast<const uchar*>(json.constData()), json.size(),
                        reinterpret_cast<char16_t*>(text.data()), "\r\n", 2);
    return text;
}

void TZOQFDTransport::ConvertFromString(Dataset& ADataSet, const QString& AString)
{
    if (AString.isEmpty())
        fail("not a transport text: the text is empty");
    QByteArray json;
    const char* error = nullptr;
    if (!base64::decodeText(AString, json, error))
        fail(std::string("not a transport text: ") + error);

    // budget is shared by all members: each inflate is capped by what earlier ones left. The cell
    // limit comes from the whole limit; with the default this equals tableformat::DefaultMaxCells.
    qint64 budget = inflateLimit();
    const qint64 maxCells = budget / qint64(sizeof(CellData));
    std::optional<Dataset> carried;
    // Every string member is decoded, so a malformed later member still raises, but only the first
    // table is kept.
    json_codec::readObject(json, [&](const QString& name, const QByteArray& compressed) {
        const QByteArray table = zlib_codec::inflate(compressed, budget);
        budget -= table.size();
        try {
            Dataset ds = decodeTable(table, maxCells);
            if (!carried)
                carried = std::move(ds);
        } catch (const TableFormatError& e) {
            fail("bad table in member '" + name.toStdString() + "': " + e.what());
        }
    });

    if (!carried) {
        if (ADataSet.isOpen())
            ADataSet.emptyRows();
        fail("the transport text carries no table");
    }
    // Read before the move assignment, which replaces the target's name with the carried one.
    QString name = ADataSet.name().isEmpty() ? carried->name() : ADataSet.name();
    ADataSet = std::move(*carried);
    ADataSet.setName(name);
    ADataSet.first();
}

void transport_detail::setVectorBase64(bool enabled)
{
    base64::setVectorPath(enabled);
}

} // namespace panora
