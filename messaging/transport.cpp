#include "messaging/transport.h"

#include "messaging/table_format.h"

#include <zlib.h>

#if defined(__x86_64__)
#include <immintrin.h>
#endif

#include <array>
#include <atomic>
#include <cstring>
#include <functional>
#include <string>
#include <type_traits>
#include <vector>

namespace panora {
namespace {

std::atomic<qint64> inflateLimitBytes{TZOQFDTransport::DefaultInflateLimit};

[[noreturn]] void fail(const std::string& message)
{
    throw TransportError(message);
}

// --- Base64 ----------------------------------------------------------------------------------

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

// --- zlib ------------------------------------------------------------------------------------

QByteArray deflateZlib(const QByteArray& data)
{
    z_stream zs{};
    if (deflateInit(&zs, Z_DEFAULT_COMPRESSION) != Z_OK)
        fail("cannot start compression");
    QByteArray out;
    out.resize(static_cast<qsizetype>(deflateBound(&zs, static_cast<uLong>(data.size()))));
    zs.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(data.constData()));
    zs.avail_in = static_cast<uInt>(data.size());
    zs.next_out = reinterpret_cast<Bytef*>(out.data());
    zs.avail_out = static_cast<uInt>(out.size());
    const int rc = deflate(&zs, Z_FINISH);
    const auto produced = static_cast<qsizetype>(zs.total_out);
    deflateEnd(&zs);
    if (rc != Z_STREAM_END)
        fail("compression failed");
    out.resize(produced);
    return out;
}

// Inflates a zlib stream of at most `limit` bytes; the output grows in steps, never past
// limit + 1 bytes.
QByteArray inflateZlib(const QByteArray& data, qint64 limit)
{
    struct Stream {
        z_stream zs{};
        ~Stream() { inflateEnd(&zs); }
    } s;
    if (inflateInit(&s.zs) != Z_OK)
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
        const int rc = inflate(&s.zs, Z_NO_FLUSH);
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

// --- JSON ------------------------------------------------------------------------------------

void appendJsonEscaped(QByteArray& out, const QString& text)
{
    static constexpr char hex[] = "0123456789abcdef";
    for (const QChar qc : text) {
        const char16_t c = qc.unicode();
        if (c < 32 || c > 127) {
            const char escape[6] = {'\\', 'u', hex[(c >> 12) & 15], hex[(c >> 8) & 15], hex[(c >> 4) & 15], hex[c & 15]};
            out.append(escape, 6);
        } else if (c == '"' || c == '\\') {
            out.append('\\');
            out.append(static_cast<char>(c));
        } else {
            out.append(static_cast<char>(c));
        }
    }
}

// Reads one JSON object. The value of each string member is Base64-decoded as it is read and
// handed, in order, to a callback; other values are checked and skipped.
class JsonObjectReader {
public:
    explicit JsonObjectReader(const QByteArray& text)
        : p_(reinterpret_cast<const uchar*>(text.constData())), end_(p_ + text.size())
    {
    }

    void read(const std::function<void(const QString& name, const QByteArray& bytes)>& onString)
    {
        skipSpace();
        if (p_ == end_ || *p_ != '{')
            fail("not a transport text: not a JSON object");
        ++p_;
        skipSpace();
        if (p_ < end_ && *p_ == '}') {
            ++p_;
        } else {
            for (;;) {
                skipSpace();
                if (p_ == end_ || *p_ != '"')
                    bad("member name expected");
                const QByteArray name = string();
                if (!isValidUtf8(name))
                    bad("invalid UTF-8 in a member name");
                skipSpace();
                if (p_ == end_ || *p_ != ':')
                    bad("':' expected");
                ++p_;
                skipSpace();
                if (p_ < end_ && *p_ == '"') {
                    const uchar* close = closingQuote(p_ + 1);
                    if (!close)
                        bad("unterminated string");
                    QByteArray bytes;
                    const char* error = nullptr;
                    const char* next = decodeBase64<char, true>(reinterpret_cast<const char*>(p_ + 1),
                                                                reinterpret_cast<const char*>(close + 1), bytes, error);
                    if (!next)
                        fail(std::string(error) + " in member '" + name.toStdString() + "'");
                    p_ = reinterpret_cast<const uchar*>(next);
                    onString(QString::fromUtf8(name), bytes);
                } else {
                    skipValue(0);
                }
                skipSpace();
                if (p_ < end_ && *p_ == ',') {
                    ++p_;
                    continue;
                }
                if (p_ < end_ && *p_ == '}') {
                    ++p_;
                    break;
                }
                bad("',' or '}' expected");
            }
        }
        skipSpace();
        if (p_ != end_)
            bad("text after the object");
    }

private:
    static constexpr int maxDepth = 200;

    [[noreturn]] void bad(const char* what) const { fail(std::string("bad JSON text: ") + what); }

    // The quote that ends the string starting at from: the first one not escaped.
    const uchar* closingQuote(const uchar* from) const
    {
        const uchar* q = from;
        for (;;) {
            q = static_cast<const uchar*>(std::memchr(q, '"', size_t(end_ - q)));
            if (!q)
                return nullptr;
            size_t backslashes = 0;
            while (q - backslashes > from && q[-1 - std::ptrdiff_t(backslashes)] == '\\')
                ++backslashes;
            if (backslashes % 2 == 0)
                return q;
            ++q;
        }
    }

    void skipSpace()
    {
        while (p_ < end_ && (*p_ == ' ' || *p_ == '\t' || *p_ == '\r' || *p_ == '\n'))
            ++p_;
    }

    int hexDigit()
    {
        if (p_ == end_)
            bad("truncated \\u escape");
        const uchar c = *p_++;
        if (c >= '0' && c <= '9')
            return c - '0';
        if (c >= 'a' && c <= 'f')
            return c - 'a' + 10;
        if (c >= 'A' && c <= 'F')
            return c - 'A' + 10;
        bad("bad hex digit in \\u escape");
    }
    char32_t hex4() { return char32_t((hexDigit() << 12) | (hexDigit() << 8) | (hexDigit() << 4) | hexDigit()); }

    static void appendUtf8(QByteArray& out, char32_t cp)
    {
        char b[4];
        int n;
        if (cp < 0x80) {
            b[0] = static_cast<char>(cp);
            n = 1;
        } else if (cp < 0x800) {
            b[0] = static_cast<char>(0xC0 | (cp >> 6));
            b[1] = static_cast<char>(0x80 | (cp & 0x3F));
            n = 2;
        } else if (cp < 0x10000) {
            b[0] = static_cast<char>(0xE0 | (cp >> 12));
            b[1] = static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
            b[2] = static_cast<char>(0x80 | (cp & 0x3F));
            n = 3;
        } else {
            b[0] = static_cast<char>(0xF0 | (cp >> 18));
            b[1] = static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
            b[2] = static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
            b[3] = static_cast<char>(0x80 | (cp & 0x3F));
            n = 4;
        }
        out.append(b, n);
    }

    // A JSON string at p_ (on its opening quote) as UTF-8 bytes.
    QByteArray string()
    {
        ++p_;
        QByteArray out;
        for (;;) {
            const uchar* run = p_;
            while (p_ < end_ && *p_ != '"' && *p_ != '\\' && *p_ >= 0x20)
                ++p_;
            if (p_ > run)
                out.append(reinterpret_cast<const char*>(run), p_ - run);
            if (p_ == end_)
                bad("unterminated string");
            const uchar c = *p_++;
            if (c == '"')
                return out;
            if (c < 0x20)
                bad("control character in a string");
            if (p_ == end_)
                bad("unterminated string");
            switch (*p_++) {
            case '"': out.append('"'); break;
            case '\\': out.append('\\'); break;
            case '/': out.append('/'); break;
            case 'b': out.append('\b'); break;
            case 'f': out.append('\f'); break;
            case 'n': out.append('\n'); break;
            case 'r': out.append('\r'); break;
            case 't': out.append('\t'); break;
            case 'u': {
                char32_t cp = hex4();
                if (cp >= 0xDC00 && cp <= 0xDFFF)
                    bad("unpaired surrogate escape");
                if (cp >= 0xD800 && cp <= 0xDBFF) {
                    if (end_ - p_ < 2 || p_[0] != '\\' || p_[1] != 'u')
                        bad("unpaired surrogate escape");
                    p_ += 2;
                    const char32_t low = hex4();
                    if (low < 0xDC00 || low > 0xDFFF)
                        bad("unpaired surrogate escape");
                    cp = 0x10000 + ((cp - 0xD800) << 10) + (low - 0xDC00);
                }
                appendUtf8(out, cp);
                break;
            }
            default:
                bad("unknown escape in a string");
            }
        }
    }

    void literal(const char* word)
    {
        const size_t n = std::strlen(word);
        if (size_t(end_ - p_) < n || std::memcmp(p_, word, n) != 0)
            bad("unexpected character");
        p_ += n;
    }

    void digits()
    {
        if (p_ == end_ || *p_ < '0' || *p_ > '9')
            bad("digit expected");
        while (p_ < end_ && *p_ >= '0' && *p_ <= '9')
            ++p_;
    }

    void number()
    {
        if (*p_ == '-')
            ++p_;
        if (p_ < end_ && *p_ == '0')
            ++p_;
        else
            digits();
        if (p_ < end_ && *p_ == '.') {
            ++p_;
            digits();
        }
        if (p_ < end_ && (*p_ == 'e' || *p_ == 'E')) {
            ++p_;
            if (p_ < end_ && (*p_ == '+' || *p_ == '-'))
                ++p_;
            digits();
        }
    }

    void skipValue(int depth)
    {
        if (depth > maxDepth)
            bad("nesting too deep");
        skipSpace();
        if (p_ == end_)
            bad("value expected");
        switch (*p_) {
        case '"':
            string();
            return;
        case 't': literal("true"); return;
        case 'f': literal("false"); return;
        case 'n': literal("null"); return;
        case '[':
        case '{': {
            const bool object = *p_ == '{';
            const uchar close = object ? '}' : ']';
            ++p_;
            skipSpace();
            if (p_ < end_ && *p_ == close) {
                ++p_;
                return;
            }
            for (;;) {
                skipSpace();
                if (object) {
                    if (p_ == end_ || *p_ != '"')
                        bad("member name expected");
                    string();
                    skipSpace();
                    if (p_ == end_ || *p_ != ':')
                        bad("':' expected");
                    ++p_;
                }
                skipValue(depth + 1);
                skipSpace();
                if (p_ < end_ && *p_ == ',') {
                    ++p_;
                    continue;
                }
                if (p_ < end_ && *p_ == close) {
                    ++p_;
                    return;
                }
                bad("',' or closing bracket expected");
            }
        }
        default:
            if (*p_ == '-' || (*p_ >= '0' && *p_ <= '9')) {
                number();
                return;
            }
            bad("unexpected character");
        }
    }

    const uchar* p_;
    const uchar* end_;
};

// --- escapes ---------------------------------------------------------------------------------

// The characters whose lower-case escape is replaced: accented letters of Portuguese and its
// neighbours (not ë nor Ü) and & ' < > =.
constexpr char16_t unescaped[] = {
    u'á', u'à', u'â', u'ã', u'ä', u'Á', u'À', u'Â', u'Ã', u'Ä', u'é', u'è', u'ê', u'É', u'È',
    u'Ê', u'Ë', u'í', u'ì', u'î', u'ï', u'Í', u'Ì', u'Î', u'Ï', u'ó', u'ò', u'ô', u'õ', u'ö', u'Ó', u'Ò',
    u'Ô', u'Õ', u'Ö', u'ú', u'ù', u'û', u'ü', u'Ú', u'Ù', u'Û', u'ç', u'Ç', u'ñ', u'Ñ', u'&', u'\'', u'<', u'>', u'=',
};
static_assert(std::size(unescaped) == 51);

constexpr std::array<bool, 256> makeEscapeSet()
{
    std::array<bool, 256> set{};
    for (char16_t c : unescaped)
        set[c] = true;
    return set;
}
constexpr std::array<bool, 256> escapeSet = makeEscapeSet();

int lowerHex(char16_t c)
{
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    return -1;
}

} // namespace

// --- TZOQFDTransport -------------------------------------------------------------------------

void TZOQFDTransport::setInflateLimit(qint64 bytes)
{
    inflateLimitBytes.store(std::max<qint64>(bytes, 0));
}

qint64 TZOQFDTransport::inflateLimit()
{
    return inflateLimitBytes.load();
}

QString TZOQFDTransport::ConvertToString(Dataset& ADataSet)
{
    const bool wasClosed = !ADataSet.isOpen();
    if (wasClosed) {
        try {
            ADataSet.open();
        } catch (const DatasetError& e) {
            fail(std::string("cannot convert the dataset: ") + e.what());
        }
    }
    struct Reclose {
        Dataset& ds;
        bool active;
        ~Reclose()
        {
            if (active)
                ds.close();
        }
    } reclose{ADataSet, wasClosed};

    QByteArray table;
    try {
        table = encodeTable(ADataSet);
    } catch (const TableFormatError& e) {
        fail(std::string("cannot convert the dataset: ") + e.what());
    }
    const QByteArray compressed = deflateZlib(table);
    table = QByteArray();

    // {"name":"<Base64 lines joined by the escaped CR LF>"}
    static constexpr char escapedBreak[] = "\\u000d\\u000a";
    QByteArray json;
    const qsizetype valueSize = encodedSize(compressed.size(), 12);
    json.reserve(valueSize + ADataSet.name().size() * 6 + 8);
    json.append("{\"");
    appendJsonEscaped(json, ADataSet.name());
    json.append("\":\"");
    const qsizetype at = json.size();
    json.resize(at + valueSize);
    char* end = encodeLines(reinterpret_cast<const uchar*>(compressed.constData()), compressed.size(),
                            json.data() + at, escapedBreak, 12);
    Q_ASSERT(end == json.data() + json.size());
    Q_UNUSED(end);
    json.append("\"}");

    QString text(encodedSize(json.size(), 2), Qt::Uninitialized);
    encodeLines(reinterpret_cast<const uchar*>(json.constData()), json.size(),
                reinterpret_cast<char16_t*>(text.data()), "\r\n", 2);
    return text;
}

void TZOQFDTransport::ConvertFromString(Dataset& ADataSet, const QString& AString)
{
    if (AString.isEmpty())
        fail("not a transport text: the text is empty");
    QByteArray json;
    const char16_t* text = reinterpret_cast<const char16_t*>(AString.constData());
    const char* error = nullptr;
    if (!decodeBase64<char16_t, false>(text, text + AString.size(), json, error))
        fail(std::string("not a transport text: ") + error);

    qint64 budget = inflateLimit();
    const qint64 maxCells = budget / qint64(sizeof(CellData));
    std::optional<Dataset> carried;
    JsonObjectReader(json).read([&](const QString& name, const QByteArray& compressed) {
        const QByteArray table = inflateZlib(compressed, budget);
        budget -= table.size();
        try {
            Dataset ds = decodeTable(table, maxCells);
            if (!carried)
                carried = std::move(ds);
        } catch (const TableFormatError& e) {
            fail("bad table in member '" + name.toStdString() + "': " + e.what());
        }
    });

    if (!carried) {
        if (ADataSet.isOpen())
            ADataSet.emptyRows();
        fail("the transport text carries no table");
    }
    QString name = ADataSet.name().isEmpty() ? carried->name() : ADataSet.name();
    ADataSet = std::move(*carried);
    ADataSet.setName(name);
    ADataSet.first();
}

void transport_detail::setVectorBase64(bool enabled)
{
#ifdef PANORA_BASE64_AVX2
    vectorBase64.store(enabled);
#else
    Q_UNUSED(enabled);
#endif
}

// One pass gives the same text as replacing the 51 escapes one after another: two escapes cannot
// overlap (only their first character is a backslash), and no replacement character is a
// backslash, a 'u' or a hex digit, so a replacement never forms a new escape with its neighbours.
QString ConverterEscapesUnicode(const QString& text)
{
    const qsizetype n = text.size();
    const char16_t* in = reinterpret_cast<const char16_t*>(text.constData());
    qsizetype i = 0;
    // Find the first escape to replace; without one the text is returned as it is.
    auto match = [&](qsizetype at) -> int {
        if (n - at < 6 || in[at] != u'\\' || in[at + 1] != u'u' || in[at + 2] != u'0' || in[at + 3] != u'0')
            return -1;
        const int hi = lowerHex(in[at + 4]), lo = lowerHex(in[at + 5]);
        if (hi < 0 || lo < 0 || !escapeSet[static_cast<size_t>(hi * 16 + lo)])
            return -1;
        return hi * 16 + lo;
    };
    for (; i < n; ++i) {
        if (in[i] == u'\\' && match(i) >= 0)
            break;
    }
    if (i == n)
        return text;
    QString out;
    out.reserve(n);
    out.append(QStringView(in, i));
    while (i < n) {
        const int c = in[i] == u'\\' ? match(i) : -1;
        if (c >= 0) {
            out.append(QChar(static_cast<char16_t>(c)));
            i += 6;
        } else {
            out.append(QChar(in[i]));
            ++i;
        }
    }
    return out;
}

} // namespace panora
