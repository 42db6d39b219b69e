// The health report's table: written by the terminal, read back by panora-msg, through the
// transport text; tables that are no health report are refused with a clear error.
#include "messaging/health_report.h"
#include "messaging/transport.h"

#include <gtest/gtest.h>

#include <functional>

namespace panora {
namespace {

// Every field is set, and dataAgeSeconds mixes nullopt with 0, so a round trip has to keep absent
// values apart from zero.
HealthReport sample()
{
    HealthReport r;
    r.version = QStringLiteral("0.5.5.8");
    r.uptimeSeconds = 90061;
    r.connectionUptimeSeconds = 3600;
    r.reconnects = 2;
    r.screen = QStringLiteral("programacao");
    r.rotation = QStringLiteral("running");
    r.residentBytes = 123LL << 20;
    r.dataAgeSeconds = {12, std::nullopt, 0, std::nullopt, 7200};
    return r;
}

// Takes the path a receiver sees: the report is written into a table, turned into transport text,
// parsed back into a fresh Dataset and then read as a report again.
HealthReport throughTransport(const HealthReport& r)
{
    Dataset written = healthReportTable(r);
    Dataset read;
    TZOQFDTransport::ConvertFromString(read, TZOQFDTransport::ConvertToString(written));
    return readHealthReport(read);
}

TEST(HealthReport, RoundTripKeepsNullsApartFromZero)
{
    const HealthReport full = sample();
    EXPECT_EQ(throughTransport(full), full);

    HealthReport empty; // never connected, memory unknown, no data yet
    EXPECT_EQ(throughTransport(empty), empty);
    // dataAgeField gives the column name for a DataKind.
    EXPECT_EQ(dataAgeField(DataKind::FloorPlan), u"AGE_FLOOR_PLAN_S");
}

TEST(HealthReport, TablesThatAreNoReportAreRefused)
{
    const struct {
        const char* name;
        std::function<Dataset()> make;
        const char* error;
    } cases[] = {
        {"no row",
         [] {
             // This is a valid report table whose rows have been removed while it stays open.
             Dataset t = healthReportTable(sample());
             t.emptyRows();
             return t;
         },
         "no row"},
        {"a field missing",
         [] {
             // The table has only VERSION, and the error text must name UPTIME_S.
             Dataset t(QStringLiteral("saude"));
             t.addField(QStringLiteral("VERSION"), FieldType::String);
             t.open();
             t.appendRow({Value("1")});
             return t;
         },
         "UPTIME_S"},
        {"a figure that is text",
         [] {
             const Dataset good = healthReportTable(sample());
             Dataset t(QStringLiteral("saude"));
             for (const FieldDef& f : good.fieldDefs())
                 t.addField(f.name, f.name == u"UPTIME_S" ? FieldType::String : f.type);
             t.open();
             std::vector<Value> row;
             for (int i = 0; i < good.fieldCount(); ++i)
                 row.push_back(good.fieldDefs()[std::size_t(i)].name == u"UPTIME_S" ? Value("long")
                                                                                    : Value());
             t.appendRow(row);
             return t;
         },
         "not a health report"},
    };
    // Each table must raise a HealthReportError whose message contains the expected fragment; a
    // table that is accepted is reported as a failure and the loop goes on to the next case.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const Dataset t = c.make();
        try {
            readHealthReport(t);
            ADD_FAILURE() << "accepted";
        } catch (const HealthReportError& e) {
            EXPECT_NE(std::string(e.what()).find(c.error), std::string::npos) << e.what();
        }
    }
}

} // namespace
} // namespace panora
