#pragma once
// Windows-1252, the single-byte code page every participant of the network uses.
#include <QByteArray>
#include <QString>

namespace panora::cp1252 {

// Characters outside the code page become '?'.
QByteArray encode(QStringView text);
QString decode(QByteArrayView bytes);
// Number of bytes encode() would produce (one per UTF-16 code point).
qsizetype encodedLength(QStringView text);

} // namespace panora::cp1252
