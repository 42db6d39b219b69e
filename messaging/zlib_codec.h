#pragma once
// zlib streams (RFC 1950) at the default compression level, as whole buffers (libdeflate).
// Failures raise TransportError.
#include <QByteArray>

namespace panora::zlib_codec {

QByteArray deflate(const QByteArray& data);
// Inflates a zlib stream of at most `limit` bytes into a buffer never larger than `limit`. A
// stream that is bad, truncated, followed by more bytes or larger raises.
QByteArray inflate(const QByteArray& data, qint64 limit);

} // namespace panora::zlib_codec
