/*
 * Converts a HealthReport to a one-row Dataset and back. The writer adds fixed fields, then one
 * age column per DataKind in kKinds order, and appends a single row. The reader looks each field
 * up by name in row 0, so column order does not matter when reading. Optional numbers travel as
 * null cells, and any DatasetError while reading is rethrown as HealthReportError.
 */
#include "messaging/health_report.h"

namespace panora {

namespace {

const QString kVersion = QStringLiteral("VERSION");
const QString kUptime = QStringLiteral("UPTIME_S");
const QString kConnectionUptime = QStringLiteral("CONNECTION_UPTIME_S");
const QString kReconnects = QStringLiteral("RECONNECTS");
const QString kScreen = QStringLiteral("SCREEN");
const QString kRotation = QStringLiteral("ROTATION");
const QString kResident = QStringLiteral("RESIDENT_BYTES");

// Both functions walk this array, so it sets the order of the age columns and which kinds are
// reported.
constexpr std::array<DataKind, kDataKindCount> kKinds{
    DataKind::Machines, DataKind::Statuses, DataKind::Indicators, DataKind::FloorPlan, DataKind::Facts};

Value optionalValue(const std::optional<qint64>& v)
{
    // An absent value becomes a null Value and so a null cell.
    return v ? Value(*v) : Value();
}

std::optional<qint64> optionalInt64(const CellRef& cell)
{
    // asInt64 reads null as 0, so the null check is what keeps "absent" apart from zero.
    if (cell.isNull())
        return std::nullopt;
    return cell.asInt64();
}

} // namespace

// A kind outside the enum gets an empty name.
QString dataKindName(DataKind kind)
{
    switch (kind) {
    case DataKind::Machines:
        return QStringLiteral("machines");
    case DataKind::Statuses:
        return QStringLiteral("statuses");
    case DataKind::Indicators:
        return QStringLiteral("indicators");
    case DataKind::FloorPlan:
        return QStringLiteral("floor_plan");
    case DataKind::Facts:
        return QStringLiteral("facts");
    }
    return QString();
}

QString dataAgeField(DataKind kind)
{
    // Builds the column name, e.g. FloorPlan gives "AGE_FLOOR_PLAN_S".
    return QStringLiteral("AGE_") + dataKindName(kind).toUpper() + QStringLiteral("_S");
}

Dataset healthReportTable(const HealthReport& report)
{
    Dataset table(QStringLiteral("saude"));
    table.addField(kVersion, FieldType::String);
    table.addField(kUptime, FieldType::Int64);
    table.addField(kConnectionUptime, FieldType::Int64);
    table.addField(kReconnects, FieldType::Int32);
    table.addField(kScreen, FieldType::String);
    table.addField(kRotation, FieldType::String);
    table.addField(kResident, FieldType::Int64);
    for (const DataKind kind : kKinds)
        table.addField(dataAgeField(kind), FieldType::Int64);
    table.open();

    // appendRow matches values by position, so this order must follow the addField calls above.
    std::vector<Value> row{report.version,
                           Value(report.uptimeSeconds),
                           optionalValue(report.connectionUptimeSeconds),
                           Value(report.reconnects),
                           report.screen,
                           report.rotation,
                           optionalValue(report.residentBytes)};
    for (const DataKind kind : kKinds)
        row.push_back(optionalValue(report.dataAge(kind)));
    table.appendRow(row);
    table.first();
    return table;
}

HealthReport readHealthReport(const Dataset& table)
{
    // recordCount() is 0 on a closed table, so a closed table is refused too. Only row 0 is read
    // and further rows are ignored.
    if (table.recordCount() < 1)
        throw HealthReportError("the health report has no row");
    try {
        HealthReport report;
        report.version = table.cell(0, kVersion).asString();
        report.uptimeSeconds = table.cell(0, kUptime).asInt64();
        report.connectionUptimeSeconds = optionalInt64(table.cell(0, kConnectionUptime));
        report.reconnects = table.cell(0, kReconnects).asInteger();
        report.screen = table.cell(0, kScreen).asString();
        report.rotation = table.cell(0, kRotation).asString();
        report.residentBytes = optionalInt64(table.cell(0, kResident));
        for (const DataKind kind : kKinds)
            report.dataAgeSeconds[std::size_t(kind)] = optionalInt64(table.cell(0, dataAgeField(kind)));
        return report;
    } catch (const DatasetError& e) {
        // The dataset message is kept, so a missing field or failed conversion is named in the
        // error.
        throw HealthReportError("not a health report: " + std::string(e.what()));
    }
}

} // namespace panora
