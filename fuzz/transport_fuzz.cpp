// Transport text from the network. The first byte picks the layer the rest of the input stands
// for, so that every decoder behind the outer Base64 is reached: the whole text, the JSON text,
// the zlib stream or the binary table; the outer layers are then built around it. A bit of it
// turns the vector Base64 decoder off. Whatever decodes must survive a round trip unchanged.
#include "messaging/table_format.h"
#include "messaging/transport.h"

#include <zlib.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>

using namespace panora;

namespace {

QByteArray lines(const QByteArray& data, bool crlf)
{
    const QByteArray plain = data.toBase64();
    QByteArray out;
    for (qsizetype i = 0; i < plain.size(); i += 76) {
        if (i > 0)
            out += crlf ? "\r\n" : "\n";
        out += plain.mid(i, 76);
    }
    return out;
}

QByteArray deflate(const QByteArray& data)
{
    uLongf size = compressBound(static_cast<uLong>(data.size()));
    QByteArray out(static_cast<qsizetype>(size), Qt::Uninitialized);
    if (compress2(reinterpret_cast<Bytef*>(out.data()), &size, reinterpret_cast<const Bytef*>(data.constData()),
                  static_cast<uLong>(data.size()), Z_DEFAULT_COMPRESSION) != Z_OK)
        std::abort();
    out.resize(static_cast<qsizetype>(size));
    return out;
}

void check(bool condition, const char* what)
{
    if (!condition) {
        std::fprintf(stderr, "transport invariant broken: %s\n", what);
        std::abort();
    }
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    // Keep a hostile stream well inside the fuzzer's memory limit.
    TZOQFDTransport::setInflateLimit(16 << 20);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size == 0)
        return 0;
    const uint8_t mode = data[0];
    const QByteArray rest(reinterpret_cast<const char*>(data + 1), static_cast<qsizetype>(size - 1));
    transport_detail::setVectorBase64((mode & 0x80) == 0);
    const bool crlf = (mode & 0x40) == 0;

    QString text;
    switch (mode & 3) {
    case 0: // the whole text
        text = QString::fromUtf8(rest);
        break;
    case 1: // the JSON text
        text = QString::fromLatin1(lines(rest, crlf));
        break;
    case 2: // the zlib stream
        text = QString::fromLatin1(lines("{\"t\":\"" + lines(rest, crlf).replace("\r\n", "\\r\\n").replace("\n", "\\n") + "\"}", crlf));
        break;
    default: // the binary table
        text = QString::fromLatin1(lines("{\"t\":\"" + lines(deflate(rest), true).replace("\r\n", "\\u000d\\u000a") + "\"}", crlf));
        break;
    }

    Dataset target("alvo");
    try {
        TZOQFDTransport::ConvertFromString(target, text);
    } catch (const TransportError&) {
        return 0;
    }
    check(target.isOpen(), "decoded target is open");
    const QByteArray table = encodeTable(target);
    Dataset again;
    TZOQFDTransport::ConvertFromString(again, TZOQFDTransport::ConvertToString(target));
    check(encodeTable(again) == table, "round trip keeps the table");
    return 0;
}
