/*
 * Stores tables of typed cells and converts values exactly between the seven field types, throwing
 * DatasetError whenever a conversion would lose information. Cells live in one flat row-major
 * vector, and the cell at row r and column c sits at r times the field count plus c.
 * Value::convertTo wraps the value in a temporary CellRef and calls the reader for the target
 * type, so storing a value follows the same rules as reading one back. Field handles reach the
 * dataset's cursor row through Dataset::cell. fromCells checks the cells that decoders hand over
 * instead of converting them.
 */
#include "messaging/dataset.h"

#include "messaging/clock.h"

#include <QLocale>
#include <QSet>
#include <cmath>
#include <limits>

namespace panora {
namespace {

// twoTo63 is 2^63. It is the exclusive upper bound for doubles that fit in qint64, and its
// negative is qint64's minimum exactly. Above twoTo53 (2^53), not every integer has an exact
// double.
constexpr double twoTo63 = 9223372036854775808.0;
constexpr double twoTo53 = 9007199254740992.0;

// Builds the text for error messages from the variant index, which follows the order of CellData:
// 1 bool, 2 qint32, 3 qint64, 4 double, 5 QString, 6 QByteArray. Monostate falls to "null". A
// double prints with 17 significant digits so the shown value round-trips. type only tells a
// datetime apart from a plain double.
QString describe(const CellData& data, FieldType type)
{
    constexpr int maxShown = 40;
    switch (data.index()) {
    case 1:
        return std::get<bool>(data) ? QStringLiteral("boolean True") : QStringLiteral("boolean False");
    case 2:
        return QStringLiteral("int32 %1").arg(std::get<qint32>(data));
    case 3:
        return QStringLiteral("int64 %1").arg(std::get<qint64>(data));
    case 4:
        return QStringLiteral("%1 %2")
            .arg(QLatin1String(type == FieldType::DateTime ? "datetime" : "double"))
            .arg(std::get<double>(data), 0, 'g', 17);
    case 5: {
        const QString& s = std::get<QString>(data);
        // Long text is cut so the message stays short: a 50-character string shows its first 40
        // characters and then "...".
        return QStringLiteral("text '%1'").arg(s.size() > maxShown ? s.left(maxShown) + QStringLiteral("...") : s);
    }
    case 6:
        return QStringLiteral("blob of %1 bytes").arg(std::get<QByteArray>(data).size());
    default:
        return QStringLiteral("null");
    }
}

// Names the field when there is one; a CellRef from Value::view carries an empty name and reads as
// "value". Example message: "field 'N': cannot read text 'abc' as int32".
[[noreturn]] void cannotConvert(const CellRef& cell, const char* target)
{
    const QString where = cell.fieldName().isEmpty() ? QStringLiteral("value")
                                                     : QStringLiteral("field '%1'").arg(cell.fieldName());
    throw DatasetError(QStringLiteral("%1: cannot read %2 as %3")
                           .arg(where, describe(cell.data(), cell.type()), QLatin1String(target))
                           .toStdString());
}

// isfinite rejects NaN and infinities, and the trunc comparison rejects fractions such as 2.5. The
// upper bound is exclusive because 2^63 exceeds qint64 while -2^63 is its minimum.
bool wholeInRange(double v, double low, double highExclusive)
{
    return std::isfinite(v) && std::trunc(v) == v && v >= low && v < highExclusive;
}

// Blanks around the digits are ignored. toLongLong fails on empty text, trailing characters or
// overflow, so " 12 " gives 12 and "12x" gives nullopt.
std::optional<qint64> parseInteger(const QString& text)
{
    bool ok = false;
    const qint64 v = QStringView(text).trimmed().toLongLong(&ok, 10);
    if (!ok)
        return std::nullopt;
    return v;
}

// Shared by asInteger and asInt64, which differ only in the range passed. Null reads 0, and a bool
// returns 0 or 1 directly because both fit either range. Every other source goes through the range
// check at the end: int64 3000000000 read as int32 exceeds 2147483647 and throws. Datetimes are
// stored as doubles, so a whole day count reads as an integer.
qint64 readInt64(const CellRef& cell, const char* target, qint64 low, qint64 high)
{
    const CellData& d = cell.data();
    qint64 v = 0;
    switch (d.index()) {
    case 0:
        return 0;
    case 1:
        return std::get<bool>(d) ? 1 : 0;
    case 2:
        v = std::get<qint32>(d);
        break;
    case 3:
        v = std::get<qint64>(d);
        break;
    case 4: {
        const double x = std::get<double>(d);
        // This check keeps the static_cast below defined, since only whole values in [-2^63, 2^63)
        // reach it.
        if (!wholeInRange(x, -twoTo63, twoTo63))
            cannotConvert(cell, target);
        v = static_cast<qint64>(x);
        break;
    }
    case 5: {
        const auto parsed = parseInteger(std::get<QString>(d));
        if (!parsed)
            cannotConvert(cell, target);
        v = *parsed;
        break;
    }
    // Blob cells, and anything else without an integer reading.
    default:
        cannotConvert(cell, target);
    }
    if (v < low || v > high)
        cannotConvert(cell, target);
    return v;
}

} // namespace

const char* fieldTypeName(FieldType type)
{
    // Values outside the seven enumerators, such as a cast byte, fall through to "unknown".
    switch (type) {
    case FieldType::Boolean: return "boolean";
    case FieldType::Int32: return "int32";
    case FieldType::Int64: return "int64";
    case FieldType::Double: return "double";
    case FieldType::DateTime: return "datetime";
    case FieldType::String: return "string";
    case FieldType::Blob: return "blob";
    }
    return "unknown";
}

// --- CellRef ---------------------------------------------------------------------------------

QString CellRef::asString() const
{
    // A datetime and a double share the double alternative, so type_ picks the branch. Datetimes
    // print to the millisecond. Other doubles use the shortest text that round-trips, so 0.1 gives
    // "0.1". Blobs throw.
    const CellData& d = *data_;
    switch (d.index()) {
    case 0:
        return {};
    case 1:
        return std::get<bool>(d) ? QStringLiteral("True") : QStringLiteral("False");
    case 2:
        return QString::number(std::get<qint32>(d));
    case 3:
        return QString::number(std::get<qint64>(d));
    case 4: {
        const double v = std::get<double>(d);
        if (type_ == FieldType::DateTime) {
            const QDateTime dt = fromDayCount(v);
            if (!dt.isValid())
                cannotConvert(*this, "string");
            return dt.toString(QStringLiteral("yyyy-MM-ddTHH:mm:ss.zzz"));
        }
        return QString::number(v, 'g', QLocale::FloatingPointShortest);
    }
    case 5:
        return std::get<QString>(d);
    default:
        cannotConvert(*this, "string");
    }
}

// readInt64 checks the int32 range before the cast, so the narrowing never truncates.
qint32 CellRef::asInteger() const
{
    return static_cast<qint32>(readInt64(*this, "int32", std::numeric_limits<qint32>::min(),
                                         std::numeric_limits<qint32>::max()));
}

qint64 CellRef::asInt64() const
{
    return readInt64(*this, "int64", std::numeric_limits<qint64>::min(), std::numeric_limits<qint64>::max());
}

// Null reads 0.0. A qint64 converts only when the double maps back to the same integer:
// 9007199254740993 rounds to 9007199254740992 and throws.
double CellRef::asFloat() const
{
    const CellData& d = *data_;
    switch (d.index()) {
    case 0:
        return 0.0;
    case 1:
        return std::get<bool>(d) ? 1.0 : 0.0;
    case 2:
        return std::get<qint32>(d);
    case 3: {
        const qint64 v = std::get<qint64>(d);
        const double x = static_cast<double>(v);
        // qint64's maximum rounds up to 2^63, and casting that back would be out of range, so the
        // first test catches it before the round-trip comparison.
        if (x >= twoTo63 || static_cast<qint64>(x) != v)
            cannotConvert(*this, "double");
        return x;
    }
    case 4:
        return std::get<double>(d);
    case 5: {
        bool ok = false;
        const double v = QStringView(std::get<QString>(d)).trimmed().toDouble(&ok);
        if (!ok)
            cannotConvert(*this, "double");
        return v;
    }
    default:
        cannotConvert(*this, "double");
    }
}

// Bool and blob cells throw through the default branch. A qint64 day count is refused when its
// magnitude as a double exceeds 2^53. Text must be ISO 8601 with optional milliseconds, and
// toDayCount turns it into a day count.
double CellRef::asDateTime() const
{
    const CellData& d = *data_;
    switch (d.index()) {
    case 0:
        return 0.0;
    case 2:
        return std::get<qint32>(d);
    case 3: {
        const qint64 v = std::get<qint64>(d);
        if (std::abs(static_cast<double>(v)) > twoTo53)
            cannotConvert(*this, "datetime");
        return static_cast<double>(v);
    }
    case 4:
        return std::get<double>(d);
    case 5: {
        const QDateTime dt = QDateTime::fromString(std::get<QString>(d).trimmed(), Qt::ISODateWithMs);
        if (!dt.isValid())
            cannotConvert(*this, "datetime");
        return toDayCount(dt);
    }
    default:
        cannotConvert(*this, "datetime");
    }
}

// Integers and doubles are folded into one double and accepted only when exactly 0 or 1. A
// datetime cell throws even when it holds 0 or 1.
bool CellRef::asBoolean() const
{
    const CellData& d = *data_;
    switch (d.index()) {
    case 0:
        return false;
    case 1:
        return std::get<bool>(d);
    case 2:
    case 3:
    case 4: {
        const double v = d.index() == 2 ? std::get<qint32>(d)
                         : d.index() == 3 ? static_cast<double>(std::get<qint64>(d))
                                          : std::get<double>(d);
        if (type_ == FieldType::DateTime || (v != 0.0 && v != 1.0))
            cannotConvert(*this, "boolean");
        return v == 1.0;
    }
    case 5: {
        const QStringView s = QStringView(std::get<QString>(d)).trimmed();
        // Text is trimmed and compared without regard to case, so " TRUE " gives true; text like
        // "yes" throws.
        if (s.compare(u"true", Qt::CaseInsensitive) == 0 || s == u"1")
            return true;
        if (s.compare(u"false", Qt::CaseInsensitive) == 0 || s == u"0")
            return false;
        cannotConvert(*this, "boolean");
    }
    default:
        cannotConvert(*this, "boolean");
    }
}

// Text becomes its UTF-8 bytes. Numbers, bools and datetimes have no byte form and throw.
QByteArray CellRef::asBytes() const
{
    const CellData& d = *data_;
    switch (d.index()) {
    case 0:
        return {};
    case 5:
        return std::get<QString>(d).toUtf8();
    case 6:
        return std::get<QByteArray>(d);
    default:
        cannotConvert(*this, "bytes");
    }
}

// --- Value -----------------------------------------------------------------------------------

Value::Value(const QDateTime& v)
{
    // An invalid QDateTime leaves data_ as monostate, so the Value is null.
    if (v.isValid()) {
        data_ = toDayCount(v);
        type_ = FieldType::DateTime;
    }
}

// Goes through the double constructor and then retags the value, so readers and convertTo treat
// the number as a day count.
Value Value::dateTime(double dayCount)
{
    Value v(dayCount);
    v.type_ = FieldType::DateTime;
    return v;
}

// A function-local static keeps the name pointer of a CellRef from view() valid after the Value is
// gone. The empty name makes cannotConvert say "value".
const QString& Value::noName()
{
    static const QString empty;
    return empty;
}

// Null stays null for any target. Otherwise the target's reader does the work: Value("12") for an
// Int32 field becomes qint32 12, and Value(2.5) throws. The final throw covers enum values outside
// the seven types.
CellData Value::convertTo(FieldType target, const QString& fieldName) const
{
    if (isNull())
        return {};
    const CellRef ref(data_, type_, fieldName);
    switch (target) {
    case FieldType::Boolean: return ref.asBoolean();
    case FieldType::Int32: return ref.asInteger();
    case FieldType::Int64: return ref.asInt64();
    case FieldType::Double: return ref.asFloat();
    case FieldType::DateTime: return ref.asDateTime();
    case FieldType::String: return ref.asString();
    case FieldType::Blob: return ref.asBytes();
    }
    throw DatasetError("unknown field type");
}

// --- Field -----------------------------------------------------------------------------------

const QString& Field::name() const
{
    return dataset_->fieldDef(index_).name;
}

FieldType Field::type() const
{
    return dataset_->fieldDef(index_).type;
}

CellRef Field::cell() const
{
    // eof() is also true on a closed dataset, so this one check covers both cases.
    if (dataset_->eof()) {
        throw DatasetError(QStringLiteral("dataset '%1': no current row to read field '%2'")
                               .arg(dataset_->name(), name())
                               .toStdString());
    }
    return dataset_->cell(dataset_->recNo(), index_);
}

// --- Dataset ---------------------------------------------------------------------------------

Dataset::Dataset(QString name) : name_(std::move(name)) {}

void Dataset::fail(const QString& message) const
{
    // Every structural and cursor error passes through here, so each message starts with the
    // dataset's name.
    throw DatasetError(QStringLiteral("dataset '%1': %2").arg(name_, message).toStdString());
}

void Dataset::requireOpen(const char* operation) const
{
    if (!open_)
        fail(QStringLiteral("cannot %1: the dataset is closed").arg(QLatin1String(operation)));
}

int Dataset::addField(const QString& name, FieldType type)
{
    // fieldIndex matches without regard to case, so adding "Age" after "AGE" is refused. Types
    // outside 1..7 are refused as well.
    if (open_)
        fail(QStringLiteral("cannot add field '%1' while open").arg(name));
    if (name.isEmpty())
        fail(QStringLiteral("a field needs a name"));
    if (fieldIndex(name) >= 0)
        fail(QStringLiteral("duplicate field name '%1'").arg(name));
    if (static_cast<quint8>(type) < 1 || static_cast<quint8>(type) > 7)
        fail(QStringLiteral("unknown type for field '%1'").arg(name));
    fields_.push_back({name, type});
    return fieldCount() - 1;
}

void Dataset::clearFields()
{
    if (open_)
        fail(QStringLiteral("cannot clear the fields while open"));
    fields_.clear();
}

const FieldDef& Dataset::fieldDef(int index) const
{
    if (index < 0 || index >= fieldCount())
        fail(QStringLiteral("no field at index %1").arg(index));
    return fields_[static_cast<size_t>(index)];
}

void Dataset::open()
{
    // Opening an open dataset returns at once, leaving the cursor and rows as they are.
    if (open_)
        return;
    if (fields_.empty())
        fail(QStringLiteral("cannot open: it has no fields"));
    open_ = true;
    current_ = 0;
}

// Fields are kept, but all rows go, and shrink_to_fit also hands back their memory.
void Dataset::close()
{
    open_ = false;
    cells_.clear();
    cells_.shrink_to_fit();
    rowCount_ = 0;
    current_ = 0;
}

// Needs no open state and leaves it unchanged.
void Dataset::emptyRows()
{
    cells_.clear();
    rowCount_ = 0;
    current_ = 0;
}

// Each value is converted into a temporary row first, so a throw partway through leaves cells_ and
// rowCount_ as they were.
void Dataset::appendRow(std::initializer_list<Value> values)
{
    requireOpen("append a row");
    if (values.size() != fields_.size())
        fail(QStringLiteral("a row needs %1 values, got %2").arg(fields_.size()).arg(values.size()));
    std::vector<CellData> row;
    row.reserve(values.size());
    size_t i = 0;
    for (const Value& v : values) {
        row.push_back(v.convertTo(fields_[i].type, fields_[i].name));
        ++i;
    }
    cells_.insert(cells_.end(), std::make_move_iterator(row.begin()), std::make_move_iterator(row.end()));
    ++rowCount_;
}

void Dataset::appendRow(const std::vector<Value>& values)
{
    requireOpen("append a row");
    if (values.size() != fields_.size())
        fail(QStringLiteral("a row needs %1 values, got %2").arg(fields_.size()).arg(values.size()));
    std::vector<CellData> row;
    row.reserve(values.size());
    for (size_t i = 0; i < values.size(); ++i)
        row.push_back(values[i].convertTo(fields_[i].type, fields_[i].name));
    cells_.insert(cells_.end(), std::make_move_iterator(row.begin()), std::make_move_iterator(row.end()));
    ++rowCount_;
}

// Row-major index: with 3 fields, row 2 column 1 is cells_[7].
const CellData& Dataset::cellData(int row, int column) const
{
    requireOpen("read a row");
    if (row < 0 || row >= rowCount_)
        fail(QStringLiteral("no row %1 (%2 rows)").arg(row).arg(rowCount_));
    if (column < 0 || column >= fieldCount())
        fail(QStringLiteral("no field at index %1").arg(column));
    return cells_[static_cast<size_t>(row) * fields_.size() + static_cast<size_t>(column)];
}

// The returned CellRef points into cells_ and fields_. Appending a row may reallocate cells_ and
// leave it dangling.
CellRef Dataset::cell(int row, int column) const
{
    const CellData& data = cellData(row, column);
    const FieldDef& def = fields_[static_cast<size_t>(column)];
    return CellRef(data, def.type, def.name);
}

CellRef Dataset::cell(int row, const QString& fieldName) const
{
    return cell(row, fieldByName(fieldName).index());
}

void Dataset::first()
{
    requireOpen("go to the first row");
    current_ = 0;
}

// Stops at rowCount_, the eof position, so further calls stay at eof.
void Dataset::next()
{
    requireOpen("go to the next row");
    if (current_ < rowCount_)
        ++current_;
}

// rowCount_ itself is accepted and puts the cursor at eof.
void Dataset::setRecNo(int row)
{
    requireOpen("move the cursor");
    if (row < 0 || row > rowCount_)
        fail(QStringLiteral("no row %1 (%2 rows)").arg(row).arg(rowCount_));
    current_ = row;
}

// The exact pass runs first so an exact name wins. The second pass returns the first match that
// ignores case.
int Dataset::fieldIndex(const QString& name) const
{
    const int n = fieldCount();
    for (int i = 0; i < n; ++i) {
        if (fields_[static_cast<size_t>(i)].name == name)
            return i;
    }
    for (int i = 0; i < n; ++i) {
        if (fields_[static_cast<size_t>(i)].name.compare(name, Qt::CaseInsensitive) == 0)
            return i;
    }
    return -1;
}

std::optional<Field> Dataset::findField(const QString& name) const
{
    const int i = fieldIndex(name);
    if (i < 0)
        return std::nullopt;
    return Field(this, i);
}

Field Dataset::fieldByName(const QString& name) const
{
    const int i = fieldIndex(name);
    if (i < 0)
        fail(QStringLiteral("field '%1' not found").arg(name));
    return Field(this, i);
}

Field Dataset::field(int index) const
{
    if (index < 0 || index >= fieldCount())
        fail(QStringLiteral("no field at index %1").arg(index));
    return Field(this, index);
}

// Checks names, types and cell alternatives instead of converting anything. Duplicate names are
// compared after case folding, matching addField's rule.
Dataset Dataset::fromCells(QString name, std::vector<FieldDef> fields, std::vector<CellData> cells)
{
    Dataset ds(std::move(name));
    QSet<QString> folded;
    folded.reserve(static_cast<qsizetype>(fields.size()));
    for (const FieldDef& f : fields) {
        if (f.name.isEmpty())
            ds.fail(QStringLiteral("a field needs a name"));
        if (static_cast<quint8>(f.type) < 1 || static_cast<quint8>(f.type) > 7)
            ds.fail(QStringLiteral("unknown type for field '%1'").arg(f.name));
        const QString key = f.name.toCaseFolded();
        if (folded.contains(key))
            ds.fail(QStringLiteral("duplicate field name '%1'").arg(f.name));
        folded.insert(key);
    }
    ds.fields_ = std::move(fields);
    const std::vector<FieldDef>& defs = ds.fields_;
    // No fields is refused even when cells is empty, since every row needs a width.
    if (defs.empty() || cells.size() % defs.size() != 0)
        ds.fail(QStringLiteral("cell count %1 does not fit %2 fields").arg(cells.size()).arg(defs.size()));
    const size_t rows = cells.size() / defs.size();
    // rowCount_ is an int, so a larger row count cannot be stored.
    if (rows > static_cast<size_t>(std::numeric_limits<int>::max()))
        ds.fail(QStringLiteral("too many rows"));
    // Maps a FieldType value to its variant index: Double (4) and DateTime (5) both map to 4,
    // String to 5, Blob to 6. Entry 0 is never used.
    static constexpr size_t alternativeOf[] = {0, 1, 2, 3, 4, 4, 5, 6};
    const size_t columns = defs.size();
    std::vector<size_t> expected(columns);
    for (size_t c = 0; c < columns; ++c)
        expected[c] = alternativeOf[static_cast<size_t>(defs[c].type)];
    // c cycles through the columns without a division. A null cell is allowed in any column. With
    // fields int32 and string, the cells {qint32, QString, monostate, QString} pass as two rows.
    for (size_t i = 0, c = 0; i < cells.size(); ++i, c = (c + 1 == columns ? 0 : c + 1)) {
        const size_t index = cells[i].index();
        if (index != 0 && index != expected[c])
            ds.fail(QStringLiteral("cell %1 does not match the type of field '%2'").arg(i).arg(defs[c].name));
    }
    ds.cells_ = std::move(cells);
    ds.rowCount_ = static_cast<int>(rows);
    // Unlike a constructed dataset, the result comes back already open with the cursor on row 0.
    ds.open_ = true;
    ds.current_ = 0;
    return ds;
}

} // namespace panora
