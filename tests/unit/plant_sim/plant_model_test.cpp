// The simulated plant: determinism, the working calendar and the invariants of its state.
#include "messaging/clock.h"
#include "services/plant-sim/plant_model.h"

#include <QDateTime>

#include <gtest/gtest.h>

#include <set>

using namespace panora;
using namespace panora::plantsim;

namespace {

// Parses a local ISO date-time and converts it to the model's day count, a fractional number of
// days. Multiplying by 1440 gives minutes.
double at(const char* isoLocal)
{
    return toDayCount(QDateTime::fromString(QString::fromLatin1(isoLocal), Qt::ISODate));
}

// Everything the model holds, as text, so that two states compare in one assertion.
QString digest(const PlantModel& model)
{
    // Times are written with 17 significant digits so that doubles round-trip. Equal digests then
    // mean equal values, not just equal rounded text.
    QString out = QString::number(model.now(), 'g', 17);
    for (const SimMachine& m : model.machines()) {
        out += QStringLiteral("|%1:%2:%3:%4:%5:%6:%7:%8:%9")
                   .arg(m.code)
                   .arg(int(m.state))
                   .arg(int(m.atividade))
                   .arg(m.restanteMin)
                   .arg(m.falhaSensorMin)
                   .arg(int(m.sensor))
                   .arg(m.sensorDesde, 0, 'g', 17)
                   .arg(int(m.process))
                   .arg(m.processoDesde, 0, 'g', 17);
        // Operators, queued tasks and period totals are appended in container order, so order
        // differences also show up as digest differences.
        for (int op : m.operadores)
            out += QStringLiteral(",op%1").arg(op);
        for (const SimTask& t : m.queue)
            out += QStringLiteral(",t%1/%2:%3:%4:%5").arg(t.codOs).arg(t.setupRestante).arg(t.producaoRestante, 0, 'g', 17)
                       .arg(t.inicioPrevisto, 0, 'g', 17).arg(t.terminoPrevisto, 0, 'g', 17);
        // Completed tasks are compared only by their count.
        out += QStringLiteral(",done%1").arg(m.concluidas.size());
        for (const TimeTotals& tt : m.totais)
            out += QStringLiteral(",T%1:%2:%3:%4:%5:%6").arg(tt.setupMin).arg(tt.producaoMin).arg(tt.esperaMin)
                       .arg(tt.paradaMin).arg(tt.planejadoMin).arg(tt.desempenhoSoma, 0, 'g', 17);
    }
    for (const SimEmployee& e : model.employees())
        out += QStringLiteral("|e%1:%2:%3:%4").arg(e.code).arg(e.nome, e.identificacao).arg(e.sector);
    return out;
}

} // namespace

// A model built straight at `later` must match one advanced there in steps. The same seed and
// scenario must reproduce the same digest. Changing either the seed or the scenario must change
// it.
TEST(PlantModel, StateIsAFunctionOfSeedScenarioAndTime)
{
    const double start = at("2024-06-10T08:00:00");  // a Monday
    const double later = at("2024-06-12T15:47:00");

    PlantModel direct(PlantScenario::standard(), 7, later);
    PlantModel again(PlantScenario::standard(), 7, later);
    EXPECT_EQ(digest(direct), digest(again));

    // Advanced in uneven steps, with times between minutes and a step back in time.
    PlantModel stepped(PlantScenario::standard(), 7, start);
    // The step to start + 0.2 comes after start + 0.37, so it moves backward in time. The final
    // digest still equals the direct one, so a backward step leaves no mark on the result.
    for (const double t : {start + 0.0001, start + 0.37, start + 0.2, start + 1.0, later - 0.5, later})
        stepped.advanceTo(t);
    EXPECT_EQ(digest(stepped), digest(direct));

    PlantModel otherSeed(PlantScenario::standard(), 8, later);
    EXPECT_NE(digest(otherSeed), digest(direct));
    EXPECT_NE(digest(PlantModel(PlantScenario::small(), 7, later)), digest(direct));
}

// The anchor is the earlier of the first of the month and the Monday of the current week.
// 2024-06-12 is a Wednesday: its Monday 06-10 is later than 06-01, so the anchor is 06-01. For
// 2024-05-02, the Monday 04-29 precedes 05-01.
TEST(PlantModel, StartsAtTheEarlierOfMonthAndWeekStart)
{
    struct Case {
        const char* now;
        const char* anchor;
    };
    // Each case pairs the current time with the expected anchor at midnight. The model's now()
    // must stay the given time.
    for (const Case& c : {Case{"2024-06-12T10:00:00", "2024-06-01T00:00:00"},   // month started first
                          Case{"2024-07-02T10:00:00", "2024-07-01T00:00:00"},   // Monday the 1st
                          Case{"2024-05-02T09:00:00", "2024-04-29T00:00:00"}}) { // week began in April
        PlantModel model(PlantScenario::small(), 1, at(c.now));
        EXPECT_DOUBLE_EQ(model.anchor(), at(c.anchor)) << c.now;
        EXPECT_DOUBLE_EQ(model.now(), at(c.now)) << c.now;
    }
}

// The cases imply a 06:00–22:00 working window. 30 minutes are spent before 22:00 on the Friday
// and 30 after 06:00 on the Saturday, giving 06:30. On weekdays the Saturday is skipped to Monday.
// From Saturday 21:00, 60 minutes run to 22:00, Sunday is skipped, and Monday 06:00 + 60 gives
// 07:00.
TEST(PlantModel, WorkingCalendar)
{
    // Same small scenario with Saturday work switched off; both models start on Monday 2024-06-03.
    PlantScenario noSaturday = PlantScenario::small();
    noSaturday.trabalhaSabado = false;
    const PlantModel withSaturday(PlantScenario::small(), 1, at("2024-06-03T00:00:00"));
    const PlantModel weekdays(noSaturday, 1, at("2024-06-03T00:00:00"));

    struct Case {
        const PlantModel* model;
        const char* from;
        double minutes;
        const char* expected;
    };
    // The last case adds 5 × 960 minutes from Monday 06:00. It must end at Friday 22:00, the close
    // of the window, not at the next working morning.
    const Case cases[] = {
        {&withSaturday, "2024-06-05T10:00:00", 30, "2024-06-05T10:30:00"},
        {&withSaturday, "2024-06-05T03:00:00", 0, "2024-06-05T06:00:00"},   // snaps into the window
        {&withSaturday, "2024-06-07T21:30:00", 60, "2024-06-08T06:30:00"},  // Friday night to Saturday
        {&weekdays, "2024-06-07T21:30:00", 60, "2024-06-10T06:30:00"},      // ... or to Monday
        {&withSaturday, "2024-06-08T21:00:00", 120, "2024-06-10T07:00:00"}, // Sunday is off
        {&weekdays, "2024-06-03T06:00:00", 5 * 16 * 60, "2024-06-07T22:00:00"},
    };
    for (const Case& c : cases) {
        const double got = c.model->addWorkingMinutes(at(c.from), c.minutes);
        EXPECT_NEAR(got, at(c.expected), 1e-9) << c.from << " + " << c.minutes << " -> "
                                               << fromDayCount(got).toString(Qt::ISODate).toStdString();
    }
    // Minute index = day count × 1440. Adding 0.5 before truncating rounds to the nearest minute,
    // so floating error just below a whole minute can't shift it back.
    const qint64 sunday = qint64(at("2024-06-09T10:00:00") * 1440 + 0.5);
    const qint64 saturday = qint64(at("2024-06-08T10:00:00") * 1440 + 0.5);
    EXPECT_FALSE(withSaturday.isWorkingMinute(sunday));
    EXPECT_TRUE(withSaturday.isWorkingMinute(saturday));
    EXPECT_FALSE(weekdays.isWorkingMinute(saturday));
}

// Invariants that hold at any time, for several seeds and both scenarios.
TEST(PlantModel, StateStaysConsistent)
{
    for (const auto& scenario : {PlantScenario::standard(), PlantScenario::small()}) {
        for (const std::uint64_t seed : {1ull, 2ull, 99ull}) {
            const std::string where = scenario.nome.toStdString() + " seed " + std::to_string(seed);
            // Each scenario and seed pair starts at Wednesday midnight and is sampled until Sunday
            // midnight.
            PlantModel model(scenario, seed, at("2024-06-05T00:00:00"));
            int producingSeen = 0;
            // Every 97 minutes over four days: inside and outside the window, across midnight.
            for (double t = at("2024-06-05T00:00:00"); t < at("2024-06-09T00:00:00"); t += 97.0 / 1440) {
                model.advanceTo(t);
                // Working status is checked for the minute just before now. The 1e-6 keeps now ×
                // 1440 from flooring one minute low when it lands a hair under a whole number. The
                // off-window checks apply only when that minute was not working.
                const bool working = model.isWorkingMinute(qint64(std::floor(model.now() * 1440 + 1e-6)) - 1);
                std::set<int> codes;
                for (const SimMachine& m : model.machines()) {
                    // Machine codes must be unique across the model.
                    ASSERT_TRUE(codes.insert(m.code).second) << where;
                    EXPECT_LE(int(m.queue.size()), scenario.maxQueue) << where;
                    // Process status and activity must agree both ways: spTrabalhando exactly when
                    // Producing, and spSetup exactly when Setup.
                    EXPECT_EQ(m.process == EStatusProcesso::spTrabalhando, m.atividade == Activity::Producing) << where;
                    EXPECT_EQ(m.process == EStatusProcesso::spSetup, m.atividade == Activity::Setup) << where;
                    // A sensor error may only appear on a sensorized machine.
                    EXPECT_TRUE(m.sensor != EStatusSensor::ssErro || m.sensorizada) << where;
                    if (!working) {
                        EXPECT_EQ(m.atividade, Activity::Idle) << where;
                        EXPECT_TRUE(m.operadores.empty()) << where;
                    }
                    // Every assigned operator must be a known employee of the machine's own
                    // sector.
                    for (int op : m.operadores) {
                        const SimEmployee* e = model.employee(op);
                        ASSERT_NE(e, nullptr) << where;
                        EXPECT_EQ(e->sector, m.sector) << where;
                    }
                    EXPECT_LE(m.sensorDesde, model.now()) << where;
                    EXPECT_LE(m.processoDesde, model.now()) << where;
                    for (const SimTask& task : m.queue)
                        EXPECT_LE(task.inicioPrevisto, task.terminoPrevisto) << where;
                    for (const TimeTotals& tt : m.totais) {
                        // The four time buckets must add up to the planned minutes of the same
                        // period. The OEE stays within 0 to 100.
                        EXPECT_DOUBLE_EQ(tt.setupMin + tt.producaoMin + tt.esperaMin + tt.paradaMin, tt.planejadoMin)
                            << where;
                        EXPECT_GE(tt.oee(), 0.0) << where;
                        EXPECT_LE(tt.oee(), 100.0) << where;
                    }
                    // A day fits in its week.
                    EXPECT_LE(m.totais[int(Period::Day)].planejadoMin, m.totais[int(Period::Week)].planejadoMin);
                    producingSeen += m.atividade == Activity::Producing;
                }
            }
            // Checked after the whole run: at least one sample saw production. The plant's week
            // totals have setup, production and some stop or wait time.
            EXPECT_GT(producingSeen, 0) << where;
            const TimeTotals week = model.plantTotals(Period::Week);
            EXPECT_GT(week.producaoMin, 0) << where;
            EXPECT_GT(week.setupMin, 0) << where;
            EXPECT_GT(week.paradaMin + week.esperaMin, 0) << where;
        }
    }
}

TEST(PlantModel, PeriodTotalsRestartAtTheirBoundaries)
{
    // Saturday 23:00 is past the window's close, so the day's full 960 minutes are already
    // planned. The week counts six such days and the month 25.
    PlantModel model(PlantScenario::small(), 5, at("2024-06-29T23:00:00")); // Saturday, end of June
    const double windowMin = 16 * 60;
    // Reads the first machine's planned minutes for a period.
    const auto planned = [&](Period p) { return model.machines().front().totais[int(p)].planejadoMin; };
    EXPECT_DOUBLE_EQ(planned(Period::Day), windowMin);
    EXPECT_DOUBLE_EQ(planned(Period::Week), 6 * windowMin);  // Monday to Saturday
    EXPECT_DOUBLE_EQ(planned(Period::Month), 25 * windowMin); // Sundays off: 30 - 5

    // At 07:00 on Monday 1 July, only 06:00–07:00 is planned. All three periods have restarted, so
    // each shows 60 minutes. 1 July 2024 falls in ISO week 27 of 2024.
    model.advanceTo(at("2024-07-01T07:00:00")); // Monday the 1st: new day, week and month
    for (const Period p : {Period::Day, Period::Week, Period::Month})
        EXPECT_DOUBLE_EQ(planned(p), 60) << int(p);
    EXPECT_EQ(model.isoWeek(), 27);
    EXPECT_EQ(model.isoWeekYear(), 2024);
}
