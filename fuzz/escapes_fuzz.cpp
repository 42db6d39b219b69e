// Escape decoding of received message bodies: any text, with the accented-letter escapes that the
// decoder knows mixed in by the dictionary. An escape is six characters and becomes one, so the
// result is never longer than the input, and a text without a backslash is returned unchanged.
#include "messaging/transport.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>

using namespace panora;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const QString text = QString::fromUtf8(reinterpret_cast<const char*>(data), qsizetype(size));
    const QString decoded = ConverterEscapesUnicode(text);
    if (decoded.size() > text.size()) {
        std::fprintf(stderr, "escape decoding made the text longer\n");
        std::abort();
    }
    if (!text.contains(QLatin1Char('\\')) && decoded != text) {
        std::fprintf(stderr, "a text without escapes changed\n");
        std::abort();
    }
    return 0;
}
