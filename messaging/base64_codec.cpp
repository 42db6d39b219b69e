// Base64 in 76-character lines: the encoder, and the decoder of plain text and of the inside of
// a JSON string, with a vector path for whole blocks where the processor has AVX2.
#include "messaging/base64_codec.h"

#if defined(__x86_64__)
#include <immintrin.h>
#endif

#include <array>
#include <atomic>
#include <type_traits>

namespace panora::base64 {
namespace {

constexpr char alphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
constexpr int lineLength = 76;    // characters per line
constexpr int bytesPerLine = 57;  // input bytes per full line

constexpr uchar invalid = 0xFF;
constexpr uchar lineBreak = 0xFE;
constexpr uchar padding = 0xFD;

constexpr std::array<uchar, 256> makeDecodeTable()
{
    std::array<uchar, 256> t{};
    for (auto& v : t)
        v = invalid;
    for (int i = 0; i < 64; ++i)
        t[static_cast<uchar>(alphabet[i])] = static_cast<uchar>(i);
    t['\r'] = lineBreak;
    t['\n'] = lineBreak;
    t['='] = padding;
    return t;
}
constexpr std::array<uchar, 256> base64Values = makeDecodeTable();

// Pairs of output characters for every 12-bit group.
struct PairTable {
    std::array<char, 8192> chars{};
    PairTable()
    {
        for (int i = 0; i < 4096; ++i) {
            chars[static_cast<size_t>(2 * i)] = alphabet[i >> 6];
            chars[static_cast<size_t>(2 * i + 1)] = alphabet[i & 63];
        }
    }
};
const PairTable pairs;

inline qsizetype encodedSize(qsizetype n, qsizetype separatorSize)
{
    if (n == 0)
        return 0;
    const qsizetype chars = (n + 2) / 3 * 4;
    const qsizetype lines = (chars + lineLength - 1) / lineLength;
    return chars + (lines - 1) * separatorSize;
}

// Writes the Base64 of [src, src+n) in 76-character lines joined by the separator; returns the
// end of the output. Out must hold encodedSize(n, separator size) characters.
template <typename Out>
Out* encodeLines(const uchar* src, qsizetype n, Out* out, const char* separator, qsizetype separatorSize)
{
    auto quad = [&out](const uchar* s) {
        const quint32 x = (quint32(s[0]) << 16) | (quint32(s[1]) << 8) | s[2];
        const char* a = &pairs.chars[(x >> 12) * 2];
        const char* b = &pairs.chars[(x & 0xFFF) * 2];
        out[0] = static_cast<Out>(a[0]);
        out[1] = static_cast<Out>(a[1]);
        out[2] = static_cast<Out>(b[0]);
        out[3] = static_cast<Out>(b[1]);
        out += 4;
    };
    qsizetype i = 0;
    bool firstLine = true;
    while (n - i >= bytesPerLine) {
        if (!firstLine) {
            for (qsizetype k = 0; k < separatorSize; ++k)
                *out++ = static_cast<Out>(separator[k]);
        }
        firstLine = false;
        for (int q = 0; q < bytesPerLine / 3; ++q, i += 3)
            quad(src + i);
    }
    if (i < n) {
        if (!firstLine) {
            for (qsizetype k = 0; k < separatorSize; ++k)
                *out++ = static_cast<Out>(separator[k]);
        }
        for (; n - i >= 3; i += 3)
            quad(src + i);
        const qsizetype rest = n - i;
        if (rest > 0) {
            const quint32 x = (quint32(src[i]) << 16) | (rest == 2 ? quint32(src[i + 1]) << 8 : 0);
            *out++ = static_cast<Out>(alphabet[(x >> 18) & 63]);
            *out++ = static_cast<Out>(alphabet[(x >> 12) & 63]);
            *out++ = static_cast<Out>(rest == 2 ? alphabet[(x >> 6) & 63] : '=');
            *out++ = static_cast<Out>('=');
        }
    }
    return out;
}

// Decoding. Both sources are read in one loop: plain text (the outer layer), where CR and LF are
// ignored, and the inside of a JSON string (the inner layer), where escapes are resolved first,
// escaped CR and LF are ignored and the closing quote ends the value. Any other character
// outside the alphabet, misplaced padding or a length that is not a multiple of four is an error.
// Whole blocks of valid characters take a vector path where the processor has one.

#if defined(__x86_64__)
#define PANORA_BASE64_AVX2 1
#define PANORA_AVX2 __attribute__((target("avx2")))

std::atomic<bool> vectorBase64{true};

bool haveAvx2()
{
    static const bool have = __builtin_cpu_supports("avx2");
    return have && vectorBase64.load(std::memory_order_relaxed);
}

// Turns 32 characters into 6-bit values in place; false when one is outside the alphabet.
PANORA_AVX2 inline bool translate(__m256i& str)
{
    const __m256i lutLo = _mm256_setr_epi8(0x15, 0x11, 0x11, 0x11, 0x11, 0x11, 0x11, 0x11, 0x11, 0x11, 0x13, 0x1A,
                                           0x1B, 0x1B, 0x1B, 0x1A, 0x15, 0x11, 0x11, 0x11, 0x11, 0x11, 0x11, 0x11,
                                           0x11, 0x11, 0x13, 0x1A, 0x1B, 0x1B, 0x1B, 0x1A);
    const __m256i lutHi = _mm256_setr_epi8(0x10, 0x10, 0x01, 0x02, 0x04, 0x08, 0x04, 0x08, 0x10, 0x10, 0x10, 0x10,
                                           0x10, 0x10, 0x10, 0x10, 0x10, 0x10, 0x01, 0x02, 0x04, 0x08, 0x04, 0x08,
                                           0x10, 0x10, 0x10, 0x10, 0x10, 0x10, 0x10, 0x10);
    const __m256i lutRoll = _mm256_setr_epi8(0, 16, 19, 4, -65, -65, -71, -71, 0, 0, 0, 0, 0, 0, 0, 0, 0, 16, 19, 4,
                                             -65, -65, -71, -71, 0, 0, 0, 0, 0, 0, 0, 0);
    const __m256i mask2F = _mm256_set1_epi8(0x2F);
    // Each character class has a bit in lutHi (by high nibble); lutLo has the bits of the
    // classes for which the low nibble is not valid.
    const __m256i hiNibbles = _mm256_and_si256(_mm256_srli_epi32(str, 4), mask2F);
    const __m256i loNibbles = _mm256_and_si256(str, mask2F);
    const __m256i lo = _mm256_shuffle_epi8(lutLo, loNibbles);
    const __m256i hi = _mm256_shuffle_epi8(lutHi, hiNibbles);
    if (!_mm256_testz_si256(lo, hi))
        return false;
    const __m256i eq2F = _mm256_cmpeq_epi8(str, mask2F);
    str = _mm256_add_epi8(str, _mm256_shuffle_epi8(lutRoll, _mm256_add_epi8(eq2F, hiNibbles)));
    return true;
}

// Packs 32 6-bit values into 24 bytes at the start of the result.
PANORA_AVX2 inline __m256i pack(__m256i values)
{
    const __m256i pairs16 = _mm256_maddubs_epi16(values, _mm256_set1_epi32(0x01400140));
    const __m256i triples = _mm256_madd_epi16(pairs16, _mm256_set1_epi32(0x00011000));
    const __m256i bytes = _mm256_shuffle_epi8(
        triples, _mm256_setr_epi8(2, 1, 0, 6, 5, 4, 10, 9, 8, 14, 13, 12, -1, -1, -1, -1, 2, 1, 0, 6, 5, 4, 10, 9, 8,
                                  14, 13, 12, -1, -1, -1, -1));
    return _mm256_permutevar8x32_epi32(bytes, _mm256_setr_epi32(0, 1, 2, 4, 5, 6, 7, 7));
}

// 32 or 16 characters as bytes; UTF-16 units above 255 saturate to bytes outside the alphabet.
PANORA_AVX2 inline __m256i load32(const char* p)
{
    return _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p));
}
PANORA_AVX2 inline __m256i load32(const char16_t* p)
{
    const __m256i a = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p));
    const __m256i b = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p + 16));
    return _mm256_permute4x64_epi64(_mm256_packus_epi16(a, b), 0xD8);
}
PANORA_AVX2 inline __m256i load16(const char* p)
{
    return _mm256_broadcastsi128_si256(_mm_loadu_si128(reinterpret_cast<const __m128i*>(p)));
}
PANORA_AVX2 inline __m256i load16(const char16_t* p)
{
    const __m256i a = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p));
    return _mm256_broadcastsi128_si256(_mm_packus_epi16(_mm256_castsi256_si128(a), _mm256_extracti128_si256(a, 1)));
}

// Decodes 32 characters to 24 bytes (writing 32) or 16 to 12 (writing 16).
template <typename In>
PANORA_AVX2 inline bool block32(const In* p, uchar* out)
{
    __m256i s = load32(p);
    if (!translate(s))
        return false;
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(out), pack(s));
    return true;
}
template <typename In>
PANORA_AVX2 inline bool block16(const In* p, uchar* out)
{
    __m256i s = load16(p);
    if (!translate(s))
        return false;
    _mm_storeu_si128(reinterpret_cast<__m128i*>(out), _mm256_castsi256_si128(pack(s)));
    return true;
}
#endif

// Length of a line break at p: CR LF or LF in text; the escapes of CR LF in a JSON string.
template <typename In, bool Json>
inline qsizetype lineBreakAt(const In* p, const In* end)
{
    if constexpr (Json) {
        if (end - p >= 4 && p[0] == '\\' && p[1] == 'r' && p[2] == '\\' && p[3] == 'n')
            return 4;
        if (end - p >= 12 && p[0] == '\\' && p[1] == 'u' && p[2] == '0' && p[3] == '0' && p[4] == '0'
            && (p[5] | 0x20) == 'd' && p[6] == '\\' && p[7] == 'u' && p[8] == '0' && p[9] == '0' && p[10] == '0'
            && (p[11] | 0x20) == 'a')
            return 12;
        return 0;
    } else {
        if (end - p >= 2 && p[0] == '\r' && p[1] == '\n')
            return 2;
        return end - p >= 1 && p[0] == '\n' ? 1 : 0;
    }
}

#ifdef PANORA_BASE64_AVX2
// Whole lines: 32- and 16-character blocks, the rest of a 76-character line by decoding its last
// 16 characters again, then the line break.
template <typename In, bool Json>
PANORA_AVX2 void decodeBlocks(const In*& pp, const In* end, uchar*& oo)
{
    const In* p = pp;
    uchar* o = oo;
    bool inRun = false; // the 4 characters before p were decoded here
    for (;;) {
        if (end - p >= 32 && block32(p, o)) {
            p += 32;
            o += 24;
            inRun = true;
            continue;
        }
        if (end - p >= 16 && block16(p, o)) {
            p += 16;
            o += 12;
            inRun = true;
            continue;
        }
        if (inRun && end - p >= 12 && block16(p - 4, o - 3)) {
            p += 12;
            o += 9;
        }
        const qsizetype skip = lineBreakAt<In, Json>(p, end);
        if (skip == 0)
            break;
        p += skip;
        inRun = false;
    }
    pp = p;
    oo = o;
}
#endif

// Resolves the JSON escape after a backslash; 0xFFFFFFFF when malformed.
template <typename In>
char32_t jsonEscape(const In*& p, const In* end)
{
    constexpr char32_t bad = 0xFFFFFFFF;
    if (p == end)
        return bad;
    auto hex4 = [&](char32_t& v) {
        if (end - p < 4)
            return false;
        v = 0;
        for (int k = 0; k < 4; ++k) {
            const char32_t c = static_cast<uchar>(*p++);
            int d;
            if (c >= '0' && c <= '9')
                d = int(c - '0');
            else if ((c | 0x20) >= 'a' && (c | 0x20) <= 'f')
                d = int((c | 0x20) - 'a' + 10);
            else
                return false;
            v = (v << 4) | char32_t(d);
        }
        return true;
    };
    switch (*p++) {
    case '"': return '"';
    case '\\': return '\\';
    case '/': return '/';
    case 'b': return '\b';
    case 'f': return '\f';
    case 'n': return '\n';
    case 'r': return '\r';
    case 't': return '\t';
    case 'u': {
        char32_t cp;
        if (!hex4(cp) || (cp >= 0xDC00 && cp <= 0xDFFF))
            return bad;
        if (cp >= 0xD800 && cp <= 0xDBFF) {
            char32_t low;
            if (end - p < 2 || p[0] != '\\' || p[1] != 'u')
                return bad;
            p += 2;
            if (!hex4(low) || low < 0xDC00 || low > 0xDFFF)
                return bad;
            cp = 0x10000 + ((cp - 0xD800) << 10) + (low - 0xDC00);
        }
        return cp;
    }
    default:
        return bad;
    }
}

// Decodes from p: to the end in text, to the closing quote in a JSON string. Returns the
// position after what it read, or nullptr with `error` set.
template <typename In, bool Json>
const In* decodeBase64(const In* p, const In* end, QByteArray& result, const char*& error)
{
    result.resize((end - p) / 4 * 3 + 32); // room for the 32-byte stores of the vector path
    uchar* const begin = reinterpret_cast<uchar*>(result.data());
    uchar* out = begin;
    quint32 acc = 0;
    int pending = 0; // characters in acc
    int pads = 0;
    auto fail = [&](const char* message) -> const In* {
        error = message;
        result.clear();
        return nullptr;
    };
    for (;;) {
        if (pending == 0 && pads == 0) {
#ifdef PANORA_BASE64_AVX2
            if (haveAvx2())
                decodeBlocks<In, Json>(p, end, out);
#endif
            while (end - p >= 4) {
                const auto c0 = p[0], c1 = p[1], c2 = p[2], c3 = p[3];
                if ((c0 | c1 | c2 | c3) & ~0x7F)
                    break;
                const quint32 a = base64Values[static_cast<uchar>(c0)], b = base64Values[static_cast<uchar>(c1)],
                              c = base64Values[static_cast<uchar>(c2)], d = base64Values[static_cast<uchar>(c3)];
                if ((a | b | c | d) & 0xC0) {
                    const qsizetype skip = lineBreakAt<In, Json>(p, end);
                    if (skip == 0)
                        break;
                    p += skip;
                    continue;
                }
                const quint32 x = (a << 18) | (b << 12) | (c << 6) | d;
                out[0] = static_cast<uchar>(x >> 16);
                out[1] = static_cast<uchar>(x >> 8);
                out[2] = static_cast<uchar>(x);
                out += 3;
                p += 4;
            }
        }
        if (p == end) {
            if (Json)
                return fail("bad JSON text: unterminated string");
            break;
        }
        char32_t ch = static_cast<std::make_unsigned_t<In>>(*p++);
        if constexpr (Json) {
            if (ch == '"')
                break;
            if (ch < 0x20)
                return fail("bad JSON text: control character in a string");
            if (ch == '\\') {
                ch = jsonEscape(p, end);
                if (ch == 0xFFFFFFFF)
                    return fail("bad JSON text: bad escape in a string");
            }
        }
        const uchar v = ch < 256 ? base64Values[ch] : invalid;
        if (v < 64) {
            if (pads > 0)
                return fail("bad Base64: data after padding");
            acc = (acc << 6) | v;
            if (++pending == 4) {
                out[0] = static_cast<uchar>(acc >> 16);
                out[1] = static_cast<uchar>(acc >> 8);
                out[2] = static_cast<uchar>(acc);
                out += 3;
                acc = 0;
                pending = 0;
            }
        } else if (v == padding) {
            if (pending < 2 || pending + ++pads > 4)
                return fail("bad Base64: misplaced padding");
        } else if (v != lineBreak) {
            return fail("bad Base64: character outside the alphabet");
        }
    }
    if (pads > 0) {
        if (pending + pads != 4)
            return fail("bad Base64: misplaced padding");
        if (pending == 2) {
            *out++ = static_cast<uchar>(acc >> 4);
        } else {
            *out++ = static_cast<uchar>(acc >> 10);
            *out++ = static_cast<uchar>(acc >> 2);
        }
    } else if (pending != 0) {
        return fail("bad Base64: length is not a multiple of four");
    }
    result.resize(out - begin);
    return p;
}

} // namespace

qsizetype encodedLinesSize(qsizetype n, qsizetype separatorSize)
{
    return encodedSize(n, separatorSize);
}

char* encodeLines(const uchar* src, qsizetype n, char* out, const char* separator, qsizetype separatorSize)
{
    return encodeLines<char>(src, n, out, separator, separatorSize);
}

char16_t* encodeLines(const uchar* src, qsizetype n, char16_t* out, const char* separator, qsizetype separatorSize)
{
    return encodeLines<char16_t>(src, n, out, separator, separatorSize);
}

bool decodeText(QStringView text, QByteArray& out, const char*& error)
{
    const char16_t* begin = text.utf16();
    return decodeBase64<char16_t, false>(begin, begin + text.size(), out, error) != nullptr;
}

const char* decodeJsonString(const char* from, const char* end, QByteArray& out, const char*& error)
{
    return decodeBase64<char, true>(from, end, out, error);
}

void setVectorPath(bool enabled)
{
#ifdef PANORA_BASE64_AVX2
    vectorBase64.store(enabled);
#else
    Q_UNUSED(enabled);
#endif
}

} // namespace panora::base64
