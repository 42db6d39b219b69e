#pragma once
// Binary table format: a Dataset's structure and rows as bytes (layout in docs/table-format.md).
// The reader checks every length and count against the bytes it has, throws TableFormatError on
// anything malformed and never allocates more than the input and its cell limit allow.
#include "messaging/dataset.h"

#include <QByteArray>
#include <QByteArrayView>
#include <stdexcept>

namespace panora {

class TableFormatError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

namespace tableformat {
inline constexpr char Magic[4] = {'P', 'N', 'T', 'B'};
inline constexpr quint16 Version = 1;
// Largest number of cells (rows x fields) a reader accepts unless told otherwise:
// 256 MiB of in-memory cell slots.
inline constexpr qint64 DefaultMaxCells = (qint64(256) << 20) / qint64(sizeof(CellData));
} // namespace tableformat

// The dataset's name, fields and rows (no rows when closed). Throws TableFormatError when the
// dataset has no fields.
QByteArray encodeTable(const Dataset& dataset);

// A dataset, open with the cursor on the first row. Throws TableFormatError on malformed input,
// and when rows x fields exceeds maxCells.
Dataset decodeTable(QByteArrayView bytes, qint64 maxCells = tableformat::DefaultMaxCells);

// Strict UTF-8 check: no overlong forms, no surrogates, nothing above U+10FFFF.
bool isValidUtf8(QByteArrayView bytes);

} // namespace panora
