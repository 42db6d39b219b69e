#pragma once
// In-memory table: a name, named and typed fields in order, rows of nullable cells, an
// open/closed state and a cursor, with typed readers that convert exactly or throw.
//
// Rules of this table:
// - Field names are unique and not empty. Lookup is case-insensitive (an exact match is tried
//   first); two names that differ only in case are refused.
// - The structure (fields) may be changed only while the dataset is closed. open() needs at
//   least one field. close() discards the rows and keeps the fields.
// - Rows are read and appended only while open; first()/next()/reads at the cursor and
//   appendRow() on a closed dataset throw. recordCount() is 0 and eof() is true when closed.
// - A null cell reads as the reader's empty value: "" / 0 / 0.0 / false / empty bytes.
// - Readers convert where the conversion is exact and throw DatasetError otherwise:
//     asString   bool -> "True"/"False"; integers -> decimal; double -> shortest round-trip
//                text with '.'; datetime -> ISO 8601 local "yyyy-MM-ddTHH:mm:ss.zzz";
//                blob -> error.
//     asInteger  bool -> 0/1; int64 in range; double/datetime when whole and in range;
//     asInt64    text with optional sign and surrounding blanks (" 12 " -> 12); else error.
//     asFloat    bool -> 0/1; integers when exactly representable; datetime -> day count;
//                text in C notation ('.' decimal point, surrounding blanks ignored).
//     asDateTime datetime, double and integers as day counts; text in ISO 8601; else error.
//     asBoolean  integers and doubles 0 or 1; text "true"/"false"/"1"/"0" (any case); else error.
//     asBytes    blob; text as its UTF-8 bytes; else error.
#include <QByteArray>
#include <QDateTime>
#include <QString>

#include <initializer_list>
#include <optional>
#include <stdexcept>
#include <variant>
#include <vector>

namespace panora {

enum class FieldType : quint8 {
    Boolean = 1,
    Int32 = 2,
    Int64 = 3,
    Double = 4,
    DateTime = 5, // day count since 1899-12-30, stored as double
    String = 6,   // UTF-8 on the wire, QString in memory
    Blob = 7,
};

// Lower-case name of a type ("int32", "datetime", ...), for messages.
const char* fieldTypeName(FieldType type);

class DatasetError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

struct FieldDef {
    QString name;
    FieldType type = FieldType::String;
    bool operator==(const FieldDef&) const = default;
};

// Storage of one cell. The alternative always matches the field's type (datetime as double);
// std::monostate is null.
using CellData = std::variant<std::monostate, bool, qint32, qint64, double, QString, QByteArray>;

// Read-only view of one cell with the typed readers. Valid while the cell it views lives.
class CellRef {
public:
    CellRef(const CellData& data, FieldType type, const QString& fieldName)
        : data_(&data), type_(type), name_(&fieldName)
    {
    }

    bool isNull() const { return std::holds_alternative<std::monostate>(*data_); }
    FieldType type() const { return type_; }
    const QString& fieldName() const { return *name_; }
    const CellData& data() const { return *data_; }

    QString asString() const;
    qint32 asInteger() const;
    qint64 asInt64() const;
    double asFloat() const;
    double asDateTime() const; // day count
    bool asBoolean() const;
    QByteArray asBytes() const;

private:
    const CellData* data_;
    FieldType type_;
    const QString* name_;
};

// A value to store into a cell; it is converted to the field's type by the rules above.
class Value {
public:
    Value() = default; // null
    Value(std::nullptr_t) {}
    Value(bool v) : data_(v), type_(FieldType::Boolean) {}
    Value(qint32 v) : data_(v), type_(FieldType::Int32) {}
    Value(qint64 v) : data_(v), type_(FieldType::Int64) {}
    Value(double v) : data_(v), type_(FieldType::Double) {}
    Value(const QString& v) : data_(v), type_(FieldType::String) {}
    Value(const char* utf8) : data_(QString::fromUtf8(utf8)), type_(FieldType::String) {}
    Value(const QByteArray& v) : data_(v), type_(FieldType::Blob) {}
    Value(const QDateTime& v); // datetime; an invalid QDateTime is null
    static Value dateTime(double dayCount);

    bool isNull() const { return std::holds_alternative<std::monostate>(data_); }
    FieldType type() const { return type_; }
    CellRef view() const { return CellRef(data_, type_, noName()); }
    // This value as a cell of the given type; throws DatasetError naming fieldName.
    CellData convertTo(FieldType target, const QString& fieldName) const;

private:
    static const QString& noName();
    CellData data_;
    FieldType type_ = FieldType::String;
};

class Dataset;

// Handle on one field of a dataset. Its readers read the dataset's current row. Valid while
// the dataset lives and keeps its structure.
class Field {
public:
    const QString& name() const;
    FieldType type() const;
    int index() const { return index_; }

    CellRef cell() const; // the cell of the current row; throws at eof or when closed
    bool isNull() const { return cell().isNull(); }
    QString asString() const { return cell().asString(); }
    qint32 asInteger() const { return cell().asInteger(); }
    qint64 asInt64() const { return cell().asInt64(); }
    double asFloat() const { return cell().asFloat(); }
    double asDateTime() const { return cell().asDateTime(); }
    bool asBoolean() const { return cell().asBoolean(); }
    QByteArray asBytes() const { return cell().asBytes(); }

private:
    friend class Dataset;
    Field(const Dataset* dataset, int index) : dataset_(dataset), index_(index) {}
    const Dataset* dataset_;
    int index_;
};

class Dataset {
public:
    explicit Dataset(QString name = {});

    const QString& name() const { return name_; }
    void setName(const QString& name) { name_ = name; }

    // Structure (only while closed).
    int addField(const QString& name, FieldType type); // returns the new field's index
    void clearFields();
    int fieldCount() const { return static_cast<int>(fields_.size()); }
    bool hasStructure() const { return !fields_.empty(); }
    const std::vector<FieldDef>& fieldDefs() const { return fields_; }
    const FieldDef& fieldDef(int index) const;

    // Open state.
    void open();  // throws when there are no fields
    void close(); // discards the rows
    bool isOpen() const { return open_; }
    void emptyRows(); // removes every row, keeps fields and the open state

    // Rows.
    int recordCount() const { return open_ ? rowCount_ : 0; }
    void appendRow(std::initializer_list<Value> values);
    void appendRow(const std::vector<Value>& values);
    CellRef cell(int row, int column) const;
    CellRef cell(int row, const QString& fieldName) const;

    // Cursor.
    void first();
    void next();
    bool eof() const { return !open_ || current_ >= rowCount_; }
    int recNo() const { return current_; } // 0-based index of the current row
    void setRecNo(int row);                // 0..recordCount(); recordCount() is eof

    // Field lookup.
    int fieldIndex(const QString& name) const; // -1 when absent
    std::optional<Field> findField(const QString& name) const;
    Field fieldByName(const QString& name) const; // throws when absent
    Field field(const QString& name) const { return fieldByName(name); }
    Field field(int index) const; // throws when out of range
    Field firstField() const { return field(0); }

    // Bulk construction for decoders: cells are row-major, rows * fields in size, each
    // alternative matching its field's type. The result is open with the cursor on row 0.
    static Dataset fromCells(QString name, std::vector<FieldDef> fields, std::vector<CellData> cells);
    const CellData& cellData(int row, int column) const;

private:
    void requireOpen(const char* operation) const;
    [[noreturn]] void fail(const QString& message) const;

    QString name_;
    std::vector<FieldDef> fields_;
    std::vector<CellData> cells_; // row-major
    int rowCount_ = 0;
    int current_ = 0;
    bool open_ = false;
};

} // namespace panora
