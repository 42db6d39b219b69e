// The JSON text of the transport: one object whose string members hold Base64.
#include "messaging/json_codec.h"

#include "messaging/base64_codec.h"
#include "messaging/table_format.h"
#include "messaging/transport.h"

#include <cstring>
#include <string>

namespace panora::json_codec {
namespace {

// Every parse and decode error in this file ends here as a TransportError carrying the given
// message.
[[noreturn]] void fail(const std::string& message)
{
    throw TransportError(message);
}

// Reads one JSON object. The value of each string member is Base64-decoded as it is read and
// handed, in order, to a callback; other values are checked and skipped.
class JsonObjectReader {
public:
    // p_ and end_ point into the caller's bytes, so the text must outlive the reader.
    explicit JsonObjectReader(const QByteArray& text)
        : p_(reinterpret_cast<const uchar*>(text.constData())), end_(p_ + text.size())
    {
    }

    // Callbacks run as each member is read, so members before a syntax error have already been
    // handed on when the error is thrown. A name that appears twice is handed on twice. An empty
    // object "{}" is accepted and calls nothing.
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
                // The name is checked as raw bytes before fromUtf8 turns it into the callback's
                // QString.
                if (!isValidUtf8(name))
                    bad("invalid UTF-8 in a member name");
                skipSpace();
                if (p_ == end_ || *p_ != ':')
                    bad("':' expected");
                ++p_;
                skipSpace();
                if (p_ < end_ && *p_ == '"') {
                    // The end of the value is found first, without reading escapes, so the decoder
                    // gets the span from just after the opening quote up to and including the
                    // closing quote.
                    const uchar* close = closingQuote(p_ + 1);
                    if (!close)
                        bad("unterminated string");
                    QByteArray bytes;
                    const char* error = nullptr;
                    const char* next = base64::decodeJsonString(reinterpret_cast<const char*>(p_ + 1),
                                                                reinterpret_cast<const char*>(close + 1), bytes, error);
                    // A null return means the decoder failed. Its message is extended with the
                    // member name.
                    if (!next)
                        fail(std::string(error) + " in member '" + name.toStdString() + "'");
                    // Parsing resumes wherever the decoder stopped.
                    p_ = reinterpret_cast<const uchar*>(next);
                    onString(QString::fromUtf8(name), bytes);
                } else {
                    // Numbers, literals, arrays and objects are checked for syntax and then
                    // dropped, with the nesting count starting at 0.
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
        // Only whitespace may follow the closing brace.
        if (p_ != end_)
            bad("text after the object");
    }

private:
    // Bounds the recursion of skipValue, so deeply nested input fails with an error instead of
    // exhausting the stack.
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
            // The backslashes directly before the quote are counted, never looking before from. An
            // even count means the quote is real: in ab\\" it ends the string, while in ab\" the
            // search goes on past it.
            while (q - backslashes > from && q[-1 - std::ptrdiff_t(backslashes)] == '\\')
                ++backslashes;
            if (backslashes % 2 == 0)
                return q;
            ++q;
        }
    }

    void skipSpace()
    {
        // Only the four whitespace characters JSON allows are skipped.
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

    // Encodes one code point as 1 to 4 UTF-8 bytes by range. For example, U+00E9 becomes 0xC3
    // 0xA9, since 0xE9 >> 6 = 3 and 0xE9 & 0x3F = 0x29. Lone surrogates never arrive here, because
    // string() rejects them.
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
            // Plain bytes are copied in bulk up to the next quote, backslash or control byte.
            // Bytes at or above 0x80 pass through unchanged.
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
                // A low surrogate with no high one before it is an error.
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
        // Only the exact word is consumed. Any letter after it, as in "nullx", is then rejected by
        // the caller's check for a comma or closing bracket.
        if (size_t(end_ - p_) < n || std::memcmp(p_, word, n) != 0)
            bad("unexpected character");
        p_ += n;
    }

    void digits()
    {
        // At least one digit is required, so "1." and "-" fail.
        if (p_ == end_ || *p_ < '0' || *p_ > '9')
            bad("digit expected");
        while (p_ < end_ && *p_ >= '0' && *p_ <= '9')
            ++p_;
    }

    void number()
    {
        // The caller has already checked that p_ is not at end_. A leading 0 stands alone, so in
        // "01" the "1" is left over and later fails as an unexpected separator.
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

    // Skips exactly one value. Strings inside it are fully checked, including their escapes, and
    // then discarded.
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
            // Arrays and objects share one loop, and only objects read a name and a colon before
            // each value.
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
                // In [1,] the comma loops back and the closing bracket then fails in skipValue as
                // "unexpected character".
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

    // p_ only moves forward. end_ is one past the last byte.
    const uchar* p_;
    const uchar* end_;
};

} // namespace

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

void readObject(const QByteArray& text, const std::function<void(const QString& name, const QByteArray& bytes)>& onString)
{
    // The temporary reader lives until the end of this statement, while text stays alive for the
    // whole call.
    JsonObjectReader(text).read(onString);
}

} // namespace panora::json_codec
