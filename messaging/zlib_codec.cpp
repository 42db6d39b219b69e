// The zlib stream (not Qt's qCompress, which adds a length header), compressed and inflated as
// whole buffers by libdeflate. Any zlib reader inflates what deflate() writes.
#include "messaging/zlib_codec.h"

#include "messaging/transport.h"

#include <libdeflate.h>

#include <algorithm>
#include <memory>
#include <string>

namespace panora::zlib_codec {
namespace {

// zlib's default level; libdeflate's levels compare with zlib's.
constexpr int kLevel = 6;
// First output buffer of an inflate, as a multiple of the input; it grows by kGrowth. Pages of
// the buffer that are never written cost no memory.
constexpr qint64 kFirstGuess = 8;
constexpr qint64 kMinFirstGuess = 64 * 1024;
constexpr qint64 kGrowth = 4;

[[noreturn]] void fail(const std::string& message)
{
    throw TransportError(message);
}

struct FreeCompressor {
    void operator()(libdeflate_compressor* c) const { libdeflate_free_compressor(c); }
};
struct FreeDecompressor {
    void operator()(libdeflate_decompressor* d) const { libdeflate_free_decompressor(d); }
};

// One of each per thread, made on first use: a compressor holds a few hundred KiB of tables.
libdeflate_compressor* compressor()
{
    thread_local const std::unique_ptr<libdeflate_compressor, FreeCompressor> c(libdeflate_alloc_compressor(kLevel));
    if (!c)
        fail("cannot start compression");
    return c.get();
}

libdeflate_decompressor* decompressor()
{
    thread_local const std::unique_ptr<libdeflate_decompressor, FreeDecompressor> d(libdeflate_alloc_decompressor());
    if (!d)
        fail("cannot start decompression");
    return d.get();
}

} // namespace

QByteArray deflate(const QByteArray& data)
{
    libdeflate_compressor* const c = compressor();
    const size_t bound = libdeflate_zlib_compress_bound(c, size_t(data.size()));
    QByteArray out(qsizetype(bound), Qt::Uninitialized);
    const size_t written = libdeflate_zlib_compress(c, data.constData(), size_t(data.size()), out.data(), bound);
    if (written == 0)
        fail("compression failed");
    out.resize(qsizetype(written));
    return out;
}

// The output size is not known beforehand: inflate into a guess and start over in a larger
// buffer while it is too small, never larger than `limit` bytes.
QByteArray inflate(const QByteArray& data, qint64 limit)
{
    libdeflate_decompressor* const d = decompressor();
    limit = std::max<qint64>(limit, 0);
    qint64 room = std::min(limit, std::max(kMinFirstGuess, qint64(data.size()) * kFirstGuess));
    for (;;) {
        QByteArray out(qsizetype(room), Qt::Uninitialized);
        size_t read = 0;
        size_t written = 0;
        switch (libdeflate_zlib_decompress_ex(d, data.constData(), size_t(data.size()), out.data(), size_t(room), &read,
                                              &written)) {
        case LIBDEFLATE_SUCCESS:
            if (read != size_t(data.size()))
                fail("bad compressed data: bytes after the end of the zlib stream");
            out.resize(qsizetype(written));
            return out;
        case LIBDEFLATE_INSUFFICIENT_SPACE:
            if (room >= limit)
                fail("inflated data exceeds the limit of " + std::to_string(limit) + " bytes");
            room = std::min(limit, room * kGrowth);
            break;
        default:
            fail("bad compressed data: not a whole zlib stream");
        }
    }
}

} // namespace panora::zlib_codec
