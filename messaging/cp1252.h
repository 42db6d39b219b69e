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

// The shortcuts of the packet layer, each in one pass:
// Appends to `out` the UTF-8 of the first `codePoints` code points of text as they read back from
// the code page, i.e. of decode(encode(...)) of them, and returns the UTF-16 units they took.
qsizetype appendAsUtf8(QByteArray& out, QStringView text, qsizetype codePoints);
// Appends to `out` what encode(QString::fromUtf8(utf8)) gives, and returns true; returns false
// (with `out` as it was) when utf8 is not valid UTF-8, whose replacement the caller leaves to Qt.
bool appendFromUtf8(QByteArray& out, QByteArrayView utf8);

} // namespace panora::cp1252
