/*
 * Runs a deterministic minute-by-minute simulation of a plant's machines from a scenario and a
 * seed. The constructor builds sectors, machines with codes sector*100+n, employees and initial
 * task queues, each machine with its own random stream. It then simulates from an anchor minute up
 * to the start time. advanceTo calls step once per minute: on a new day it resets period totals,
 * trims history and replans; at shift open it assigns crews; each machine runs its own state
 * machine and adds one minute to its day, week and month totals. The derived views read queues and
 * totals to judge delay, bottlenecks and OEE.
 */
#include "services/plant-sim/plant_model.h"

#include "messaging/clock.h"

#include <QDate>

#include <algorithm>
#include <cmath>
#include <stdexcept>

namespace panora::plantsim {

namespace {

constexpr qint64 kMinutesPerDay = 1440;

// Late by more than this many minutes: risk; by more than the second: critical.
constexpr double kRiscoMin = 30;
constexpr double kCriticoMin = 120;

// Rounds toward negative infinity, unlike C++ division: floorDiv(-1, 1440) is -1, where -1 / 1440
// gives 0.
qint64 floorDiv(qint64 a, qint64 b)
{
    qint64 q = a / b;
    if ((a % b != 0) && ((a < 0) != (b < 0)))
        --q;
    return q;
}

QDate dateOf(qint64 day)
{
    return splitDayCount(double(day))->date;
}

qint64 dayOf(const QDate& date)
{
    return qint64(toDayCount(date, 0));
}

// For example, a day count meant to be exactly minute 600 can multiply out to 599.9999999; without
// the tolerance the floor would give 599.
qint64 toMinute(double dayCount)
{
    // A hair of tolerance so that a time written as a day count lands on its own minute.
    return qint64(std::floor(dayCount * double(kMinutesPerDay) + 1e-6));
}

const char16_t* const kProdutos[] = {
    u"Eixo de transmissão", u"Flange DN100", u"Suporte do motor", u"Carcaça do redutor", u"Tampa de inspeção",
    u"Engrenagem helicoidal", u"Chapa de base", u"Mancal bipartido", u"Bucha de bronze", u"Quadro estrutural",
    u"Polia ranhurada", u"Cubo da roda",
};

const char16_t* const kNames[] = {
    u"Ana", u"Bruno", u"Carla", u"Diego", u"Eduarda", u"Fábio", u"Gabriela", u"Heitor", u"Isabela", u"João",
    u"Karina", u"Lucas", u"Mariana", u"Nelson", u"Otávio", u"Patrícia", u"Rafael", u"Sabrina", u"Thiago", u"Vânia",
};

const char16_t* const kSobrenomes[] = {
    u"Silva", u"Souza", u"Oliveira", u"Pereira", u"Costa", u"Almeida", u"Ferreira", u"Rodrigues", u"Gomes",
    u"Martins", u"Araújo", u"Ribeiro", u"Carvalho", u"Lima",
};

// Picks an item uniformly, since range is inclusive at both ends.
template <typename T, std::size_t N>
const T& pick(SimRandom& rng, const T (&items)[N])
{
    return items[rng.range(0, int(N) - 1)];
}

// Idle, waiting and stopped all report as stopped; only setup, producing and maintenance have
// their own process status.
EStatusProcesso processOf(Activity a)
{
    switch (a) {
    case Activity::Setup: return EStatusProcesso::spSetup;
    case Activity::Producing: return EStatusProcesso::spTrabalhando;
    case Activity::Maintenance: return EStatusProcesso::spManutencao;
    case Activity::Idle:
    case Activity::Waiting:
    case Activity::Stopped: break;
    }
    return EStatusProcesso::spParado;
}

// The thresholds are strict: exactly 30 minutes late is still Normal, and exactly 120 is Risco.
ETarefaRitimo paceOfDelay(double lateMin)
{
    if (lateMin > kCriticoMin)
        return ETarefaRitimo::Critico;
    if (lateMin > kRiscoMin)
        return ETarefaRitimo::Risco;
    return ETarefaRitimo::Normal;
}

// A zero or negative whole gives 0 instead of dividing by zero, which is the case for a machine
// that has not yet counted any minute.
double pct(double part, double whole)
{
    return whole > 0 ? 100.0 * part / whole : 0.0;
}

} // namespace

// --- SimRandom -------------------------------------------------------------------------------

std::uint64_t SimRandom::next()
{
    // The state advances by a fixed odd constant on each call, and the output is scrambled by
    // xor-shifts and multiplies, so equal seeds give equal sequences.
    std::uint64_t z = (m_state += 0x9E3779B97F4A7C15ull);
    z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
    z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
    return z ^ (z >> 31);
}

double SimRandom::uniform()
{
    // The top 53 bits scaled by 2^-53 give a value in [0, 1) that fills a double's mantissa
    // exactly.
    return double(next() >> 11) * (1.0 / 9007199254740992.0);
}

int SimRandom::range(int low, int high)
{
    if (high <= low)
        return low;
    // The span is computed in 64 bits, so range(INT_MIN, INT_MAX) does not overflow. Both ends are
    // included, and high <= low returns low.
    const std::uint64_t span = std::uint64_t(std::int64_t(high) - std::int64_t(low)) + 1;
    return int(std::int64_t(low) + std::int64_t(next() % span));
}

double SimRandom::range(double low, double high)
{
    return low + (high - low) * uniform();
}

bool SimRandom::chance(double probability)
{
    return uniform() < probability;
}

double SimRandom::exponential(double mean)
{
    // Inverse-transform sampling: uniform() is below 1, so log1p(-u) is finite and the result is
    // non-negative with the given mean.
    return -mean * std::log1p(-uniform());
}

std::uint64_t SimRandom::mix(std::uint64_t a, std::uint64_t b)
{
    // Spreads `b` over the bits before combining it with `a`, then discards one output, so nearby
    // values such as consecutive machine codes or days give unrelated streams.
    SimRandom r(a ^ ((b * 0x9E3779B97F4A7C15ull) << 17 | (b * 0x9E3779B97F4A7C15ull) >> 47));
    r.next();
    return r.next();
}

// --- Scenarios -------------------------------------------------------------------------------

PlantScenario PlantScenario::standard()
{
    // Three sectors with 5, 4 and 4 machines and 26 employees; the other settings keep their
    // defaults.
    PlantScenario s;
    s.nome = QStringLiteral("standard");
    s.employees = 26;
    s.sectors = {
        {1, QStringLiteral("Usinagem"),
         {{QStringLiteral("Torno CNC 01"), 1, QStringLiteral("Torneamento"), true},
          {QStringLiteral("Torno CNC 02"), 1, QStringLiteral("Torneamento"), true},
          {QStringLiteral("Centro de Usinagem 01"), 2, QStringLiteral("Fresamento"), true},
          {QStringLiteral("Centro de Usinagem 02"), 2, QStringLiteral("Fresamento"), true},
          {QStringLiteral("Retífica 01"), 3, QStringLiteral("Retífica"), false}}},
        {2, QStringLiteral("Caldeiraria"),
         {{QStringLiteral("Corte Laser 01"), 4, QStringLiteral("Corte"), true},
          {QStringLiteral("Dobradeira 01"), 5, QStringLiteral("Dobra"), true},
          {QStringLiteral("Robô de Solda 01"), 6, QStringLiteral("Solda"), true},
          {QStringLiteral("Solda Manual 01"), 6, QStringLiteral("Solda"), false}}},
        {3, QStringLiteral("Montagem e Pintura"),
         {{QStringLiteral("Cabine de Pintura 01"), 7, QStringLiteral("Pintura"), true},
          {QStringLiteral("Estufa 01"), 7, QStringLiteral("Pintura"), true},
          {QStringLiteral("Linha de Montagem 01"), 8, QStringLiteral("Montagem"), true},
          {QStringLiteral("Bancada de Inspeção"), 9, QStringLiteral("Inspeção"), false}}},
    };
    return s;
}

PlantScenario PlantScenario::small()
{
    PlantScenario s;
    s.nome = QStringLiteral("small");
    s.employees = 4;
    s.sectors = {
        {1, QStringLiteral("Usinagem"),
         {{QStringLiteral("Torno CNC 01"), 1, QStringLiteral("Torneamento"), true},
          {QStringLiteral("Centro de Usinagem 01"), 2, QStringLiteral("Fresamento"), true},
          {QStringLiteral("Retífica 01"), 3, QStringLiteral("Retífica"), false}}},
    };
    return s;
}

PlantScenario PlantScenario::generated(int machines)
{
    // The upper bound is kMaxMachines; the message assumes it is 2000.
    if (machines < 1 || machines > kMaxMachines)
        throw std::invalid_argument("number of machines out of 1..2000");
    static const struct {
        const char* nome;
        int tipo;
        const char* servico;
    } kTipos[] = {{"Torno CNC", 1, "Torneamento"},     {"Centro de Usinagem", 2, "Fresamento"},
                  {"Retífica", 3, "Retífica"},         {"Corte Laser", 4, "Corte"},
                  {"Dobradeira", 5, "Dobra"},          {"Robô de Solda", 6, "Solda"},
                  {"Cabine de Pintura", 7, "Pintura"}, {"Linha de Montagem", 8, "Montagem"}};
    // Starting from standard keeps its shift, rates and queue settings; only the sectors, name and
    // employee count are replaced.
    PlantScenario s = standard();
    s.nome = QStringLiteral("generated");
    s.sectors.clear();
    // 1.5 employees per machine, at least 4: 10 machines give 15 employees and 2 give 4.
    s.employees = std::max(4, machines * 3 / 2);
    // 99 per sector keeps the machine number within a sector below 100, as the constructor
    // requires. For example, 250 machines make sectors 1, 2 and 3 with 99, 99 and 52 machines.
    constexpr int kPorSetor = 99;
    for (int i = 0; i < machines; ++i) {
        if (i % kPorSetor == 0)
            s.sectors.push_back({i / kPorSetor + 1, QStringLiteral("Setor %1").arg(i / kPorSetor + 1), {}});
        const auto& tipo = kTipos[i % 8];
        ScenarioMachine m;
        m.nome = QStringLiteral("%1 %2").arg(QString::fromUtf8(tipo.nome)).arg(i + 1, 2, 10, QLatin1Char('0'));
        m.tipoServico = tipo.tipo;
        m.tipoServicoNome = QString::fromUtf8(tipo.servico);
        // Every seventh machine from the fifth on (i = 4, 11, 18, ...) has no sensor.
        m.sensorizada = i % 7 != 4;
        // Machines 10, 35, 60, ... (i = 9 + 25k) run simultaneous work and so ask for three
        // operators.
        m.simultanea = i >= 9 && (i - 9) % 25 == 0;
        s.sectors.back().maquinas.push_back(std::move(m));
    }
    return s;
}

std::optional<PlantScenario> PlantScenario::byName(const QString& name)
{
    // Only the two fixed scenarios can be chosen by name; generated ones need the machine count.
    if (name == QLatin1String("standard"))
        return standard();
    if (name == QLatin1String("small"))
        return small();
    return std::nullopt;
}

QStringList PlantScenario::names()
{
    return {QStringLiteral("standard"), QStringLiteral("small")};
}

// --- Totals ----------------------------------------------------------------------------------

void TimeTotals::add(const TimeTotals& o)
{
    setupMin += o.setupMin;
    producaoMin += o.producaoMin;
    esperaMin += o.esperaMin;
    paradaMin += o.paradaMin;
    planejadoMin += o.planejadoMin;
    desempenhoSoma += o.desempenhoSoma;
    qualidadeSoma += o.qualidadeSoma;
}

double TimeTotals::disponibilidade() const
{
    return pct(producaoMin, planejadoMin);
}

double TimeTotals::performance() const
{
    return pct(desempenhoSoma, producaoMin);
}

double TimeTotals::qualidadePct() const
{
    return pct(qualidadeSoma, producaoMin);
}

double TimeTotals::oee() const
{
    // Each factor is a percentage, so dividing by 10000 keeps the result a percentage: 80% x 90% x
    // 95% / 10000 = 68.4.
    return disponibilidade() * performance() * qualidadePct() / 10000.0;
}

// --- Machine ---------------------------------------------------------------------------------

const SimTask* SimMachine::currentTask() const
{
    // A queued task counts as current only once inicioReal is set, which happens in stepMachine
    // when the machine starts it.
    return !queue.empty() && queue.front().inicioReal > 0 ? &queue.front() : nullptr;
}

double SimMachine::hourQueue() const
{
    double min = 0;
    for (const SimTask& t : queue)
        min += t.setupRestante + std::max(0.0, t.producaoRestante) / t.desempenho;
    return min / 60.0;
}

QString activityName(Activity activity)
{
    switch (activity) {
    case Activity::Idle: return QStringLiteral("idle");
    case Activity::Waiting: return QStringLiteral("waiting");
    case Activity::Setup: return QStringLiteral("setup");
    case Activity::Producing: return QStringLiteral("producing");
    case Activity::Stopped: return QStringLiteral("stopped");
    case Activity::Maintenance: return QStringLiteral("maintenance");
    }
    return {};
}

// --- Model -----------------------------------------------------------------------------------

PlantModel::PlantModel(PlantScenario scenario, std::uint64_t seed, double startDayCount)
    : m_scenario(std::move(scenario))
    , m_seed(seed)
{
    // The employee loop below divides by the sector count, so at least one sector is needed.
    if (m_scenario.sectors.empty())
        throw std::invalid_argument("plant scenario without sectors");
    if (m_scenario.turnoInicioMin < 0 || m_scenario.turnoFimMin > kMinutesPerDay
        || m_scenario.turnoInicioMin >= m_scenario.turnoFimMin)
        throw std::invalid_argument("plant scenario with an empty working window");
    if (!std::isfinite(startDayCount) || startDayCount < 1 || startDayCount > 2'000'000)
        throw std::invalid_argument("plant start time out of range");

    // The start is reduced to a whole day through its minute, using the same rounding as the
    // simulation clock.
    const qint64 startDay = floorDiv(toMinute(startDayCount), kMinutesPerDay);
    const QDate start = dateOf(startDay);
    const qint64 monthStart = dayOf(QDate(start.year(), start.month(), 1));
    const qint64 weekStart = startDay - (start.dayOfWeek() - 1);
    // The anchor is the earlier of the first of the month and the Monday of the start week.
    // Simulating from there fills the week and month totals before the start time is reached.
    m_anchorMinute = std::min(monthStart, weekStart) * kMinutesPerDay;
    m_minute = m_anchorMinute;
    // The first work-order number depends only on the seed and falls in 1000..9999.
    m_nextOs = 1000 + int(SimRandom::mix(seed, 0x05) % 9000);

    for (const ScenarioSector& s : m_scenario.sectors) {
        // Machine codes are the sector code times 100 plus the machine's place in it.
        if (s.maquinas.size() > 99 || s.code < 1 || s.code > 20'000'000)
            throw std::invalid_argument("plant scenario sector out of range");
        m_sectors.push_back({s.code, s.descricao});
        int index = 0;
        for (const ScenarioMachine& sm : s.maquinas) {
            SimMachine m;
            m.code = s.code * 100 + ++index;
            m.nome = sm.nome;
            m.sector = s.code;
            m.tipoServico = sm.tipoServico;
            m.tipoServicoNome = sm.tipoServicoNome;
            m.sensorizada = sm.sensorizada;
            m.simultanea = sm.simultanea;
            m.sensorDesde = m.processoDesde = anchor();
            // Each machine's stream is seeded from its code, so its behaviour does not depend on
            // how many machines come before it. m_random stays index-aligned with m_machines.
            SimRandom rng(SimRandom::mix(seed, std::uint64_t(m.code)));
            m.carga = rng.range(m_scenario.cargaMin, m_scenario.cargaMax);
            m_machines.push_back(std::move(m));
            m_random.push_back(rng);
        }
    }

    SimRandom people(SimRandom::mix(seed, 0xE1));
    for (int i = 0; i < m_scenario.employees; ++i) {
        SimEmployee e;
        e.code = i + 1;
        e.nome = QString::fromUtf16(pick(people, kNames)) + QLatin1Char(' ') + QString::fromUtf16(pick(people, kSobrenomes));
        // For example, code 7 with a draw of 42 gives 4207, padded to "04207".
        e.identificacao = QStringLiteral("%1").arg(e.code + 100 * people.range(1, 99), 5, 10, QLatin1Char('0'));
        // Employees are dealt round-robin to the sectors in scenario order.
        e.sector = m_sectors[std::size_t(i) % m_sectors.size()].code;
        m_employees.push_back(std::move(e));
    }

    for (std::size_t i = 0; i < m_machines.size(); ++i)
        for (int k = 0; k < m_scenario.initialQueue; ++k)
            m_machines[i].queue.push_back(newTask(m_machines[i], m_random[i], anchor()));

    // Running up to the start time here means the model is already warm when first read.
    advanceTo(startDayCount);
}

// Linear search; the pointer refers into the model's own storage, and null means no such code.
const SimMachine* PlantModel::machine(int code) const
{
    for (const SimMachine& m : m_machines)
        if (m.code == code)
            return &m;
    return nullptr;
}

const SimEmployee* PlantModel::employee(int code) const
{
    for (const SimEmployee& e : m_employees)
        if (e.code == code)
            return &e;
    return nullptr;
}

bool PlantModel::isWorkingMinute(qint64 minute) const
{
    const qint64 day = floorDiv(minute, kMinutesPerDay);
    const qint64 ofDay = minute - day * kMinutesPerDay;
    if (ofDay < m_scenario.turnoInicioMin || ofDay >= m_scenario.turnoFimMin)
        return false;
    // Adding 7 before the last modulo keeps negative days in range.
    const int weekday = int(((day % 7) + 7 + 5) % 7) + 1; // day 0 was a Saturday; Monday is 1
    if (weekday == 6)
        return m_scenario.trabalhaSabado;
    if (weekday == 7)
        return m_scenario.trabalhaDomingo;
    return true;
}

double PlantModel::addWorkingMinutes(double from, double minutes) const
{
    double at = from * double(kMinutesPerDay);
    double left = std::max(0.0, minutes);
    // Bounded: a week always has working days, so each pass of 7 days uses up some minutes.
    for (int guard = 0; guard < 100000; ++guard) {
        // Positions are in minutes; the working check below uses the day's opening minute, so only
        // whether the day is a working day matters.
        const qint64 day = qint64(std::floor(at / double(kMinutesPerDay)));
        const double dayStart = double(day * kMinutesPerDay);
        const double open = dayStart + m_scenario.turnoInicioMin;
        const double close = dayStart + m_scenario.turnoFimMin;
        // Days off and times at or after closing jump to the next midnight without using any
        // minutes.
        if (!isWorkingMinute(day * kMinutesPerDay + m_scenario.turnoInicioMin) || at >= close) {
            at = dayStart + double(kMinutesPerDay);
            continue;
        }
        at = std::max(at, open);
        // For example, with a window of 480..1020, adding 100 minutes at minute 1000 uses 20
        // minutes that day and ends 80 minutes after the next working day opens. With 0 minutes
        // the call just moves a time forward to the next working minute.
        if (left <= close - at)
            return (at + left) / double(kMinutesPerDay);
        left -= close - at;
        at = dayStart + double(kMinutesPerDay);
    }
    // This is reached only if the guard runs out, and then returns wherever the search stopped.
    return at / double(kMinutesPerDay);
}

void PlantModel::advanceTo(double dayCount)
{
    if (!std::isfinite(dayCount))
        return;
    // A target at or before the current minute leaves the model unchanged; time never runs
    // backward.
    const qint64 target = toMinute(dayCount);
    while (m_minute < target)
        step();
}

void PlantModel::step()
{
    const qint64 day = floorDiv(m_minute, kMinutesPerDay);
    if (day != m_day)
        startOfDay(day);
    const double t = now();
    const bool working = isWorkingMinute(m_minute);
    // Crews are assigned only at the exact opening minute, so a model whose clock passes through
    // that minute gets a crew. They are cleared at the first non-working minute after.
    if (working && m_minute - day * kMinutesPerDay == m_scenario.turnoInicioMin) {
        assignCrews(day);
        m_crewOn = true;
    } else if (!working && m_crewOn) {
        for (SimMachine& m : m_machines)
            m.operadores.clear();
        m_crewOn = false;
    }
    // Machines step in index order, each with its own stream, so results repeat for the same seed.
    for (std::size_t i = 0; i < m_machines.size(); ++i)
        stepMachine(m_machines[i], m_random[i], working, t);
    ++m_minute;
}

void PlantModel::startOfDay(qint64 day)
{
    m_day = day;
    resetPeriods(day);
    const double t = double(day);
    for (SimMachine& m : m_machines) {
        // Only the oldest finished tasks are dropped, oldest first, keeping kHistoryDays days of
        // history.
        while (!m.concluidas.empty() && m.concluidas.front().fimReal < t - kHistoryDays)
            m.concluidas.pop_front();
        replan(m, t);
    }
}

void PlantModel::resetPeriods(qint64 day)
{
    const QDate date = dateOf(day);
    int weekYear = 0;
    const int week = date.weekNumber(&weekYear);
    // The ISO week year is used so that days around New Year stay in the week they belong to: the
    // key is year*100+week.
    const int weekKey = weekYear * 100 + week;
    const int monthKey = date.year() * 100 + date.month();
    for (SimMachine& m : m_machines) {
        m.totais[int(Period::Day)] = {};
        if (weekKey != m_weekKey)
            m.totais[int(Period::Week)] = {};
        if (monthKey != m_monthKey)
            m.totais[int(Period::Month)] = {};
    }
    m_weekKey = weekKey;
    m_monthKey = monthKey;
}

void PlantModel::assignCrews(qint64 day)
{
    // The generator is seeded from the day itself, so the crews for a given day and seed do not
    // depend on the earlier history.
    SimRandom rng(SimRandom::mix(m_seed ^ 0xC4E3ull, std::uint64_t(day)));
    for (const SimSector& sector : m_sectors) {
        std::vector<int> crew;
        for (const SimEmployee& e : m_employees)
            if (e.sector == sector.code)
                crew.push_back(e.code);
        // A Fisher-Yates shuffle of the sector's employees.
        for (std::size_t i = crew.size(); i > 1; --i)
            std::swap(crew[i - 1], crew[std::size_t(rng.range(0, int(i) - 1))]);
        std::size_t next = 0;
        int index = 0;
        for (SimMachine& m : m_machines) {
            if (m.sector != sector.code)
                continue;
            m.operadores.clear();
            // Simultaneous machines want 3 operators, and the 1st, 4th, 7th, ... machine of the
            // sector wants 2. Once the crew runs out, the remaining machines get none.
            const int wanted = m.simultanea ? 3 : (index % 3 == 0 ? 2 : 1);
            ++index;
            for (int k = 0; k < wanted && next < crew.size(); ++k)
                m.operadores.push_back(crew[next++]);
        }
    }
}

SimTask PlantModel::newTask(SimMachine& m, SimRandom& rng, double t)
{
    SimTask task;
    // Work-order numbers are shared by all machines, so they are unique across the plant.
    task.codOs = m_nextOs++;
    task.codOsAux = rng.range(1, 3);
    // For example, order 1234 with aux 2 gives operation "1234.020" and full code "1234/2".
    task.codOperacao = QStringLiteral("%1.%2").arg(task.codOs).arg(task.codOsAux * 10, 3, 10, QLatin1Char('0'));
    task.codOsCompleto = QStringLiteral("%1/%2").arg(task.codOs).arg(task.codOsAux);
    task.subtitulo = QString::fromUtf16(pick(rng, kProdutos));
    task.drawing = QStringLiteral("DES-%1").arg(rng.range(100, 999));
    // The plan uses these nominal minutes; the real run also depends on desempenho.
    task.setupMin = std::round(m_scenario.setupMedioMin * rng.range(0.5, 1.5));
    task.producaoMin = std::max(10.0, std::round(m_scenario.producaoMediaMin * rng.range(0.4, 1.6)));
    task.setupRestante = task.setupMin;
    task.producaoRestante = task.producaoMin;
    // desempenho is production minutes done per clock minute. A task of 60 production minutes at
    // 0.8 takes 75 clock minutes.
    task.desempenho = rng.range(0.72, 1.02);
    task.qualidade = rng.range(0.93, 1.0);
    // The new task is planned after the last queued task's planned end, then moved forward to
    // working time.
    const double from = m.queue.empty() ? t : std::max(t, m.queue.back().terminoPrevisto);
    task.inicioPrevisto = addWorkingMinutes(from, 0);
    task.terminoPrevisto = addWorkingMinutes(task.inicioPrevisto, task.setupMin + task.producaoMin);
    return task;
}

void PlantModel::replan(SimMachine& m, double t)
{
    // A nightly plan: tasks not started yet follow the projected end of the running one.
    double cursor = t;
    for (SimTask& task : m.queue) {
        // A started task keeps its planned times; only its projected end moves the cursor for the
        // tasks behind it.
        if (task.inicioReal > 0) {
            cursor = addWorkingMinutes(t, task.setupRestante + std::max(0.0, task.producaoRestante) / task.desempenho);
            continue;
        }
        task.inicioPrevisto = addWorkingMinutes(cursor, 0);
        task.terminoPrevisto = addWorkingMinutes(task.inicioPrevisto, task.setupMin + task.producaoMin);
        cursor = task.terminoPrevisto;
    }
}

void PlantModel::arrivals(SimMachine& m, SimRandom& rng, double t)
{
    const double meanTask = m_scenario.setupMedioMin + m_scenario.producaoMediaMin;
    // Draws a new task with chance carga/meanTask each working minute, so on average carga work
    // minutes arrive per minute. The draw happens even when the queue is full, so the stream
    // advances the same either way.
    if (rng.chance(m.carga / meanTask) && int(m.queue.size()) < m_scenario.maxQueue)
        m.queue.push_back(newTask(m, rng, t));
}

void PlantModel::finishTask(SimMachine& m, double t)
{
    SimTask done = std::move(m.queue.front());
    m.queue.pop_front();
    // The task ends at the close of the minute being simulated.
    done.fimReal = t + 1.0 / double(kMinutesPerDay);
    m.concluidas.push_back(std::move(done));
}

void PlantModel::updateStatus(SimMachine& m, double t)
{
    // Only a machine with a sensor and an active failure reports a sensor error; other machines
    // show working or stopped.
    EStatusSensor sensor = m.atividade == Activity::Producing ? EStatusSensor::ssTrabalhando : EStatusSensor::ssParado;
    if (m.sensorizada && m.falhaSensorMin > 0)
        sensor = EStatusSensor::ssErro;
    if (sensor != m.sensor) {
        m.sensor = sensor;
        m.sensorDesde = t;
    }
    const EStatusProcesso process = processOf(m.atividade);
    if (process != m.process) {
        m.process = process;
        m.processoDesde = t;
    }
}

void PlantModel::count(SimMachine& m, Activity counted, const SimTask* task)
{
    for (TimeTotals& totals : m.totais) {
        // Each working minute is added to the day, week and month totals alike.
        totals.planejadoMin += 1;
        switch (counted) {
        case Activity::Setup: totals.setupMin += 1; break;
        case Activity::Producing:
            totals.producaoMin += 1;
            // Pace is capped at 1, so performance cannot exceed 100%; a minute with no task counts
            // as full pace and quality.
            totals.desempenhoSoma += task ? std::min(1.0, task->desempenho) : 1.0;
            totals.qualidadeSoma += task ? task->qualidade : 1.0;
            break;
        case Activity::Stopped:
        case Activity::Maintenance: totals.paradaMin += 1; break;
        case Activity::Idle:
        case Activity::Waiting: totals.esperaMin += 1; break;
        }
    }
}

// One minute of one machine. `state` below is the machine's work state, which survives the
// hours outside the working window; `atividade` is what it shows this minute.
void PlantModel::stepMachine(SimMachine& m, SimRandom& rng, bool working, double t)
{
    // Sensor failures count down and start on every minute, including outside the working window.
    if (m.sensorizada) {
        if (m.falhaSensorMin > 0)
            m.falhaSensorMin -= 1;
        else if (rng.chance(m_scenario.falhasSensorPorDia / double(kMinutesPerDay)))
            m.falhaSensorMin = std::max(1.0, std::round(rng.exponential(m_scenario.falhaSensorMediaMin)));
    }
    // Outside working hours the machine only shows Idle, and `state` stays as it is for the next
    // working minute.
    if (!working) {
        m.atividade = Activity::Idle;
        updateStatus(m, t);
        return;
    }

    arrivals(m, rng, t);
    Activity& state = m.state;
    // Starting a task marks it current and records its first operator, or 0 if there is none.
    if (state == Activity::Idle && !m.queue.empty()) {
        SimTask& task = m.queue.front();
        task.inicioReal = t;
        task.codFuncionario = m.operadores.empty() ? 0 : m.operadores.front();
        // A waiting spell always leads to Setup afterwards.
        if (rng.chance(m_scenario.esperaChance)) {
            state = Activity::Waiting;
            m.restanteMin = std::max(1.0, std::round(rng.exponential(m_scenario.esperaMediaMin)));
        } else {
            state = task.setupRestante > 0 ? Activity::Setup : Activity::Producing;
        }
    }
    // Stops can begin only while producing, and always return to producing.
    if (state == Activity::Producing && rng.chance(m_scenario.paradasPorHora / 60.0)) {
        state = Activity::Stopped;
        m.restanteMin = std::max(1.0, std::round(rng.exponential(m_scenario.paradaMediaMin)));
    }
    // The maintenance rate is per day, spread over the window's minutes; retorno remembers whether
    // to go back to setup or production.
    const double window = double(m_scenario.turnoFimMin - m_scenario.turnoInicioMin);
    if ((state == Activity::Producing || state == Activity::Setup)
        && rng.chance(m_scenario.manutencoesPorDia / window)) {
        m.retorno = state;
        state = Activity::Maintenance;
        m.restanteMin = std::max(1.0, std::round(rng.exponential(m_scenario.manutencaoMediaMin)));
    }

    m.atividade = state;
    updateStatus(m, t);
    SimTask* task = m.queue.empty() ? nullptr : &m.queue.front();
    // The minute is counted under the state after this minute's transitions, before the remaining
    // work is reduced.
    count(m, state, task);

    switch (state) {
    case Activity::Waiting:
        if ((m.restanteMin -= 1) <= 0)
            state = Activity::Setup;
        break;
    case Activity::Setup:
        if (task && (task->setupRestante -= 1) <= 0)
            state = Activity::Producing;
        break;
    case Activity::Producing:
        // Production shrinks by the pace each minute; when it reaches zero the task moves to
        // history and the next minute can start the next one.
        if (task && (task->producaoRestante -= task->desempenho) <= 0) {
            finishTask(m, t);
            state = Activity::Idle;
        }
        break;
    case Activity::Stopped:
        if ((m.restanteMin -= 1) <= 0)
            state = Activity::Producing;
        break;
    case Activity::Maintenance:
        if ((m.restanteMin -= 1) <= 0)
            state = m.retorno;
        break;
    case Activity::Idle: break;
    }
}

// --- Derived views ---------------------------------------------------------------------------

std::vector<ETarefaRitimo> PlantModel::queuePace(const SimMachine& m) const
{
    std::vector<ETarefaRitimo> out;
    double cursor = now();
    for (const SimTask& task : m.queue) {
        const double work = task.setupRestante + std::max(0.0, task.producaoRestante) / task.desempenho;
        // A started task projects from now; each later task starts no earlier than its planned
        // start or the previous projected end.
        const double start = task.inicioReal > 0 ? now() : addWorkingMinutes(std::max(cursor, task.inicioPrevisto), 0);
        cursor = addWorkingMinutes(start, work);
        // The delay is in minutes: a task projected to end 45 minutes after its planned end is
        // Risco.
        out.push_back(paceOfDelay((cursor - task.terminoPrevisto) * double(kMinutesPerDay)));
    }
    return out;
}

ETarefaRitimo PlantModel::finishedPace(const SimTask& task) const
{
    return paceOfDelay((task.fimReal - task.terminoPrevisto) * double(kMinutesPerDay));
}

bool PlantModel::withinSchedule(const SimMachine& m) const
{
    const std::vector<ETarefaRitimo> pace = queuePace(m);
    // Only the front task decides the result, and an empty queue counts as on schedule.
    return pace.empty() || pace.front() == ETarefaRitimo::Normal;
}

EStatusMaquina PlantModel::bottleneckClass(const SimMachine& m) const
{
    const double backlog = m.hourQueue();
    // A machine in maintenance with at least half the bottleneck backlog is classed before any
    // other check.
    if (m.atividade == Activity::Maintenance && backlog >= m_scenario.gargaloHoras / 2)
        return EStatusMaquina::smGargaloGerador;
    const SimMachine* most = nullptr;
    // Because the comparison is strict, the first machine with the largest backlog in the sector
    // wins ties.
    for (const SimMachine& other : m_machines)
        if (other.sector == m.sector && (!most || other.hourQueue() > most->hourQueue()))
            most = &other;
    if (most == &m && backlog >= m_scenario.gargaloHoras)
        return EStatusMaquina::smGargalo;
    // Below the idle threshold, the machine is flagged for expected idleness.
    if (backlog < m_scenario.ociosidadeHoras)
        return EStatusMaquina::smPrevisaoOciosidade;
    return EStatusMaquina::smNormal;
}

double PlantModel::oeeToday(const SimMachine& m) const
{
    return m.totais[int(Period::Day)].oee();
}

TimeTotals PlantModel::plantTotals(Period period) const
{
    TimeTotals sum;
    for (const SimMachine& m : m_machines)
        sum.add(m.totais[int(period)]);
    return sum;
}

QDate PlantModel::today() const
{
    // The date comes from the current simulation minute, not from the wall clock.
    return dateOf(floorDiv(m_minute, kMinutesPerDay));
}

int PlantModel::isoWeek() const
{
    return today().weekNumber();
}

int PlantModel::isoWeekYear() const
{
    int year = 0;
    today().weekNumber(&year);
    return year;
}

} // namespace panora::plantsim
