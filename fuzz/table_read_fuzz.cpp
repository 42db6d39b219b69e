// Binary table from the network: decoded under a small cell limit; whatever decodes must write
// back to exactly the same bytes (the format has one encoding per table).
#include "messaging/table_format.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>

using namespace panora;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const QByteArrayView bytes(reinterpret_cast<const char*>(data), static_cast<qsizetype>(size));
    try {
        const Dataset ds = decodeTable(bytes, 1 << 16);
        if (encodeTable(ds) != bytes) {
            std::fprintf(stderr, "table written back differs from the input\n");
            std::abort();
        }
        // Every reader either converts or throws a DatasetError.
        for (int r = 0; r < ds.recordCount() && r < 4; ++r) {
            for (int c = 0; c < ds.fieldCount(); ++c) {
                const CellRef cell = ds.cell(r, c);
                for (int how = 0; how < 7; ++how) {
                    try {
                        switch (how) {
                        case 0: (void)cell.asString(); break;
                        case 1: (void)cell.asInteger(); break;
                        case 2: (void)cell.asInt64(); break;
                        case 3: (void)cell.asFloat(); break;
                        case 4: (void)cell.asDateTime(); break;
                        case 5: (void)cell.asBoolean(); break;
                        default: (void)cell.asBytes(); break;
                        }
                    } catch (const DatasetError&) {
                    }
                }
            }
        }
    } catch (const TableFormatError&) {
    }
    return 0;
}
