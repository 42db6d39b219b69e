#pragma once
// Base64 (standard alphabet, padded) in lines of 76 characters.
#include <QByteArray>
#include <QStringView>

namespace panora::base64 {

// Characters of the Base64 of n bytes in 76-character lines joined by separators of
// separatorSize characters.
qsizetype encodedLinesSize(qsizetype n, qsizetype separatorSize);
// Writes that text to out, which must hold encodedLinesSize(n, separatorSize) characters; returns
// the end of what was written.
char* encodeLines(const uchar* src, qsizetype n, char* out, const char* separator, qsizetype separatorSize);
char16_t* encodeLines(const uchar* src, qsizetype n, char16_t* out, const char* separator, qsizetype separatorSize);

// Plain text: CR and LF are ignored; any other character outside the alphabet, misplaced padding
// or a length that is not a multiple of four is an error. False with `error` set.
bool decodeText(QStringView text, QByteArray& out, const char*& error);
// The inside of a JSON string, from just after its opening quote: escapes are resolved first,
// escaped CR and LF are ignored and the closing quote ends the value. Returns the position after
// the closing quote, or nullptr with `error` set.
const char* decodeJsonString(const char* from, const char* end, QByteArray& out, const char*& error);

// Turns the vector decoder off or on (on by default where the processor has AVX2).
void setVectorPath(bool enabled);

} // namespace panora::base64
