#include "messaging/cp1252.h"

#include <array>

namespace panora::cp1252 {
namespace {
// 0x80..0x9F; 0 marks the five unassigned positions, which decode to the C1 control of the same value.
constexpr std::array<char16_t, 32> high = {
    0x20AC, 0,      0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021, 0x02C6, 0x2030, 0x0160,
    0x2039, 0x0152, 0,      0x017D, 0,      0,      0x2018, 0x2019, 0x201C, 0x201D, 0x2022,
    0x2013, 0x2014, 0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0,      0x017E, 0x0178};

char toByte(char32_t c)
{
    if (c < 0x80 || (c >= 0xA0 && c <= 0xFF))
        return static_cast<char>(c);
    if (c >= 0x80 && c <= 0x9F) {
        // A C1 control maps to itself only where the page leaves the position unassigned.
        return high[c - 0x80] == 0 ? static_cast<char>(c) : '?';
    }
    for (size_t i = 0; i < high.size(); ++i)
        if (high[i] != 0 && high[i] == c)
            return static_cast<char>(0x80 + i);
    return '?';
}
} // namespace

QByteArray encode(QStringView text)
{
    // At most one byte per UTF-16 unit: write into the buffer, then cut what surrogate pairs saved.
    QByteArray out(text.size(), Qt::Uninitialized);
    char* d = out.data();
    const char16_t* p = reinterpret_cast<const char16_t*>(text.data());
    const char16_t* end = p + text.size();
    while (p < end) {
        char16_t u = *p++;
        if (u < 0x80) {
            *d++ = static_cast<char>(u);
            continue;
        }
        char32_t c = u;
        if (QChar::isHighSurrogate(u) && p < end && QChar::isLowSurrogate(*p))
            c = QChar::surrogateToUcs4(u, *p++);
        *d++ = toByte(c);
    }
    out.truncate(d - out.constData());
    return out;
}

QString decode(QByteArrayView bytes)
{
    QString out(bytes.size(), Qt::Uninitialized);
    char16_t* d = reinterpret_cast<char16_t*>(out.data());
    for (qsizetype i = 0; i < bytes.size(); ++i) {
        const auto b = static_cast<unsigned char>(bytes[i]);
        if (b >= 0x80 && b <= 0x9F && high[b - 0x80] != 0)
            d[i] = high[b - 0x80];
        else
            d[i] = b;
    }
    return out;
}

qsizetype encodedLength(QStringView text)
{
    qsizetype n = 0;
    for (qsizetype i = 0; i < text.size(); ++i) {
        if (text[i].isHighSurrogate() && i + 1 < text.size() && text[i + 1].isLowSurrogate())
            ++i;
        ++n;
    }
    return n;
}

} // namespace panora::cp1252
