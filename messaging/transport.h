#pragma once
// Dataset transport text and escape decoding.
//
// Transport text, outermost layer first:
//   1. Base64 (standard alphabet, padded) in lines of 76 characters separated by "\r\n", of
//   2. the UTF-8 bytes of a JSON text in which every character below 32 or above 127 is
//      written as \uXXXX with lower-case hex digits (UTF-16 code units), holding
//   3. one JSON object, one member per table: name = dataset name, value = a JSON string of
//   4. Base64 in 76-character lines separated by "\r\n" (escaped by the JSON text) of
//   5. the zlib stream (default level) of
//   6. the table in our binary table format (docs/table-format.md).
//
// Decoding:
// - Base64 decoders ignore CR and LF only; any other character outside the alphabet, a length
//   that is not a multiple of four or misplaced padding is an error.
// - Every member whose value is a string is decoded (Base64, inflate, table) in order and the
//   first is used; a malformed one raises. Members of other kinds are skipped.
// - Inflated data is capped (inflateLimit(), 256 MiB by default, shared by all members); the
//   table reader is limited to inflateLimit() / sizeof(CellData) cells.
// - Anything that is not a transport text raises TransportError before the target is touched.
//   An object without a string member empties an open target, then raises.
// - The target ends open, with the carried table's fields and rows (a target with another
//   structure has it replaced) and the cursor on the first row. A named target keeps its name;
//   an unnamed one takes the carried table's name.
#include "messaging/dataset.h"
#include "messaging/unicode_escapes.h"

#include <QString>
#include <stdexcept>

namespace panora {

class TransportError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

class TZOQFDTransport {
public:
    static constexpr qint64 DefaultInflateLimit = qint64(256) << 20;

    // The dataset's structure and all its rows. A closed dataset is opened for the conversion
    // (so it carries no rows) and closed again; one without fields raises TransportError.
    static QString ConvertToString(Dataset& ADataSet);
    // Decodes AString into ADataSet; see the rules above.
    static void ConvertFromString(Dataset& ADataSet, const QString& AString);

    // Largest number of inflated bytes a decode accepts (process-wide).
    static void setInflateLimit(qint64 bytes);
    static qint64 inflateLimit();
};

namespace transport_detail {
// Turns the vector Base64 decoder off or on (on by default where the processor has AVX2), so
// that tests cover both paths.
void setVectorBase64(bool enabled);
} // namespace transport_detail

} // namespace panora
