#pragma once
// The programming chart's side of the simulated server: the machine list with one task list per
// machine, employee photos, and the live pushes a plant display receives (status changes,
// executions, daily OEE, chart settings, relevant facts).
//
// Requests (registered on the PlantServer):
//  - "indicadores" / "panora.maquinas" (Parametro1 window start, Parametro2 window length, both
//    in pt_BR text): "panora.maquinas.result" with the machine table, one
//    "panora.maquinas.tarefa.result" per machine with tasks in the window, "panora.maquinas.fim".
//    The requester is subscribed to the live pushes for kSubscriptionMinutes.
//  - "sup.remoto" / "sqlquery" (Parametro1 "qtSelect", Parametro2 "FuncFoto", Parametro3 the
//    employee code): "sqlquery.result" with CODIGO, INDENTIFICACAO, NOME, FOTO (PNG portrait).
//
// Live pushes (tick()): for each subscriber, "apontamento.maquina" "status.result" when a
// sensor state changes, "status.info.result" when a process state changes, "execucao.result"
// when the records on a machine change; "indicadores" "toee.result" once a minute for machines
// whose OEE moved; "panora" "configuracao" once per subscriber; "fatos.relevantes" about every
// factIntervalMinutes of plant time, with a picture.
#include "messaging/dataset.h"
#include "messaging/prot_msg.h"
#include "services/plant-sim/plant_model.h"
#include "services/plant-sim/plant_server.h"

#include <QByteArray>
#include <QHash>
#include <QString>
#include <map>
#include <vector>

namespace panora::plantsim {

// Tables of the programming chart.
Dataset machineTable(const PlantModel& model);
// Tasks of one machine overlapping [from, to]: finished ("EXE"), running ("ATU"), queued ("FUT").
Dataset taskTable(const PlantModel& model, const SimMachine& machine, double from, double to);
// Production records open on a machine (one per operator with a running task).
Dataset recordTable(const PlantModel& model, const SimMachine& machine);
Dataset executionTable(const PlantModel& model, const SimMachine& machine);
Dataset sensorTable(const SimMachine& machine);
Dataset employeePhotoTable(const PlantModel& model, const SimEmployee& employee);
Dataset configurationTable();

// A generated portrait of the employee (PNG, 96 x 96), the same for the same code.
QByteArray portraitPng(int employeeCode);
// The picture of a relevant fact (PNG, 64 x 64) by gravity.
QByteArray factPicturePng(int gravity);

class ProgrammingFeed {
public:
    static constexpr double kSubscriptionMinutes = 5;
    static constexpr double kFactIntervalMinutes = 1;

    // Registers the two requests on `server`.
    ProgrammingFeed(PlantServer& server, PlantModel& model);

    // Advances the plant to `now` and returns the pushes for the subscribers.
    std::vector<TProtMsg> tick(double now);
    // One sensor change of the machine at `index` of the list, pushed to the subscribers as
    // "status.result" (for latency measurements): working <-> stopped.
    std::vector<TProtMsg> flipSensor(int index, EStatusSensor* newState = nullptr);
    QStringList subscribers(double now) const;

private:
    std::vector<TProtMsg> machines(const TProtMsg& request);
    std::vector<TProtMsg> photo(const TProtMsg& request);
    std::vector<TProtMsg> toAll(const QStringList& to, const TProtMsg& message) const;

    struct Seen {
        EStatusSensor sensor;
        EStatusProcesso process;
        QString records;
        int oeeTenths;
    };

    PlantServer& m_server;
    PlantModel& m_model;
    QHash<QString, double> m_subscribed; // instance -> last request (day count)
    QHash<QString, bool> m_configured;
    std::map<int, Seen> m_seen;
    std::map<int, EStatusSensor> m_flipped;
    double m_lastOee = 0;
    double m_nextFact = 0;
    std::uint64_t m_factCount = 0;
};

} // namespace panora::plantsim
