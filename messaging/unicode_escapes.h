#pragma once
#include <QString>

namespace panora {

// Replaces each of the 51 lower-case escapes of accented letters and of & ' < > = by its
// character; every other text, other escapes included, stays as it is.
QString ConverterEscapesUnicode(const QString& text);

} // namespace panora
