/*
 * Builds the two datasets the terminal reads from a PlantModel. Each function declares its fields,
 * opens the table, appends rows made from the model's plant totals for a period, and moves back to
 * the first row before returning the table by value. The helpers below turn minute totals into
 * hours and keep every double to two decimals.
 */
#include "services/plant-sim/plant_tables.h"

#include <cmath>

namespace panora::plantsim {

namespace {

// Rounds half away from zero at the second decimal, as std::round does: 2.125 becomes 212.5, then
// 213, then 2.13.
double twoDecimals(double value)
{
    return std::round(value * 100.0) / 100.0;
}

// Minutes to hours, rounded: 95 minutes gives 1.5833… and then 1.58.
double hours(double minutes)
{
    return twoDecimals(minutes / 60.0);
}

} // namespace

Dataset indicatorTable(const PlantModel& model)
{
    Dataset table(QStringLiteral("TKPI"));
    table.addField(QStringLiteral("SEMANA"), FieldType::Int32);
    table.addField(QStringLiteral("ANO"), FieldType::String);
    table.addField(QStringLiteral("TOTAL_HRS_SETUP"), FieldType::Double);
    table.addField(QStringLiteral("TOTAL_HRS_PRODUCAO"), FieldType::Double);
    table.addField(QStringLiteral("TOTAL_HRS_TEMPO_ESPERA"), FieldType::Double);
    table.addField(QStringLiteral("TOTAL_HRS_MOTIVO_PARADA"), FieldType::Double);
    // Every field is declared before open(), and the values of each appended row follow the field
    // order above.
    table.open();
    const TimeTotals week = model.plantTotals(Period::Week);
    // ANO is a string column, so the ISO week-year is passed as text. Around new year the ISO
    // week-year can differ from the calendar year of today's date.
    table.appendRow({qint32(model.isoWeek()), QString::number(model.isoWeekYear()), hours(week.setupMin),
                     hours(week.producaoMin), hours(week.esperaMin), hours(week.paradaMin)});
    // Leaves the table on its only row before it is handed back.
    table.first();
    return table;
}

Dataset oeeChartTable(const PlantModel& model)
{
    Dataset table(QStringLiteral("GRAFICO"));
    table.addField(QStringLiteral("TIPO"), FieldType::String);
    table.addField(QStringLiteral("TITULO"), FieldType::String);
    table.addField(QStringLiteral("DISPONIBILIDADE"), FieldType::Double);
    table.addField(QStringLiteral("PERFORMANCE"), FieldType::Double);
    table.addField(QStringLiteral("QUALIDADE"), FieldType::Double);
    table.addField(QStringLiteral("OEE"), FieldType::Double);
    table.open();
    const QDate today = model.today();
    // Two-digit calendar year, zero-padded: a year ending in 5 gives "05".
    const QString yy = QStringLiteral("%1").arg(today.year() % 100, 2, 10, QLatin1Char('0'));
    // The SEM title uses the ISO week-year rather than today's year, so the week number and year
    // agree when ISO week 1 begins in December.
    const QString weekYy = QStringLiteral("%1").arg(model.isoWeekYear() % 100, 2, 10, QLatin1Char('0'));
    const struct {
        const char* tipo;
        QString titulo;
        Period period;
    } rows[] = {
        {"MES", QStringLiteral("%1/%2").arg(today.month(), 2, 10, QLatin1Char('0')).arg(yy), Period::Month},
        {"SEM", QStringLiteral("%1/%2").arg(model.isoWeek(), 2, 10, QLatin1Char('0')).arg(weekYy), Period::Week},
        {"DIA", today.toString(QStringLiteral("dd/MM/yy")), Period::Day},
    };
    // One row per period in the fixed order MES, SEM, DIA. Each row reads the plant totals for its
    // own period and rounds the four percentages.
    for (const auto& row : rows) {
        const TimeTotals t = model.plantTotals(row.period);
        table.appendRow({row.tipo, row.titulo, twoDecimals(t.disponibilidade()), twoDecimals(t.performance()),
                         twoDecimals(t.qualidadePct()), twoDecimals(t.oee())});
    }
    table.first();
    return table;
}

} // namespace panora::plantsim
