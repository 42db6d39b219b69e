#pragma once
// What the simulated server plays to each plant display once it has registered: the list of
// screens to rotate with their seconds, the command to start rotating a moment later, the jumps
// and stops a scenario asks for, the indicator tables again now and then, and bursts of relevant
// facts. The lively default runs for ever; the scripted scenarios are short and fixed, for tests.
//
// Scenario names (--scenario): "standard", "small" and generated plants get the lively script;
// "rotation" (every screen 3 s, rotation started at once, one burst of facts), "jumps" (jumps and
// stops with fixed timing) and "bad-input" (a screen list with unknown names and zero seconds, a
// plan that does not decode, a placement outside its plan, an indicator table without a column
// and a screen list that is no table) and "floor-plan" (a list of the floor plan alone, so no
// rotation starts: the display stays on what it shows, for measurements) play on the standard
// plant.
#include "messaging/prot_msg.h"
#include "services/plant-sim/plant_floor.h"
#include "services/plant-sim/plant_model.h"
#include "services/plant-sim/plant_server.h"

#include <QHash>
#include <QString>
#include <QStringList>
#include <optional>
#include <utility>
#include <vector>

namespace panora::plantsim {

struct DisplayScript {
    struct Step {
        qint64 atMs = 0;  // after the registration
        QString acao;     // a "panora" command: "paginacao.iniciar", "irpara.layout04", ...
        QString mensagem; // its body (a table for "telas.result" and "tkpi.atualizar")
        QString tipo = QStringLiteral("panora");
    };

    QString name;
    QString plant;                                // the plant scenario it plays on
    std::vector<std::pair<QString, int>> screens; // "telas.result": TELA, SEGUNDOS
    std::vector<Step> steps;
    qint64 indicatorsEveryMs = 0; // 0: only when asked
    qint64 burstEveryMs = 0;      // 0: no repeated bursts
    qint64 firstBurstMs = -1;     // -1: none
    int burstSize = 0;
    FloorFaults floorFaults;

    // The lively default on `plant`.
    static DisplayScript lively(const QString& plant);
    // A scripted scenario by name; none for plant names.
    static std::optional<DisplayScript> scripted(const QString& name);
    static QStringList scriptedNames();
};

// The screen list as "telas.result" carries it: TELA (text), SEGUNDOS (integer).
Dataset screenTable(const std::vector<std::pair<QString, int>>& screens);
// `count` relevant facts of the plant at `now`, each with a picture and its machine.
Dataset factBurstTable(const PlantModel& model, int count, std::uint64_t salt, double now);

class DisplayScriptPlayer {
public:
    // Terminals played to at once; a new registration beyond them drops the oldest.
    static constexpr int kMaxTerminals = 64;
    // How often the program asks for what is due.
    static constexpr int kTickMs = 100;

    // Wraps the server's registration: each registered terminal gets the screen list at once and
    // the rest of the script from then on.
    DisplayScriptPlayer(PlantServer& server, PlantModel& model, DisplayScript script);

    // The messages due at `nowMs` (a monotonic clock in milliseconds), in order.
    std::vector<TProtMsg> tick(qint64 nowMs);
    // Terminals being played to.
    QStringList terminals() const { return m_terminals.keys(); }
    const DisplayScript& script() const { return m_script; }

private:
    struct Terminal {
        qint64 registeredMs = 0;
        std::size_t nextStep = 0;
        qint64 nextBurstMs = -1;
        qint64 nextIndicatorsMs = -1;
    };
    std::vector<TProtMsg> registered(const QString& instance, qint64 nowMs);
    std::vector<TProtMsg> indicators(const QString& instance);

    PlantServer& m_server;
    PlantModel& m_model;
    DisplayScript m_script;
    QHash<QString, Terminal> m_terminals;
    qint64 m_clockMs = 0;
    std::uint64_t m_bursts = 0;
};

} // namespace panora::plantsim
