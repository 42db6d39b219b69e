/*
 * Checks TZOQFDTransport, which turns a Dataset into text and back through three layers. The
 * binary table from encodeTable is compressed with zlib and written as Base64 lines. Those lines
 * become the string value of a one-member JSON object, and the JSON text is itself written as
 * Base64 lines. The helpers rebuild these layers with zlib and Qt directly, so texts made without
 * the code under test can be fed to ConvertFromString. Each decoding test runs with the vector
 * Base64 decoder on and then off, through the VectorBase64 guard.
 */
#include "messaging/table_format.h"
#include "messaging/transport.h"

#include <gtest/gtest.h>

#include <QJsonDocument>
#include <QJsonObject>
#include <QRegularExpression>
#include <algorithm>
#include <zlib.h>

using namespace panora;

namespace {

// Three rows: one with a value of every field type, including a string with a non-BMP character,
// quotes, CR LF, backslash and slash and a blob holding every byte value; one all null; one with a
// large integer and an empty blob.
Dataset machines()
{
    Dataset ds(QStringLiteral("máquinas"));
    ds.addField("ATIVO", FieldType::Boolean);
    ds.addField("COD_MAQUINA", FieldType::Int32);
    ds.addField("TOTAL", FieldType::Int64);
    ds.addField("OEE", FieldType::Double);
    ds.addField("DT_INICIO", FieldType::DateTime);
    ds.addField("NOME", FieldType::String);
    ds.addField("FOTO", FieldType::Blob);
    ds.open();
    QByteArray allBytes;
    for (int i = 0; i < 256; ++i)
        allBytes.append(static_cast<char>(i));
    ds.appendRow({true, 101, qint64(-9'000'000'000'000), 87.25, Value::dateTime(45000.375),
                  QStringLiteral("Produção \U0001F600 \"q\"\r\n\\/"), allBytes});
    ds.appendRow({nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr});
    ds.appendRow({false, 102, qint64(1) << 62, -0.5, Value::dateTime(45001.0), "Torno CNC", QByteArray()});
    return ds;
}

void expectSameTable(const Dataset& a, const Dataset& b)
{
    // Field definitions are compared first, so a structure mismatch stops before cells are
    // compared by index.
    ASSERT_EQ(a.fieldDefs(), b.fieldDefs());
    ASSERT_EQ(a.recordCount(), b.recordCount());
    for (int r = 0; r < a.recordCount(); ++r) {
        for (int c = 0; c < a.fieldCount(); ++c)
            EXPECT_EQ(a.cellData(r, c), b.cellData(r, c)) << "row " << r << " column " << c;
    }
}

QByteArray zlibCompress(const QByteArray& data)
{
    // compressBound gives the worst-case output size; compress2 then lowers size to the bytes
    // actually written, which the resize keeps.
    uLongf size = compressBound(static_cast<uLong>(data.size()));
    QByteArray out(static_cast<qsizetype>(size), Qt::Uninitialized);
    EXPECT_EQ(compress2(reinterpret_cast<Bytef*>(out.data()), &size,
                        reinterpret_cast<const Bytef*>(data.constData()), static_cast<uLong>(data.size()),
                        Z_DEFAULT_COMPRESSION),
              Z_OK);
    out.resize(static_cast<qsizetype>(size));
    return out;
}

// Base64 in lines joined by a separator, written independently of the code under test.
QByteArray base64Lines(const QByteArray& data, int width = 76, const QByteArray& separator = "\r\n")
{
    const QByteArray plain = data.toBase64();
    QByteArray out;
    // For 10 Base64 characters and width 4 this gives abcd, separator, efgh, separator, ij:
    // separators only between lines, none at either end.
    for (qsizetype i = 0; i < plain.size(); i += width) {
        if (i > 0)
            out += separator;
        out += plain.mid(i, width);
    }
    return out;
}

// Runs a block with the vector Base64 decoder on, then off.
struct VectorBase64 {
    // The destructor always switches the vector decoder back on, whichever path the guard
    // selected.
    explicit VectorBase64(bool on) { transport_detail::setVectorBase64(on); }
    ~VectorBase64() { transport_detail::setVectorBase64(true); }
};
// Loops over this array run the vector path first and the plain path second.
constexpr bool bothPaths[] = {true, false};

// The outer layers around a JSON text.
QString wrapJson(const QByteArray& json)
{
    // Base64 output is ASCII, so fromLatin1 keeps it byte for byte.
    return QString::fromLatin1(base64Lines(json));
}

// The inner value for a table, built with zlib and Qt directly.
QString innerValue(const Dataset& ds)
{
    // Encodes the table, compresses it with zlib and writes it as 76-character Base64 lines joined
    // by CR LF, as the transport's inner layer.
    return QString::fromLatin1(base64Lines(zlibCompress(encodeTable(ds))));
}

QString jsonText(const QJsonObject& object, QJsonDocument::JsonFormat format = QJsonDocument::Compact)
{
    // Serializes with QJsonDocument, so the JSON escapes are Qt's own rather than the transport's.
    return wrapJson(QJsonDocument(object).toJson(format));
}

struct InflateLimit {
    // Restores DefaultInflateLimit on scope exit, so a failed assertion does not carry a low limit
    // into later tests.
    explicit InflateLimit(qint64 bytes) { TZOQFDTransport::setInflateLimit(bytes); }
    ~InflateLimit() { TZOQFDTransport::setInflateLimit(TZOQFDTransport::DefaultInflateLimit); }
};

} // namespace

TEST(Transport, RoundTripWithTheExactLayers)
{
    Dataset original = machines();
    const QString text = TZOQFDTransport::ConvertToString(original);

    // Outer layer: 76-character lines of Base64 joined by CR LF, no trailing break.
    const QStringList lines = text.split(QStringLiteral("\r\n"));
    // At least two lines, so both full 76-character lines and the shorter last line are checked.
    ASSERT_GE(lines.size(), 2);
    for (qsizetype i = 0; i + 1 < lines.size(); ++i)
        EXPECT_EQ(lines[i].size(), 76) << i;
    EXPECT_GT(lines.last().size(), 0);
    EXPECT_LE(lines.last().size(), 76);

    // JSON layer: pure ASCII, lower-case escapes, one member named after the dataset.
    const QByteArray json = QByteArray::fromBase64(text.toLatin1());
    // Only bytes 32 to 127: every non-ASCII character and every control character in the JSON must
    // be escaped.
    EXPECT_TRUE(std::all_of(json.begin(), json.end(), [](char c) { return c >= 32 && c <= 127; }));
    EXPECT_TRUE(json.startsWith("{\"m\\u00e1quinas\":\"")) << json.left(40).constData();
    EXPECT_TRUE(json.endsWith("\"}"));
    // The CR LF between the inner Base64 lines is escaped in lower-case hex inside the JSON
    // string.
    EXPECT_TRUE(json.contains("\\u000d\\u000a"));
    EXPECT_FALSE(json.contains("\\u000D"));
    const QJsonObject object = QJsonDocument::fromJson(json).object();
    ASSERT_EQ(object.size(), 1);
    const QString inner = object.value(QStringLiteral("máquinas")).toString();
    // The inner value is itself split into 76-character lines.
    EXPECT_EQ(inner.split(QStringLiteral("\r\n")).first().size(), 76);

    // zlib layer with its 2-byte header, holding the binary table.
    const QByteArray compressed = QByteArray::fromBase64(inner.toLatin1());
    ASSERT_GE(compressed.size(), 2);
    // 0x78 is the first byte of a zlib header for deflate with a 32 KiB window, so this is a zlib
    // stream and not raw deflate.
    EXPECT_EQ(static_cast<uchar>(compressed[0]), 0x78);
    // 64 KiB is taken as enough for this small table; uncompress fails with a buffer error
    // otherwise.
    QByteArray table(1 << 16, Qt::Uninitialized);
    uLongf size = static_cast<uLongf>(table.size());
    ASSERT_EQ(uncompress(reinterpret_cast<Bytef*>(table.data()), &size,
                         reinterpret_cast<const Bytef*>(compressed.constData()), static_cast<uLong>(compressed.size())),
              Z_OK);
    table.resize(static_cast<qsizetype>(size));
    // The inflated bytes equal encodeTable's output, so nothing is added inside the zlib layer.
    EXPECT_EQ(table, encodeTable(original));

    for (bool vector : bothPaths) {
        const VectorBase64 path(vector);
        Dataset decoded;
        // Decoding into a fresh Dataset must open it and take its name from the JSON member.
        TZOQFDTransport::ConvertFromString(decoded, text);
        EXPECT_TRUE(decoded.isOpen());
        EXPECT_EQ(decoded.name(), original.name());
        expectSameTable(decoded, original);
    }
}

// Line widths, separators and lengths (JSON padded with blanks) other producers may use.
TEST(Transport, Base64LayoutsDecode)
{
    Dataset source = machines();
    const QByteArray compressed = zlibCompress(encodeTable(source));
    // Inner separators are JSON escape sequences because they sit inside the JSON string; width 4
    // puts a separator after every four characters, and outer width 100000 with no separator gives
    // a single line.
    const struct {
        int width;
        QByteArray separator;
    } outer[] = {{76, "\r\n"}, {64, "\n"}, {100000, ""}}, inner[] = {{76, "\\u000D\\u000A"}, {64, "\\r\\n"}, {4, "\\n"}};
    for (bool vector : bothPaths) {
        const VectorBase64 path(vector);
        for (const auto& in : inner) {
            const QByteArray value = base64Lines(compressed, in.width, in.separator);
            for (const auto& out : outer) {
                // Adding 0 to 39 blanks after the object moves the JSON length through every
                // remainder modulo 3, so the outer Base64 ends with zero, one and two padding
                // characters, and it feeds both decoders many different lengths.
                for (int blanks = 0; blanks < 40; ++blanks) {
                    SCOPED_TRACE(testing::Message() << vector << " " << in.width << " " << out.width << " " << blanks);
                    const QByteArray json = "{\"t\":\"" + value + "\"}" + QByteArray(blanks, ' ');
                    Dataset decoded;
                    TZOQFDTransport::ConvertFromString(decoded, QString::fromLatin1(base64Lines(json, out.width, out.separator)));
                    ASSERT_EQ(decoded.recordCount(), 3);
                }
            }
        }
    }
    // machines() must build the same table on every call, since other tests compare a fresh copy
    // against the source.
    expectSameTable(source, machines());
}

// A single character outside the alphabet anywhere in the outer text is refused.
TEST(Transport, EveryStrayCharacterIsRefused)
{
    Dataset source("t");
    source.addField("A", FieldType::String);
    source.open();
    QString noise;
    for (int i = 0; i < 600; ++i)
        noise += QChar(u'!' + (i * 7919 + i / 3) % 90);
    source.appendRow({noise});
    const QString good = TZOQFDTransport::ConvertToString(source);
    for (bool vector : bothPaths) {
        const VectorBase64 path(vector);
        for (qsizetype i = 0; i < good.size(); ++i) {
            // '*' is ASCII outside the alphabet; U+0141 and U+8041 both have 0x41, the code of
            // 'A', as their low byte, so a decoder that kept only the low byte would take them for
            // valid.
            for (const QChar stray : {QChar(u'*'), QChar(0x0141), QChar(0x8041)}) {
                QString bad = good;
                // Every position is replaced in turn, including any CR and LF between lines.
                bad[i] = stray;
                Dataset target;
                EXPECT_THROW(TZOQFDTransport::ConvertFromString(target, bad), TransportError) << vector << " " << i;
            }
        }
    }
}

TEST(Transport, IndependentlyBuiltTextsDecode)
{
    Dataset source = machines();
    // The inner value is built without the transport; each case below wraps it in a different JSON
    // layout.
    const QString value = innerValue(source);
    Dataset other("outra");
    other.addField("X", FieldType::Int32);
    other.open();
    other.appendRow({1});

    // Each case puts the table's value in another JSON shape: Qt output, compact and indented, a
    // number or nested arrays and objects before it, escaped slashes and upper-case escapes for
    // the line breaks, and two string members of which a holds this table.
    const struct {
        const char* what;
        QString text;
    } cases[] = {
        {"compact", jsonText(QJsonObject{{"tab", value}})},
        {"indented", jsonText(QJsonObject{{"tab", value}}, QJsonDocument::Indented)},
        {"number before the string", wrapJson("{\"a\": 5, \"t\": \"" + value.toLatin1().replace("\r\n", "\\r\\n") + "\"}")},
        {"nested values before the string",
         wrapJson("{\"a\":[1,-2.5e3,{\"x\":null,\"y\":[true,false]}],\"b\":{},\"t\":\""
                  + value.toLatin1().replace("\r\n", "\\u000D\\u000A").replace("/", "\\/") + "\"}")},
        {"first string wins", jsonText(QJsonObject{{"a", value}, {"b", innerValue(other)}})},
    };
    for (bool vector : bothPaths) {
        const VectorBase64 path(vector);
        for (const auto& c : cases) {
            SCOPED_TRACE(c.what);
            // The target has its own name: decoding takes the rows and structure but keeps the
            // name alvo.
            Dataset decoded("alvo");
            TZOQFDTransport::ConvertFromString(decoded, c.text);
            expectSameTable(decoded, source);
            EXPECT_EQ(decoded.name(), QStringLiteral("alvo"));
        }
    }
}

TEST(Transport, EmptyTableKeepsItsStructure)
{
    Dataset empty("vazia");
    empty.addField("A", FieldType::Int32);
    empty.addField("B", FieldType::String);
    const QString text = TZOQFDTransport::ConvertToString(empty); // closed: opened and closed again
    // Converting a closed dataset leaves it closed afterwards.
    EXPECT_FALSE(empty.isOpen());

    Dataset decoded;
    TZOQFDTransport::ConvertFromString(decoded, text);
    EXPECT_TRUE(decoded.isOpen());
    EXPECT_EQ(decoded.fieldCount(), 2);
    EXPECT_EQ(decoded.recordCount(), 0);
    // On the decoded empty table, first() lands at eof at once.
    decoded.first();
    EXPECT_TRUE(decoded.eof());

    Dataset noFields;
    // A dataset with no fields has nothing to encode and is refused.
    EXPECT_THROW(TZOQFDTransport::ConvertToString(noFields), TransportError);
}

TEST(Transport, DecodingReplacesRowsAndStructureOfTheTarget)
{
    Dataset source = machines();
    const QString text = TZOQFDTransport::ConvertToString(source);

    Dataset same = machines(); // same structure, its own rows
    same.appendRow({true, 999, qint64(0), 0.0, Value::dateTime(0), "extra", QByteArray("x")});
    same.setRecNo(2);
    TZOQFDTransport::ConvertFromString(same, text);
    expectSameTable(same, source);
    // The cursor was on record 2; after decoding it is back at the first record.
    EXPECT_EQ(same.recNo(), 0);

    Dataset different("outra");
    different.addField("X", FieldType::String);
    different.open();
    different.appendRow({"old"});
    TZOQFDTransport::ConvertFromString(different, text);
    expectSameTable(different, source);
    // The structure changes to the seven source fields, but the target keeps its own name.
    EXPECT_EQ(different.name(), QStringLiteral("outra"));
}

TEST(Transport, MalformedTextsLeaveTheTargetUntouched)
{
    Dataset source = machines();
    const QString good = TZOQFDTransport::ConvertToString(source);
    const QString value = innerValue(source);
    const QByteArray compressed = zlibCompress(encodeTable(source));
    // Wraps one inner string, unchanged, as the value of member t.
    auto member = [](const QByteArray& inner) { return wrapJson("{\"t\":\"" + inner + "\"}"); };

    // Each text fails at one layer: outer Base64 (empty, stray characters, the Base64 of {} cut
    // from e30= to e30, a cut text), JSON (not an object, trailing text, a raw line break, bad or
    // lone-surrogate escapes), inner Base64, zlib (not zlib, cut, trailing bytes), the table
    // itself, or a bad second string member after a valid first one.
    const struct {
        const char* what;
        QString text;
    } cases[] = {
        {"empty", QString()},
        {"only line breaks", QStringLiteral("\r\n")},
        {"not Base64", QStringLiteral("!!!!")},
        {"non-Latin character", good.left(8) + QChar(0x4E2D) + good.mid(9)},
        {"space inside", good.left(8) + QLatin1Char(' ') + good.mid(8)},
        {"missing padding", QString::fromLatin1(QByteArray("{}").toBase64()).remove(QLatin1Char('='))},
        {"cut text", good.left(good.size() - 5)},
        {"not JSON", wrapJson("hello")},
        {"JSON array", wrapJson("[\"" + value.toLatin1() + "\"]")},
        {"JSON string", wrapJson("\"abc\"")},
        {"text after the object", wrapJson("{\"t\":5} x")},
        {"unterminated object", wrapJson("{\"t\":5")},
        {"raw line break in a string", member(value.toLatin1())},
        {"bad escape", wrapJson("{\"t\":\"\\x\"}")},
        {"lone surrogate escape", wrapJson("{\"t\":\"\\ud800\"}")},
        {"bad inner Base64", member("@@@@")},
        {"not zlib", member(QByteArray("not zlib at all").toBase64())},
        {"cut zlib stream", member(compressed.left(compressed.size() - 4).toBase64())},
        {"bytes after the zlib stream", member((compressed + "xx").toBase64())},
        {"bad table", member(zlibCompress("PNTB junk").toBase64())},
        {"second string member bad", wrapJson("{\"a\":\"" + base64Lines(compressed).replace("\r\n", "\\r\\n")
                                              + "\",\"b\":\"QUJD\"}")},
    };
    // Both decoder paths must leave the same target open, on record 1 and with all its rows,
    // whichever layer fails.
    for (const auto& c : cases) {
      for (bool vector : bothPaths) {
        const VectorBase64 path(vector);
        SCOPED_TRACE(c.what);
        Dataset target = machines();
        // Record 1 rather than 0, so a reset of the cursor would show.
        target.setRecNo(1);
        EXPECT_THROW(TZOQFDTransport::ConvertFromString(target, c.text), TransportError);
        EXPECT_TRUE(target.isOpen());
        EXPECT_EQ(target.recNo(), 1);
        expectSameTable(target, source);
      }
    }
}

TEST(Transport, ObjectWithoutStringMemberEmptiesThenThrows)
{
    // Objects with no string member: one empty, one holding only a number, a null and an array.
    for (const QByteArray& json : {QByteArray("{}"), QByteArray("{\"a\":1,\"b\":null,\"c\":[\"x\"]}")}) {
        SCOPED_TRACE(json.constData());
        Dataset open = machines();
        // Unlike the malformed texts, this error comes after the target was emptied: it stays open
        // with its seven fields and no rows.
        EXPECT_THROW(TZOQFDTransport::ConvertFromString(open, wrapJson(json)), TransportError);
        EXPECT_TRUE(open.isOpen());
        EXPECT_EQ(open.recordCount(), 0);
        EXPECT_EQ(open.fieldCount(), 7);

        Dataset closed("c");
        closed.addField("A", FieldType::Int32);
        // A closed target is not opened by the failed decode.
        EXPECT_THROW(TZOQFDTransport::ConvertFromString(closed, wrapJson(json)), TransportError);
        EXPECT_FALSE(closed.isOpen());
    }
}

TEST(Transport, InflateLimitRefusesBombs)
{
    // Caps the inflated output at 1 MiB for this test only.
    const InflateLimit limit(1 << 20);
    // 16 MiB of zeros compress to about 16 KiB.
    QByteArray zeros(16 << 20, '\0');
    const QByteArray bomb = zlibCompress(zeros);
    // Frees the 16 MiB input before decoding.
    zeros = QByteArray();
    // The compressed input stays under 32 KiB, so it is the inflated size, not the input size,
    // that gets refused.
    ASSERT_LT(bomb.size(), 32 * 1024);
    Dataset target = machines();
    try {
        TZOQFDTransport::ConvertFromString(target, jsonText(QJsonObject{{"t", QString::fromLatin1(base64Lines(bomb))}}));
        FAIL() << "no error";
    } catch (const TransportError& e) {
        // The error message must mention the limit.
        EXPECT_NE(std::string(e.what()).find("limit"), std::string::npos) << e.what();
    }
    // The refused decode left the target's three rows in place.
    EXPECT_EQ(target.recordCount(), 3);

    // A table just under the limit still decodes; the limit covers all members together.
    Dataset big("big");
    big.addField("S", FieldType::String);
    big.open();
    for (int i = 0; i < 1000; ++i)
        big.appendRow({QString(900, QChar(u'a' + i % 26))});
    const qint64 size = encodeTable(big).size();
    ASSERT_LT(size, 1 << 20);
    // Between 512 KiB and 1 MiB: one copy fits under the limit, but two copies together exceed 1
    // MiB.
    ASSERT_GT(size, 1 << 19);
    Dataset decoded;
    TZOQFDTransport::ConvertFromString(decoded, TZOQFDTransport::ConvertToString(big));
    EXPECT_EQ(decoded.recordCount(), 1000);
    // Two members, each under the limit on its own, are refused because their inflated sizes are
    // added.
    const QString twice = jsonText(QJsonObject{{"a", innerValue(big)}, {"b", innerValue(big)}});
    EXPECT_THROW(TZOQFDTransport::ConvertFromString(decoded, twice), TransportError);
}

TEST(Transport, EscapeConversion)
{
    const struct {
        QString in;
        QString out;
    } cases[] = {
        {QStringLiteral("Produ\\u00e7\\u00e3o"), QStringLiteral("Produção")},
        {QStringLiteral("\\u00E7"), QStringLiteral("\\u00E7")},                   // capital hex digits
        {QStringLiteral("\\u00eb \\u00dc"), QStringLiteral("\\u00eb \\u00dc")}, // ë and Ü have no entry
        {QStringLiteral("sem escapes"), QStringLiteral("sem escapes")},
        {QStringLiteral("a\\u0026b\\u003c\\u003e\\u003d\\u0027"), QStringLiteral("a&b<>='")},
        {QStringLiteral("\\\\u00e1\\u00e1\\u00e1"), QStringLiteral("\\ááá")},
        {QStringLiteral("\\u00e \\u00e"), QStringLiteral("\\u00e \\u00e")},
        {QStringLiteral("\\u0041 \\U00e1 \\u00e1x"), QStringLiteral("\\u0041 \\U00e1 áx")},
    };
    for (const auto& c : cases)
        EXPECT_EQ(ConverterEscapesUnicode(c.in), c.out) << c.in.toStdString();

    // The 51 pairs, column by column, against replacing each pair in turn.
    const QString pairs = QStringLiteral(
        "áàâãäÁÀÂÃÄéèêÉÈ"
        "ÊËíìîïÍÌÎÏóòôõöÓÒ"
        "ÔÕÖúùûüÚÙÛçÇñÑ&'<>=");
    ASSERT_EQ(pairs.size(), 51);
    QString escaped;
    for (const QChar ch : pairs)
        escaped += QStringLiteral("\\u%1-").arg(int(ch.unicode()), 4, 16, QLatin1Char('0'));
    // The text ends with four escapes that have no entry in the table.
    escaped += QStringLiteral("\\u00eb\\u00dc\\u00ff\\u0022");
    QString sequential = escaped;
    // Replacing each pair in turn gives the expected text, so one pass of the converter must match
    // 51 sequential replacements.
    for (const QChar ch : pairs)
        sequential.replace(QStringLiteral("\\u%1").arg(int(ch.unicode()), 4, 16, QLatin1Char('0')), QString(ch));
    EXPECT_EQ(ConverterEscapesUnicode(escaped), sequential);
    // Only the four escapes with no entry keep their backslash; all 51 pairs were replaced.
    EXPECT_EQ(sequential.count(QLatin1Char('\\')), 4);
}
