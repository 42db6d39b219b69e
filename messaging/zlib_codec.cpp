// The zlib stream (not Qt's qCompress, which adds a length header).
#include "messaging/zlib_codec.h"

#include "messaging/transport.h"

#include <zlib.h>

#include <algorithm>
#include <string>

namespace panora::zlib_codec {
namespace {

[[noreturn]] void fail(const std::string& message)
{
    throw TransportError(message);
}

} // namespace

QByteArray deflate(const QByteArray& data)
{
    z_stream zs{};
    if (::deflateInit(&zs, Z_DEFAULT_COMPRESSION) != Z_OK)
        fail("cannot start compression");
    QByteArray out;
    out.resize(static_cast<qsizetype>(::deflateBound(&zs, static_cast<uLong>(data.size()))));
    zs.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(data.constData()));
    zs.avail_in = static_cast<uInt>(data.size());
    zs.next_out = reinterpret_cast<Bytef*>(out.data());
    zs.avail_out = static_cast<uInt>(out.size());
    const int rc = ::deflate(&zs, Z_FINISH);
    const auto produced = static_cast<qsizetype>(zs.total_out);
    ::deflateEnd(&zs);
    if (rc != Z_STREAM_END)
        fail("compression failed");
    out.resize(produced);
    return out;
}

// Inflates a zlib stream of at most `limit` bytes; the output grows in steps, never past
// limit + 1 bytes.
QByteArray inflate(const QByteArray& data, qint64 limit)
{
    struct Stream {
        z_stream zs{};
        ~Stream() { ::inflateEnd(&zs); }
    } s;
    if (::inflateInit(&s.zs) != Z_OK)
        fail("cannot start decompression");
    const qint64 ceiling = limit + 1;
    QByteArray out;
    out.resize(static_cast<qsizetype>(std::min<qint64>(ceiling, std::max<qint64>(qint64(data.size()) * 4, 64 * 1024))));
    s.zs.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(data.constData()));
    s.zs.avail_in = static_cast<uInt>(data.size());
    qint64 produced = 0;
    for (;;) {
        s.zs.next_out = reinterpret_cast<Bytef*>(out.data()) + produced;
        const qint64 room = qint64(out.size()) - produced;
        s.zs.avail_out = static_cast<uInt>(std::min<qint64>(room, 1 << 30));
        const uInt before = s.zs.avail_out;
        const int rc = ::inflate(&s.zs, Z_NO_FLUSH);
        produced += before - s.zs.avail_out;
        if (produced > limit)
            fail("inflated data exceeds the limit of " + std::to_string(limit) + " bytes");
        if (rc == Z_STREAM_END)
            break;
        if (rc == Z_DATA_ERROR || rc == Z_NEED_DICT)
            fail(std::string("bad compressed data: ") + (s.zs.msg ? s.zs.msg : "invalid zlib stream"));
        if (rc == Z_MEM_ERROR)
            fail("out of memory while inflating");
        if (s.zs.avail_in == 0 && s.zs.avail_out != 0)
            fail("bad compressed data: the zlib stream is truncated");
        if (s.zs.avail_out == 0 && produced == qint64(out.size()))
            out.resize(static_cast<qsizetype>(std::min<qint64>(ceiling, qint64(out.size()) * 2)));
    }
    if (s.zs.avail_in != 0)
        fail("bad compressed data: bytes after the end of the zlib stream");
    out.resize(static_cast<qsizetype>(produced));
    return out;
}

} // namespace panora::zlib_codec
