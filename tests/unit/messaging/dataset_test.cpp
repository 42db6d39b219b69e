/*
 * Tests Dataset and the binary table format. The typed cell readers either convert exactly or
 * throw DatasetError. appendRow converts values to each field's type. Fields can be added only
 * while the table is closed and rows only while it is open. Cursor and lookup calls are checked,
 * and so are encodeTable, decodeTable and isValidUtf8. sampleTable provides three rows covering
 * every field type, a full row of nulls and edge values, and the cursor, round-trip and truncation
 * tests all reuse it. The Read enum together with read() lets one case table drive every CellRef
 * reader, where an invalid expected QVariant means the read must throw.
 */
#include "messaging/dataset.h"
#include "messaging/table_format.h"

#include <gtest/gtest.h>

#include <QVariant>

using namespace panora;

namespace {

// Has one value for each CellRef reader, so that a case can choose which conversion to test.
enum class Read { String, Integer, Int64, Float, DateTime, Boolean, Bytes };

// Wraps each reader's result in a QVariant so that results of different types compare against one
// expected column; the final return is reached only when how is outside the enum.
QVariant read(const CellRef& cell, Read how)
{
    switch (how) {
    case Read::String: return cell.asString();
    case Read::Integer: return cell.asInteger();
    case Read::Int64: return cell.asInt64();
    case Read::Float: return cell.asFloat();
    case Read::DateTime: return cell.asDateTime();
    case Read::Boolean: return cell.asBoolean();
    case Read::Bytes: return cell.asBytes();
    }
    return {};
}

// Every type, a null in every column, text outside Latin-1 and a blob of every byte value.
Dataset sampleTable()
{
    // The table name is not ASCII, so the round trip also checks that names are encoded.
    Dataset ds(QStringLiteral("máquinas"));
    ds.addField("ATIVO", FieldType::Boolean);
    ds.addField("COD_MAQUINA", FieldType::Int32);
    ds.addField("TOTAL", FieldType::Int64);
    ds.addField("OEE", FieldType::Double);
    ds.addField("DT_INICIO", FieldType::DateTime);
    ds.addField("NOME", FieldType::String);
    ds.addField("FOTO", FieldType::Blob);
    ds.open();
    QByteArray allBytes;
    for (int i = 0; i < 256; ++i)
        allBytes.append(static_cast<char>(i));
    // Row 0 holds extremes: INT32_MIN, a large negative 64-bit value, 0.1 (which has no exact
    // binary form), a string with an emoji, a quote, a tab and a backslash, and a blob containing
    // all 256 byte values.
    ds.appendRow({true, -2147483647 - 1, qint64(-9'000'000'000'000), 0.1, Value::dateTime(45000.25),
                  QStringLiteral("Produção \U0001F600 \"q\"\t\\"), allBytes});
    // Row 1 is null in every column, so each type's null path is encoded and read.
    ds.appendRow({nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr});
    // Row 2 uses 2^62, -1e300, a negative day count and an empty string and blob, which are empty
    // values rather than nulls.
    ds.appendRow({false, 7, qint64(1) << 62, -1e300, Value::dateTime(-1.5), "", QByteArray()});
    return ds;
}

} // namespace

TEST(Dataset, TypedReadersConvertExactlyOrThrow)
{
    const QByteArray blob("\x01\x02", 2);
    struct Case {
        const char* what;
        Value value;
        Read how;
        QVariant expected; // invalid: the read throws
    };
    const Case cases[] = {
        {"int -> text", 5, Read::String, QStringLiteral("5")},
        {"int64 -> text", qint64(-9'000'000'000), Read::String, QStringLiteral("-9000000000")},
        {"whole double -> text", 3.0, Read::String, QStringLiteral("3")},
        {"double -> text", 0.1, Read::String, QStringLiteral("0.1")},
        {"bool -> text", true, Read::String, QStringLiteral("True")},
        {"datetime -> text", Value::dateTime(45000.5), Read::String, QStringLiteral("2023-03-15T12:00:00.000")},
        {"blob -> text", blob, Read::String, {}},
        {"text -> int", "42", Read::Integer, 42},
        {"padded text -> int", " -12 ", Read::Integer, -12},
        {"word -> int", "abc", Read::Integer, {}},
        {"decimal text -> int", "2.5", Read::Integer, {}},
        {"empty text -> int", "", Read::Integer, {}},
        {"whole double -> int", 3.0, Read::Integer, 3},
        {"fraction -> int", 2.5, Read::Integer, {}},
        {"double beyond int32 -> int", 1e10, Read::Integer, {}},
        {"double beyond int32 -> int64", 1e10, Read::Int64, qint64(10'000'000'000)},
        {"int64 beyond int32 -> int", qint64(1) << 40, Read::Integer, {}},
        {"text beyond int32 -> int", "2147483648", Read::Integer, {}},
        {"whole datetime -> int", Value::dateTime(45000.0), Read::Integer, 45000},
        {"bool -> int", true, Read::Integer, 1},
        {"blob -> int", blob, Read::Integer, {}},
        {"text -> float", " 2.5", Read::Float, 2.5},
        {"decimal comma -> float", "2,5", Read::Float, {}},
        {"int64 2^53 -> float", qint64(1) << 53, Read::Float, 9007199254740992.0},
        {"int64 2^53+1 -> float", (qint64(1) << 53) + 1, Read::Float, {}},
        {"blob -> float", blob, Read::Float, {}},
        {"ISO text -> datetime", "2023-03-15T12:00:00", Read::DateTime, 45000.5},
        {"int -> datetime", 45000, Read::DateTime, 45000.0},
        {"bad date text -> datetime", "15/03/2023", Read::DateTime, {}},
        {"bool -> datetime", true, Read::DateTime, {}},
        {"int 1 -> bool", 1, Read::Boolean, true},
        {"double 0 -> bool", 0.0, Read::Boolean, false},
        {"int 2 -> bool", 2, Read::Boolean, {}},
        {"text False -> bool", "False", Read::Boolean, false},
        {"text yes -> bool", "yes", Read::Boolean, {}},
        {"text -> bytes", "Ação", Read::Bytes, QByteArray("A\xC3\xA7\xC3\xA3o")},
        {"blob -> bytes", blob, Read::Bytes, blob},
        {"int -> bytes", 1, Read::Bytes, {}},
        {"null -> text", nullptr, Read::String, QString()},
        {"null -> int", nullptr, Read::Integer, 0},
        {"null -> bool", nullptr, Read::Boolean, false},
        {"null -> bytes", nullptr, Read::Bytes, QByteArray()},
    };
    // A QString() expected value is still a valid QVariant, so "null -> text" is compared against
    // an empty string rather than expected to throw.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        if (c.expected.isValid())
            EXPECT_EQ(read(c.value.view(), c.how), c.expected);
        else
            EXPECT_THROW(read(c.value.view(), c.how), DatasetError);
    }
}

TEST(Dataset, AppendConvertsToTheFieldTypeOrNamesTheField)
{
    Dataset ds("t");
    ds.addField("N", FieldType::Int32);
    ds.addField("S", FieldType::String);
    ds.open();
    // The whole double 2.0 is stored as a qint32 in N, and the int 15 is stored as the text "15"
    // in S.
    ds.appendRow({2.0, 15});
    EXPECT_TRUE(std::holds_alternative<qint32>(ds.cellData(0, 0)));
    EXPECT_EQ(std::get<QString>(ds.cellData(0, 1)), QStringLiteral("15"));
    // "abc" cannot become an Int32, so the error must quote the field name 'N', and the row is not
    // added, which leaves the count at 1.
    try {
        ds.appendRow({"abc", "x"});
        FAIL() << "no error";
    } catch (const DatasetError& e) {
        EXPECT_NE(std::string(e.what()).find("'N'"), std::string::npos) << e.what();
    }
    // One value is given for two fields.
    EXPECT_THROW(ds.appendRow({1}), DatasetError); // wrong value count
    EXPECT_EQ(ds.recordCount(), 1);
}

TEST(Dataset, StructureAndOpenState)
{
    Dataset ds("t");
    // Opening a table with no fields is refused, and field names must be unique ignoring case and
    // must not be empty.
    EXPECT_THROW(ds.open(), DatasetError); // no fields
    ds.addField("Cod", FieldType::Int32);
    EXPECT_THROW(ds.addField("COD", FieldType::String), DatasetError); // differs only in case
    EXPECT_THROW(ds.addField("", FieldType::String), DatasetError);
    EXPECT_THROW(ds.appendRow({1}), DatasetError); // closed
    EXPECT_THROW(ds.first(), DatasetError);
    EXPECT_TRUE(ds.eof());
    ds.open();
    EXPECT_THROW(ds.addField("X", FieldType::Int32), DatasetError); // open
    ds.appendRow({1});
    ds.appendRow({2});
    // close keeps the field definitions but drops the rows, while emptyRows below drops the rows
    // and leaves the table open.
    ds.close();
    EXPECT_EQ(ds.fieldCount(), 1);
    ds.open();
    EXPECT_EQ(ds.recordCount(), 0); // closing discarded the rows
    ds.appendRow({3});
    ds.emptyRows();
    EXPECT_TRUE(ds.isOpen());
    EXPECT_EQ(ds.recordCount(), 0);
}

TEST(Dataset, CursorLookupAndDirectAccess)
{
    Dataset ds = sampleTable();
    ds.first();
    qint64 sum = 0;
    int rows = 0;
    // The loop walks the rows with first and next until eof; the null row reads as 0, so the sum
    // is -2147483648 + 0 + 7 = -2147483641, which is why it is kept in a qint64.
    while (!ds.eof()) {
        sum += ds.field("COD_MAQUINA").asInteger();
        ++rows;
        ds.next();
    }
    EXPECT_EQ(rows, 3);
    EXPECT_EQ(sum, qint64(-2147483647 - 1) + 7);
    // After the loop the cursor stands past the last row, so reading a field throws.
    EXPECT_THROW(ds.field("NOME").asString(), DatasetError); // at eof

    // setRecNo is zero-based here: record 2 is the third row, whose OEE is -1e300.
    ds.setRecNo(2);
    EXPECT_EQ(ds.findField("oee")->asFloat(), -1e300); // case-insensitive
    EXPECT_FALSE(ds.findField("MISSING").has_value());
    EXPECT_EQ(ds.fieldIndex("MISSING"), -1);
    try {
        ds.fieldByName("MISSING");
        FAIL() << "no error";
    } catch (const DatasetError& e) {
        EXPECT_NE(std::string(e.what()).find("MISSING"), std::string::npos);
    }
    EXPECT_EQ(ds.firstField().name(), QStringLiteral("ATIVO"));
    EXPECT_TRUE(ds.cell(1, "NOME").isNull());
    EXPECT_EQ(ds.cell(0, 5).asString().left(8), QStringLiteral("Produção"));
    // Row 3 and column 7 are each one past the end of the 3 rows and 7 fields.
    EXPECT_THROW(ds.cell(3, 0), DatasetError);
    EXPECT_THROW(ds.cell(0, 7), DatasetError);
    EXPECT_THROW(ds.field(-1), DatasetError);
}

// --- binary table format ----------------------------------------------------------------------

TEST(TableFormat, RoundTripKeepsFieldsRowsAndNulls)
{
    Dataset original = sampleTable();
    // The copy is compared by name, field definitions and each cell's raw variant, so the cell
    // types must survive the round trip as well as the values.
    const Dataset copy = decodeTable(encodeTable(original));
    EXPECT_EQ(copy.name(), original.name());
    EXPECT_EQ(copy.fieldDefs(), original.fieldDefs());
    ASSERT_EQ(copy.recordCount(), original.recordCount());
    for (int r = 0; r < copy.recordCount(); ++r) {
        for (int c = 0; c < copy.fieldCount(); ++c)
            EXPECT_EQ(copy.cellData(r, c), original.cellData(r, c)) << r << "," << c;
    }
    EXPECT_TRUE(copy.isOpen());
}

// The worked example of docs/table-format.md, byte for byte.
TEST(TableFormat, DocumentedExample)
{
    // This is the fixed expected encoding of the two-row table built below.
    const QByteArray bytes = QByteArray::fromHex(
        "504e5442 0100 0000 01000000 4d 03000000"
        " 02000000 4944 02  04000000 4e4f4d45 06  03000000 4f4545 04"
        " 02000000"
        " 00 01000000 03000000 50c3b3 000000000000e03f"
        " 06 02000000");
    Dataset ds("M");
    ds.addField("ID", FieldType::Int32);
    ds.addField("NOME", FieldType::String);
    ds.addField("OEE", FieldType::Double);
    ds.open();
    ds.appendRow({1, QStringLiteral("Pó"), 0.5});
    ds.appendRow({2, nullptr, nullptr});
    // The hex forms are compared so that a mismatch prints readable bytes.
    EXPECT_EQ(encodeTable(ds).toHex(), bytes.toHex());
    const Dataset back = decodeTable(bytes);
    EXPECT_EQ(back.cell(0, "NOME").asString(), QStringLiteral("Pó"));
    EXPECT_TRUE(back.cell(1, "OEE").isNull());
}

TEST(TableFormat, EveryTruncationThrows)
{
    Dataset ds = sampleTable();
    const QByteArray bytes = encodeTable(ds);
    // Every proper prefix, from 0 bytes up to size - 1, must throw TableFormatError, so no partial
    // input is accepted as a complete table.
    for (qsizetype n = 0; n < bytes.size(); ++n)
        EXPECT_THROW(decodeTable(QByteArrayView(bytes.constData(), n)), TableFormatError) << n;
}

TEST(TableFormat, MalformedInputsThrow)
{
    auto hex = [](const char* h) { return QByteArray::fromHex(h); };
    const QByteArray head = hex("504e5442 0100 0000 00000000");           // magic, version, flags, ""
    const QByteArray oneInt = head + hex("01000000 01000000 41 02");       // field "A" int32
    struct Case {
        const char* what;
        QByteArray bytes;
        // Each case uses the default cell limit unless it sets a lower one.
        qint64 maxCells = tableformat::DefaultMaxCells;
    };
    const Case cases[] = {
        {"bad magic", hex("504e5443 0100 0000 00000000")},
        {"version 2", hex("504e5442 0200 0000 00000000")},
        {"flags set", hex("504e5442 0100 0100 00000000")},
        {"name longer than data", hex("504e5442 0100 0000 ffffffff 41")},
        {"no fields", head + hex("00000000 00000000")},
        {"field count beyond data", head + hex("ffffffff 01000000 41 02")},
        {"unknown type", head + hex("01000000 01000000 41 08 00000000")},
        {"type zero", head + hex("01000000 01000000 41 00 00000000")},
        {"empty field name", head + hex("01000000 00000000 02 00000000")},
        {"duplicate field", head + hex("02000000 01000000 41 02 01000000 61 02 00000000")},
        {"row count beyond data", oneInt + hex("ffffffff 00 01000000")},
        {"rows over the cell limit", oneInt + hex("03000000 01 01 01"), 2},
        {"unused null flag", oneInt + hex("01000000 02 07000000")},
        {"boolean 2", head + hex("01000000 01000000 41 01 01000000 00 02")},
        {"invalid UTF-8", head + hex("01000000 01000000 41 06 01000000 00 02000000 c328")},
        {"surrogate in UTF-8", head + hex("01000000 01000000 41 06 01000000 00 03000000 eda080")},
        {"overlong UTF-8", head + hex("01000000 01000000 41 06 01000000 00 02000000 c0af")},
        {"string longer than data", head + hex("01000000 01000000 41 06 01000000 00 ffffff7f 41")},
        {"trailing byte", oneInt + hex("01000000 00 07000000 00")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // The second argument of decodeTable is the cell limit.
        EXPECT_THROW(decodeTable(c.bytes, c.maxCells), TableFormatError);
    }
    // The same shapes within bounds are accepted.
    EXPECT_EQ(decodeTable(oneInt + hex("03000000 01 01 01"), 3).recordCount(), 3);
    // These bytes differ from the "unused null flag" case only in the flag byte, and from
    // "trailing byte" only by its missing last byte.
    EXPECT_EQ(decodeTable(oneInt + hex("01000000 00 07000000")).cell(0, 0).asInteger(), 7);
}

TEST(TableFormat, Utf8Validation)
{
    const struct {
        const char* hex;
        bool valid;
    } cases[] = {
        {"", true}, {"41", true}, {"c3a7", true}, {"e282ac", true}, {"f09f9880", true}, {"f48fbfbf", true},
        {"80", false}, {"c3", false}, {"e282", false}, {"f4908080", false}, {"e08080", false}, {"f5808080", false},
    };
    // The empty input is counted as valid UTF-8.
    for (const auto& c : cases)
        EXPECT_EQ(isValidUtf8(QByteArray::fromHex(c.hex)), c.valid) << c.hex;
}
