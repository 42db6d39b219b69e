/*
 * Turns a Dataset into a little-endian binary table and reads such a table back. Writer appends to
 * one QByteArray. Reader walks a byte view and throws TableFormatError on truncation. The layout
 * is: magic, version, a zero flags word, the table name, the field count, then a name and a type
 * byte for each field, then the row count. Each row follows as a null bitmap and then its non-null
 * cells in field order. Decoding checks each count against the bytes left before it allocates,
 * enforces a cell limit, rejects trailing bytes, and hands the cells to Dataset::fromCells.
 */
#include "messaging/table_format.h"

#include <QtEndian>
#include <cstring>
#include <limits>

namespace panora {
namespace {

// The largest length a 32-bit length prefix can carry; a longer value throws instead of wrapping.
constexpr quint32 maxU32 = std::numeric_limits<quint32>::max();

// --- writing ---------------------------------------------------------------------------------

class Writer {
public:
    // The reserve is only a starting capacity; the buffer still grows past it.
    explicit Writer(qsizetype reserve) { out_.reserve(reserve); }

    // Bytes with no length prefix, used for the magic and the null bitmaps.
    void raw(const void* data, size_t size) { out_.append(static_cast<const char*>(data), static_cast<qsizetype>(size)); }
    void u8(quint8 v) { out_.append(static_cast<char>(v)); }
    void u16(quint16 v)
    {
        // The bytes come out in the same order on any host; e.g. 0x0102 is written as 02 01.
        const quint16 le = qToLittleEndian(v);
        raw(&le, 2);
    }
    void u32(quint32 v)
    {
        const quint32 le = qToLittleEndian(v);
        raw(&le, 4);
    }
    void i64(qint64 v)
    {
        const qint64 le = qToLittleEndian(v);
        raw(&le, 8);
    }
    void f64(double v)
    {
        // memcpy takes the IEEE bit pattern without breaking aliasing rules, so a double, NaN
        // payload included, is stored bit for bit.
        quint64 bits;
        std::memcpy(&bits, &v, 8);
        i64(static_cast<qint64>(bits));
    }
    void bytes(const char* data, qsizetype size)
    {
        // Throws before the prefix is written, so nothing of this value reaches the output; e.g. 5
        // GiB is over maxU32.
        if (static_cast<quint64>(size) > maxU32)
            throw TableFormatError("a value is longer than 4 GiB");
        u32(static_cast<quint32>(size));
        out_.append(data, size);
    }
    void text(const QString& s)
    {
        // ASCII is copied as it is; anything else goes through the UTF-8 encoder.
        const char16_t* p = reinterpret_cast<const char16_t*>(s.constData());
        const qsizetype n = s.size();
        // ORing every unit stays below 0x80 only if every unit is ASCII; e.g. "Ab" gives 0x63,
        // while 'é' (0xE9) sets bit 7. An empty string takes the ASCII path and writes a zero
        // length.
        char16_t any = 0;
        for (qsizetype i = 0; i < n; ++i)
            any |= p[i];
        if (any < 0x80) {
            if (static_cast<quint64>(n) > maxU32)
                throw TableFormatError("a value is longer than 4 GiB");
            u32(static_cast<quint32>(n));
            const qsizetype at = out_.size();
            // One byte per unit, so here the prefix equals both the UTF-16 length and the byte
            // count.
            out_.resize(at + n);
            char* dst = out_.data() + at;
            for (qsizetype i = 0; i < n; ++i)
                dst[i] = static_cast<char>(p[i]);
        } else {
            // bytes() prefixes the UTF-8 byte count, which differs from the character count for
            // non-ASCII text.
            const QByteArray utf8 = s.toUtf8();
            bytes(utf8.constData(), utf8.size());
        }
    }
    // Moves the buffer out and leaves the writer empty, so only the first call returns the data.
    QByteArray take() { return std::move(out_); }

private:
    QByteArray out_;
};

// --- reading ---------------------------------------------------------------------------------

bool isAscii(const uchar* p, size_t n)
{
    size_t i = 0;
    quint64 acc = 0;
    // Eight bytes at a time, copied with memcpy because they may be unaligned. Bit 7 of any byte
    // survives in acc. The tail bytes land in the low lane, which the mask still tests.
    for (; i + 8 <= n; i += 8) {
        quint64 w;
        std::memcpy(&w, p + i, 8);
        acc |= w;
    }
    for (; i < n; ++i)
        acc |= p[i];
    return (acc & 0x8080808080808080ULL) == 0;
}


class Reader {
public:
    // Holds raw pointers into the input, which must outlive the reader and every view that block()
    // returns.
    explicit Reader(QByteArrayView in) : p_(reinterpret_cast<const uchar*>(in.data())), end_(p_ + in.size()) {}

    size_t remaining() const { return static_cast<size_t>(end_ - p_); }
    size_t offset(const uchar* base) const { return static_cast<size_t>(p_ - base); }
    const uchar* position() const { return p_; }

    void need(size_t n, const char* what) const
    {
        // Compares against the bytes left instead of computing p_ + n, so a huge n from the data
        // cannot overflow the pointer.
        if (remaining() < n) {
            throw TableFormatError(std::string("table data is truncated: ") + what + " needs " + std::to_string(n)
                                   + " bytes, " + std::to_string(remaining()) + " left");
        }
    }
    quint8 u8(const char* what)
    {
        need(1, what);
        return *p_++;
    }
    quint16 u16(const char* what)
    {
        need(2, what);
        const quint16 v = qFromLittleEndian<quint16>(p_);
        p_ += 2;
        return v;
    }
    quint32 u32(const char* what)
    {
        need(4, what);
        const quint32 v = qFromLittleEndian<quint32>(p_);
        p_ += 4;
        return v;
    }
    quint64 u64(const char* what)
    {
        need(8, what);
        const quint64 v = qFromLittleEndian<quint64>(p_);
        p_ += 8;
        return v;
    }
    double f64(const char* what)
    {
        const quint64 bits = u64(what);
        double v;
        std::memcpy(&v, &bits, 8);
        return v;
    }
    // A length-prefixed run of bytes; the view points into the input.
    QByteArrayView block(const char* what)
    {
        const quint32 n = u32(what);
        // The length is checked before the view is built; a prefix of 0xFFFFFFFF on short input
        // throws.
        need(n, what);
        const QByteArrayView v(reinterpret_cast<const char*>(p_), static_cast<qsizetype>(n));
        p_ += n;
        return v;
    }
    QString text(const char* what)
    {
        const QByteArrayView b = block(what);
        return decodeText(b, what);
    }

    static QString decodeText(QByteArrayView b, const char* what)
    {
        // Bytes below 0x80 read the same as Latin-1 and as UTF-8.
        if (isAscii(reinterpret_cast<const uchar*>(b.data()), static_cast<size_t>(b.size())))
            return QString::fromLatin1(b);
        // Checked first because QString::fromUtf8 replaces bad sequences rather than failing; here
        // they must throw.
        if (!isValidUtf8(b))
            throw TableFormatError(std::string("invalid UTF-8 in ") + what);
        return QString::fromUtf8(b);
    }

private:
    const uchar* p_;
    const uchar* end_;
};

} // namespace

bool isValidUtf8(QByteArrayView bytes)
{
    const uchar* p = reinterpret_cast<const uchar*>(bytes.data());
    const size_t n = static_cast<size_t>(bytes.size());
    if (isAscii(p, n))
        return true;
    size_t i = 0;
    while (i < n) {
        const uchar c = p[i];
        if (c < 0x80) {
            ++i;
            continue;
        }
        size_t len;
        uchar lo = 0x80, hi = 0xBF; // allowed range of the second byte
        // Any lead byte outside these ranges is rejected: stray continuation bytes 0x80..0xBF, C0
        // and C1 (so the overlong C0 80 fails), and F5..FF.
        if (c >= 0xC2 && c <= 0xDF) {
            len = 2;
        } else if (c >= 0xE0 && c <= 0xEF) {
            len = 3;
            if (c == 0xE0)
                lo = 0xA0; // no overlong forms
            else if (c == 0xED)
                hi = 0x9F; // no surrogates
        } else if (c >= 0xF0 && c <= 0xF4) {
            len = 4;
            if (c == 0xF0)
                lo = 0x90;
            else if (c == 0xF4)
                hi = 0x8F; // nothing above U+10FFFF
        } else {
            return false;
        }
        // A sequence cut off at the end of the input.
        if (n - i < len)
            return false;
        // The second byte's range depends on the lead byte. E0 80 80 (overlong) fails, as do ED A0
        // 80 (a surrogate) and F4 90 80 80 (above U+10FFFF).
        if (p[i + 1] < lo || p[i + 1] > hi)
            return false;
        // The later bytes only need the 10xxxxxx continuation pattern.
        for (size_t k = 2; k < len; ++k) {
            if ((p[i + k] & 0xC0) != 0x80)
                return false;
        }
        i += len;
    }
    return true;
}

QByteArray encodeTable(const Dataset& dataset)
{
    const std::vector<FieldDef>& fields = dataset.fieldDefs();
    // decodeTable also refuses zero fields, so the check keeps encoder output readable.
    if (fields.empty())
        throw TableFormatError("cannot write a table without fields");
    const size_t fieldCount = fields.size();
    const int rows = dataset.recordCount();
    // One null bit per field, rounded up to whole bytes; e.g. 9 fields take 2 bytes.
    const size_t bitmapSize = (fieldCount + 7) / 8;

    // An estimate only: a header, about 16 bytes per field, and per row a bitmap plus 8 bytes per
    // cell. Longer strings and blobs grow the buffer.
    Writer w(64 + static_cast<qsizetype>(fieldCount) * 16 + qsizetype(rows) * qsizetype(bitmapSize + fieldCount * 8));
    w.raw(tableformat::Magic, 4);
    w.u16(tableformat::Version);
    // The flags word; decodeTable rejects any value other than 0.
    w.u16(0);
    w.text(dataset.name());
    w.u32(static_cast<quint32>(fieldCount));
    for (const FieldDef& f : fields) {
        w.text(f.name);
        w.u8(static_cast<quint8>(f.type));
    }
    w.u32(static_cast<quint32>(rows));

    std::vector<uchar> bitmap(bitmapSize);
    for (int r = 0; r < rows; ++r) {
        std::fill(bitmap.begin(), bitmap.end(), 0);
        for (size_t c = 0; c < fieldCount; ++c) {
            // A null cell sets bit c%8 of byte c/8; e.g. field 10 is byte 1, bit 2.
            if (std::holds_alternative<std::monostate>(dataset.cellData(r, static_cast<int>(c))))
                bitmap[c / 8] |= static_cast<uchar>(1u << (c % 8));
        }
        w.raw(bitmap.data(), bitmapSize);
        for (size_t c = 0; c < fieldCount; ++c) {
            const CellData& d = dataset.cellData(r, static_cast<int>(c));
            // The bytes of a cell are read back by its field's type, not by this index, so the
            // alternative written must be the one that type reads.
            switch (d.index()) {
            case 0:
                break;
            case 1:
                w.u8(std::get<bool>(d) ? 1 : 0);
                break;
            case 2:
                // Written as its two's-complement bits; decodeTable casts the value back to
                // qint32.
                w.u32(static_cast<quint32>(std::get<qint32>(d)));
                break;
            case 3:
                w.i64(std::get<qint64>(d));
                break;
            case 4:
                w.f64(std::get<double>(d));
                break;
            case 5:
                w.text(std::get<QString>(d));
                break;
            case 6: {
                const QByteArray& b = std::get<QByteArray>(d);
                w.bytes(b.constData(), b.size());
                break;
            }
            }
        }
    }
    return w.take();
}

Dataset decodeTable(QByteArrayView bytes, qint64 maxCells)
{
    Reader in(bytes);
    // need() comes first because the magic is compared through position() directly, before any
    // read advances.
    in.need(4, "magic");
    if (std::memcmp(in.position(), tableformat::Magic, 4) != 0)
        throw TableFormatError("not a table: bad magic");
    in.u32("magic");
    const quint16 version = in.u16("version");
    if (version != tableformat::Version)
        throw TableFormatError("unsupported table version " + std::to_string(version));
    if (in.u16("flags") != 0)
        throw TableFormatError("unsupported table flags");
    QString name = in.text("table name");

    // Each field takes at least 5 bytes (empty name length and type); names may not be empty.
    const quint32 fieldCount = in.u32("field count");
    if (fieldCount == 0)
        throw TableFormatError("table has no fields");
    // This bound is checked before reserve(), so a forged count cannot make the vector ask for a
    // huge allocation.
    if (fieldCount > in.remaining() / 5)
        throw TableFormatError("field count " + std::to_string(fieldCount) + " exceeds the data");
    std::vector<FieldDef> fields;
    fields.reserve(fieldCount);
    for (quint32 i = 0; i < fieldCount; ++i) {
        QString fieldName = in.text("field name");
        const quint8 type = in.u8("field type");
        // The seven accepted values are the seven cases the row switch handles.
        if (type < 1 || type > 7)
            throw TableFormatError("field " + std::to_string(i) + " has unknown type " + std::to_string(type));
        fields.push_back({std::move(fieldName), static_cast<FieldType>(type)});
    }

    // A row takes at least its null bitmap.
    const size_t bitmapSize = (size_t(fieldCount) + 7) / 8;
    const quint32 rowCount = in.u32("row count");
    // bitmapSize is at least 1 because fieldCount is not 0. E.g. 3 fields and 10 bytes left allow
    // at most 10 rows.
    if (rowCount > in.remaining() / bitmapSize)
        throw TableFormatError("row count " + std::to_string(rowCount) + " exceeds the data");
    // The product of two 32-bit values always fits in 64 bits.
    const quint64 cellCount = quint64(rowCount) * fieldCount;
    // A negative limit counts as 0, which admits only tables without rows.
    if (cellCount > static_cast<quint64>(std::max<qint64>(maxCells, 0)))
        throw TableFormatError("table has " + std::to_string(cellCount) + " cells, more than the limit of "
                               + std::to_string(maxCells));

    // Bits past the last field in the final bitmap byte must be clear. E.g. with 10 fields, 0xFF
    // << 2 becomes 0xFC as a uchar, so bits 2..7 of byte 1 must be 0.
    const uchar unusedBits = static_cast<uchar>(fieldCount % 8 == 0 ? 0 : 0xFF << (fieldCount % 8));
    std::vector<CellData> cells;
    cells.reserve(static_cast<size_t>(cellCount));
    for (quint32 r = 0; r < rowCount; ++r) {
        // The bitmap is read in place through position(), and the u8 loop below then steps past
        // it.
        in.need(bitmapSize, "null flags");
        const uchar* bitmap = in.position();
        if (bitmap[bitmapSize - 1] & unusedBits)
            throw TableFormatError("row " + std::to_string(r) + ": unused null flags are set");
        for (size_t k = 0; k < bitmapSize; ++k)
            in.u8("null flags");
        for (quint32 c = 0; c < fieldCount; ++c) {
            if (bitmap[c / 8] & (1u << (c % 8))) {
                cells.emplace_back();
                continue;
            }
            switch (fields[c].type) {
            case FieldType::Boolean: {
                const quint8 b = in.u8("boolean");
                if (b > 1)
                    throw TableFormatError("row " + std::to_string(r) + ": boolean value " + std::to_string(b));
                // Only 0 and 1 are accepted, so re-encoding gives the same byte.
                cells.emplace_back(b == 1);
                break;
            }
            case FieldType::Int32:
                cells.emplace_back(static_cast<qint32>(in.u32("int32")));
                break;
            case FieldType::Int64:
                cells.emplace_back(static_cast<qint64>(in.u64("int64")));
                break;
            case FieldType::Double:
            // A DateTime cell is 8 bytes like a Double and becomes the double alternative.
            case FieldType::DateTime:
                cells.emplace_back(in.f64("double"));
                break;
            case FieldType::String:
                cells.emplace_back(in.text("string"));
                break;
            case FieldType::Blob: {
                const QByteArrayView b = in.block("blob");
                // Copied, because the view points into the caller's input.
                cells.emplace_back(QByteArray(b.data(), b.size()));
                break;
            }
            }
        }
    }
    // The input must hold exactly one table, with nothing after it.
    if (in.remaining() != 0)
        throw TableFormatError(std::to_string(in.remaining()) + " bytes after the last row");
    try {
        // A DatasetError from fromCells is rethrown as TableFormatError, so callers catch a single
        // exception type.
        return Dataset::fromCells(std::move(name), std::move(fields), std::move(cells));
    } catch (const DatasetError& e) {
        throw TableFormatError(std::string("invalid table: ") + e.what());
    }
}

} // namespace panora
