// The escapes of accented characters that the production server leaves in message bodies.
#include "messaging/unicode_escapes.h"

#include <array>
#include <iterator>

namespace panora {
namespace {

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
