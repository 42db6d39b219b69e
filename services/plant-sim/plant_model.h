#pragma once
// A small simulated plant: sectors, machines, employees, work orders and their tasks, evolving
// minute by minute over simulated time.
//
// The state at a given time is a function of the scenario, the seed and that time only:
//  - The simulation starts at the anchor, midnight of the earlier of the first day of the month
//    and the Monday of the week of the start time, so that month, week and day totals are full
//    from the first answer on.
//  - It moves in whole minutes of local wall time (day counts since 1899-12-30); advancing to a
//    time in one call or in many gives the same state.
//  - Every machine draws from a random stream of its own (derived from the seed and its code),
//    the daily crew assignment from one derived from the seed and the day.
//
// Per minute and machine: orders arrive at a rate set by the machine's load, queue as tasks
// (planned one after the other inside the working window), and the machine runs through them:
// waiting for material, setup, production (interrupted by stops and maintenance), done. Outside
// the working window the machine is idle and nothing is counted. Every counted minute goes to one
// of setup, production, waiting or stop, in day, week and month totals.
#include "domain/status.h"

#include <QDate>
#include <QString>
#include <QStringList>

#include <array>
#include <cstdint>
#include <deque>
#include <optional>
#include <vector>

namespace panora::plantsim {

// Deterministic random numbers (SplitMix64), the same on every platform and standard library.
class SimRandom {
public:
    explicit SimRandom(std::uint64_t seed = 0) : m_state(seed) {}
    std::uint64_t next();
    double uniform();                   // [0, 1)
    int range(int low, int high);       // low..high inclusive
    double range(double low, double high);
    bool chance(double probability);
    double exponential(double mean);    // mean > 0
    static std::uint64_t mix(std::uint64_t a, std::uint64_t b);

private:
    std::uint64_t m_state;
};

struct ScenarioMachine {
    QString nome;
    int tipoServico = 0;
    QString tipoServicoNome;
    bool sensorizada = true;
    bool simultanea = false; // runs one production record per operator at once
};

struct ScenarioSector {
    int code = 0;
    QString descricao;
    std::vector<ScenarioMachine> maquinas;
};

struct PlantScenario {
    QString nome;
    std::vector<ScenarioSector> sectors;
    int employees = 0;           // employees, spread over the sectors
    int turnoInicioMin = 6 * 60;    // working window, minutes of the day
    int turnoFimMin = 22 * 60;
    bool trabalhaSabado = true;
    bool trabalhaDomingo = false;

    double cargaMin = 0.6;          // machine load (arrival rate x mean task time), per machine
    double cargaMax = 1.15;
    int maxQueue = 10;            // tasks a machine holds at most; further orders go elsewhere
    int initialQueue = 3;            // tasks queued at the anchor

    double setupMedioMin = 40;
    double producaoMediaMin = 240;
    double esperaChance = 0.3;      // a task first waits for material
    double esperaMediaMin = 20;
    double paradasPorHora = 0.3;    // stops while producing
    double paradaMediaMin = 15;
    double manutencoesPorDia = 0.08;
    double manutencaoMediaMin = 120;
    double falhasSensorPorDia = 0.3; // sensor communication faults (sensorised machines)
    double falhaSensorMediaMin = 10;

    double gargaloHoras = 24;       // queued work above which the sector's most loaded machine is a bottleneck
    double ociosidadeHoras = 4;     // queued work below which idleness is expected

    static PlantScenario standard();
    static PlantScenario small();
    // A plant of `machines` machines (1..2000) in sectors of up to 99, every 25th of them
    // simultaneous (from the 10th on), with one employee per machine and a half.
    static PlantScenario generated(int machines);
    static constexpr int kMaxMachines = 2000;
    static std::optional<PlantScenario> byName(const QString& name);
    static QStringList names();
};

// What a machine is doing this minute.
enum class Activity { Idle, Waiting, Setup, Producing, Stopped, Maintenance };

struct SimTask {
    int codOs = 0;
    int codOsAux = 0;
    QString codOperacao;
    QString codOsCompleto;
    QString subtitulo;
    QString drawing;
    double inicioPrevisto = 0;   // day counts
    double terminoPrevisto = 0;
    double inicioReal = 0;       // 0 until started
    double fimReal = 0;          // 0 until done
    double setupMin = 0;         // planned work
    double producaoMin = 0;
    double setupRestante = 0;    // work left
    double producaoRestante = 0;
    double desempenho = 1;       // production speed against plan (performance factor)
    double qualidade = 1;        // share of good parts
    int codFuncionario = 0;      // who started it
};

// Minutes counted in one period (day, week or month).
struct TimeTotals {
    double setupMin = 0;
    double producaoMin = 0;
    double esperaMin = 0;
    double paradaMin = 0;
    double planejadoMin = 0;  // minutes inside the working window
    double desempenhoSoma = 0; // performance factor summed over production minutes
    double qualidadeSoma = 0;  // quality factor summed over production minutes

    void add(const TimeTotals& other);
    // Percentages; 0 where nothing was planned or produced.
    double disponibilidade() const;
    double performance() const;
    double qualidadePct() const;
    double oee() const;
};

enum class Period { Day = 0, Week = 1, Month = 2 };

struct SimEmployee {
    int code = 0;
    QString nome;
    QString identificacao;
    int sector = 0;
};

struct SimSector {
    int code = 0;
    QString descricao;
};

struct SimMachine {
    int code = 0;
    QString nome;
    int sector = 0;
    int tipoServico = 0;
    QString tipoServicoNome;
    bool sensorizada = true;
    bool simultanea = false;
    double carga = 1;

    Activity state = Activity::Idle;     // work state; it survives the hours off the working window
    Activity retorno = Activity::Setup;   // where a maintenance returns to
    Activity atividade = Activity::Idle;  // what the machine shows now
    double restanteMin = 0;      // minutes left of a wait, stop or maintenance
    double falhaSensorMin = 0;   // minutes left of a sensor fault
    EStatusSensor sensor = EStatusSensor::ssParado;
    double sensorDesde = 0;
    EStatusProcesso process = EStatusProcesso::spParado;
    double processoDesde = 0;
    std::vector<int> operadores;  // employee codes on the machine now

    std::deque<SimTask> queue;     // front is the current task once started
    std::deque<SimTask> concluidas; // recent finished tasks, oldest first
    std::array<TimeTotals, 3> totais{}; // by Period

    const SimTask* currentTask() const;
    double hourQueue() const;     // work left in the queue, hours
};

class PlantModel {
public:
    static constexpr double kMinutesPerDay = 1440.0;
    static constexpr double kHistoryDays = 2; // finished tasks kept this long

    PlantModel(PlantScenario scenario, std::uint64_t seed, double startDayCount);

    // Runs the simulation up to dayCount (whole minutes); an earlier time changes nothing.
    void advanceTo(double dayCount);
    double now() const { return double(m_minute) / kMinutesPerDay; }
    double anchor() const { return double(m_anchorMinute) / kMinutesPerDay; }

    std::uint64_t seed() const { return m_seed; }
    const PlantScenario& scenario() const { return m_scenario; }
    const std::vector<SimSector>& sectors() const { return m_sectors; }
    const std::vector<SimMachine>& machines() const { return m_machines; }
    const SimMachine* machine(int code) const;
    const std::vector<SimEmployee>& employees() const { return m_employees; }
    const SimEmployee* employee(int code) const;

    // Derived views, computed from the state at now().
    EStatusMaquina bottleneckClass(const SimMachine& machine) const;
    // Pace of each queued task (front first) from the projected ends, and of a finished task.
    std::vector<ETarefaRitimo> queuePace(const SimMachine& machine) const;
    ETarefaRitimo finishedPace(const SimTask& task) const;
    bool withinSchedule(const SimMachine& machine) const;
    double oeeToday(const SimMachine& machine) const; // percent
    TimeTotals plantTotals(Period period) const;

    // Calendar of now(): the date, the ISO week and its year.
    QDate today() const;
    int isoWeek() const;
    int isoWeekYear() const;

    // Whether the minute (absolute minute count) lies in the working window.
    bool isWorkingMinute(qint64 minute) const;
    // The day count reached after `minutes` working minutes from `from`.
    double addWorkingMinutes(double from, double minutes) const;

private:
    void step();
    void startOfDay(qint64 day);
    void assignCrews(qint64 day);
    void stepMachine(SimMachine& m, SimRandom& rng, bool working, double t);
    void arrivals(SimMachine& m, SimRandom& rng, double t);
    SimTask newTask(SimMachine& m, SimRandom& rng, double t);
    void replan(SimMachine& m, double t);
    void finishTask(SimMachine& m, double t);
    void updateStatus(SimMachine& m, double t);
    void count(SimMachine& m, Activity counted, const SimTask* task);
    void resetPeriods(qint64 day);

    PlantScenario m_scenario;
    std::uint64_t m_seed;
    std::vector<SimSector> m_sectors;
    std::vector<SimMachine> m_machines;
    std::vector<SimRandom> m_random; // one per machine
    std::vector<SimEmployee> m_employees;
    qint64 m_anchorMinute = 0;
    qint64 m_minute = 0;       // minutes since 1899-12-30 00:00 (local wall time)
    qint64 m_day = -1;         // day of the last step
    int m_weekKey = -1;        // year * 100 + ISO week of m_day
    int m_monthKey = -1;       // year * 100 + month of m_day
    int m_nextOs = 0;
    bool m_crewOn = false;     // operators are on the machines
};

QString activityName(Activity activity);

} // namespace panora::plantsim
