/*
 * Converts text between Qt's UTF-16 strings and the Windows-1252 code page. It also writes or
 * reads UTF-8 limited to that page's characters, without building a string in between. Characters
 * the page lacks become '?', while the five unassigned positions of 0x80..0x9F stand for the C1
 * controls of the same value, so decoding and then encoding gives back every byte. Each routine
 * sizes its output for the worst case, fills it through raw pointers and truncates it to what was
 * written. Decoding, counting and the UTF-8 routines skip runs of ASCII in SSE2 blocks where
 * available, then in 8-byte word tests, and otherwise go one character at a time.
 */
#include "messaging/cp1252.h"

#include <algorithm>
#include <array>
#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace panora::cp1252 {
namespace {
// 0x80..0x9F; 0 marks the five unassigned positions, which decode to the C1 control of the same value.
constexpr std::array<char16_t, 32> high = {
    0x20AC, 0,      0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021, 0x02C6, 0x2030, 0x0160,
    0x2039, 0x0152, 0,      0x017D, 0,      0,      0x2018, 0x2019, 0x201C, 0x201D, 0x2022,
    0x2013, 0x2014, 0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0,      0x017E, 0x0178};

// Sets one bit per byte for a value of 0x80 or above. ANDed with an 8-byte word, a zero result
// means all eight bytes are ASCII.
constexpr quint64 kHighBits = 0x8080808080808080ull;    // of 8 bytes
// For each 16-bit unit the mask covers every bit above 0x7F, so a zero AND means four units that
// are all below 0x80.
constexpr quint64 kNonAscii16 = 0xFF80FF80FF80FF80ull;  // of 4 UTF-16 units

// Code points below 0x80 or in 0xA0..0xFF keep their value. Any other code point becomes 0x80 plus
// the table position holding it, so the first entry, 0x20AC, gives 0x80; one that is not in the
// table gives '?'.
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

char16_t fromByte(unsigned char b)
{
    // Only the 27 assigned positions of 0x80..0x9F change; every other byte is its own code point.
    return b >= 0x80 && b <= 0x9F && high[b - 0x80] != 0 ? high[b - 0x80] : b;
}

// Writes the UTF-8 of a character of the Basic Multilingual Plane; returns the end.
char* putUtf8(char* d, char16_t c)
{
    // For example, 0x20AC takes the three-byte branch and is written as E2 82 AC.
    if (c < 0x80) {
        *d++ = char(c);
    } else if (c < 0x800) {
        *d++ = char(0xC0 | (c >> 6));
        *d++ = char(0x80 | (c & 0x3F));
    } else {
        *d++ = char(0xE0 | (c >> 12));
        *d++ = char(0x80 | ((c >> 6) & 0x3F));
        *d++ = char(0x80 | (c & 0x3F));
    }
    return d;
}

quint64 load8(const void* p)
{
    quint64 w;
    // memcpy reads an unaligned word without breaking aliasing rules.
    std::memcpy(&w, p, sizeof w);
    return w;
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
        // A lone surrogate stays a single unit and, like a full pair past U+FFFF, maps to '?'. A
        // pair uses two units for one byte, so "a" followed by a pair gives 2 bytes from 3 units.
        if (QChar::isHighSurrogate(u) && p < end && QChar::isLowSurrogate(*p))
            c = QChar::surrogateToUcs4(u, *p++);
        *d++ = toByte(c);
    }
    out.truncate(d - out.constData());
    return out;
}

QString decode(QByteArrayView bytes)
{
    // There is exactly one UTF-16 unit per byte, so this output needs no truncation.
    QString out(bytes.size(), Qt::Uninitialized);
    char16_t* d = reinterpret_cast<char16_t*>(out.data());
    const auto* s = reinterpret_cast<const unsigned char*>(bytes.data());
    const qsizetype n = bytes.size();
    qsizetype i = 0;
    while (i < n) {
#if defined(__SSE2__)
        if (n - i >= 16) {
            const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(s + i));
            if (_mm_movemask_epi8(v) == 0) { // 16 ASCII bytes
                const __m128i zero = _mm_setzero_si128();
                // Unpacking against zero widens each byte to a 16-bit unit, first the low eight
                // bytes and then the high eight.
                _mm_storeu_si128(reinterpret_cast<__m128i*>(d + i), _mm_unpacklo_epi8(v, zero));
                _mm_storeu_si128(reinterpret_cast<__m128i*>(d + i + 8), _mm_unpackhi_epi8(v, zero));
                i += 16;
                continue;
            }
        }
#endif
        if (n - i >= 8 && (load8(s + i) & kHighBits) == 0) {
            for (int k = 0; k < 8; ++k)
                d[i + k] = s[i + k];
            i += 8;
            continue;
        }
        d[i] = fromByte(s[i]);
        ++i;
    }
    return out;
}

// Gives the same count as encode(text).size() without building the bytes.
qsizetype encodedLength(QStringView text)
{
    // One per unit, less one per surrogate pair.
    const char16_t* p = text.utf16();
    const qsizetype size = text.size();
    qsizetype pairs = 0;
    qsizetype i = 0;
    while (i < size) {
#if defined(__SSE2__)
        if (size - i >= 8) {
            const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + i));
            // A unit ANDed with 0xF800 equals 0xD800 only in D800..DFFF, so a zero mask means none
            // of the eight units is a surrogate.
            const __m128i surrogate =
                _mm_cmpeq_epi16(_mm_and_si128(v, _mm_set1_epi16(short(0xF800))), _mm_set1_epi16(short(0xD800)));
            if (_mm_movemask_epi8(surrogate) == 0) {
                i += 8;
                continue;
            }
        }
#endif
        // Only a well-formed pair counts as one; a lone surrogate is one unit and one byte, as in
        // encode.
        if (QChar::isHighSurrogate(p[i]) && i + 1 < size && QChar::isLowSurrogate(p[i + 1])) {
            ++pairs;
            ++i;
        }
        ++i;
    }
    return size - pairs;
}

// Writes at most codePoints characters and returns the UTF-16 units consumed. Each character goes
// through the code page, so an unmappable one arrives as '?'. For "é" followed by a pair, with
// codePoints 2, it writes C3 A9 3F and returns 3.
qsizetype appendAsUtf8(QByteArray& out, QStringView text, qsizetype codePoints)
{
    const qsizetype at = out.size();
    // At most three bytes per code point (the page's characters lie in the BMP).
    out.resize(at + 3 * std::min(codePoints, text.size()));
    char* d = out.data() + at;
    const char16_t* const begin = reinterpret_cast<const char16_t*>(text.data());
    const char16_t* p = begin;
    const char16_t* const end = begin + text.size();
    qsizetype left = codePoints;
    while (left > 0 && p < end) {
#if defined(__SSE2__)
        if (left >= 8 && end - p >= 8) {
            const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
            // All eight below 0x80: no unit has a bit of 0xFF80 set.
            const __m128i high = _mm_and_si128(v, _mm_set1_epi16(short(0xFF80)));
            if (_mm_movemask_epi8(_mm_cmpeq_epi16(high, _mm_setzero_si128())) == 0xFFFF) {
                // packus narrows the eight units to bytes. All of them are below 0x80, so none
                // saturate, and only the low eight bytes are stored.
                _mm_storel_epi64(reinterpret_cast<__m128i*>(d), _mm_packus_epi16(v, v));
                d += 8;
                p += 8;
                left -= 8;
                continue;
            }
        }
#endif
        if (left >= 4 && end - p >= 4 && (load8(p) & kNonAscii16) == 0) {
            for (int k = 0; k < 4; ++k)
                d[k] = char(p[k]);
            d += 4;
            p += 4;
            left -= 4;
            continue;
        }
        char32_t c = *p++;
        if (QChar::isHighSurrogate(char16_t(c)) && p < end && QChar::isLowSurrogate(*p))
            c = QChar::surrogateToUcs4(char16_t(c), *p++);
        // The round trip through toByte and fromByte turns any code point into the page character
        // it becomes, which is at most U+FFFF and so within what putUtf8 can write.
        d = putUtf8(d, c < 0x80 ? char16_t(c) : fromByte(static_cast<unsigned char>(toByte(c))));
        --left;
    }
    out.truncate(d - out.constData());
    return p - begin;
}

// Converts UTF-8 to code-page bytes. On malformed input, out is cut back to its length before the
// call and false is returned.
bool appendFromUtf8(QByteArray& out, QByteArrayView utf8)
{
    const qsizetype at = out.size();
    out.resize(at + utf8.size()); // at most one byte per UTF-8 byte
    char* d = out.data() + at;
    const auto* s = reinterpret_cast<const unsigned char*>(utf8.data());
    const auto* const end = s + utf8.size();
    const auto fail = [&] {
        out.truncate(at);
        return false;
    };
    while (s < end) {
#if defined(__SSE2__)
        if (end - s >= 16) {
            const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(s));
            if (_mm_movemask_epi8(v) == 0) {
                _mm_storeu_si128(reinterpret_cast<__m128i*>(d), v);
                d += 16;
                s += 16;
                continue;
            }
        }
#endif
        if (end - s >= 8 && (load8(s) & kHighBits) == 0) {
            std::memcpy(d, s, 8);
            d += 8;
            s += 8;
            continue;
        }
        const unsigned char b = *s;
        if (b < 0x80) {
            *d++ = char(b);
            ++s;
            continue;
        }
        // The lead byte gives the length and the smallest code point it may stand for; the
        // second byte's range rules out overlong forms, surrogates and values past U+10FFFF.
        int length;
        char32_t c;
        // For example, E0 needs a second byte of A0..BF, since 80..9F would encode a value below
        // U+0800; ED stops at 9F to exclude surrogates.
        unsigned char low = 0x80, top = 0xBF;
        if (b >= 0xC2 && b <= 0xDF) {
            length = 2;
            c = b & 0x1F;
        } else if (b >= 0xE0 && b <= 0xEF) {
            length = 3;
            c = b & 0x0F;
            if (b == 0xE0)
                low = 0xA0;
            else if (b == 0xED)
                top = 0x9F;
        } else if (b >= 0xF0 && b <= 0xF4) {
            length = 4;
            c = b & 0x07;
            if (b == 0xF0)
                low = 0x90;
            else if (b == 0xF4)
                top = 0x8F;
        } else {
            // C0, C1 and F5..FF never start a valid sequence, and a stray continuation byte also
            // lands here.
            return fail();
        }
        // A sequence cut short by the end of the input fails instead of being read past the end.
        if (end - s < length || s[1] < low || s[1] > top)
            return fail();
        for (int k = 1; k < length; ++k) {
            if ((s[k] & 0xC0) != 0x80)
                return fail();
            c = (c << 6) | (s[k] & 0x3F);
        }
        *d++ = toByte(c);
        s += length;
    }
    out.truncate(d - out.constData());
    return true;
}

} // namespace panora::cp1252
