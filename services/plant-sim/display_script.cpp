/*
 * Builds the display scripts and plays them to registered terminals. A DisplayScript is plain
 * data: a screen list, timed steps, and the periods for indicator tables and fact bursts.
 * DisplayScriptPlayer wraps the server's "panora"/"registrar" handler, so each accepted
 * registration records a Terminal and answers with the screen list at once. After that, each call
 * to tick emits, per terminal, the steps now due, then the indicator tables, then a fact burst
 * whose time has come. The PlantModel is shared with the server and is advanced to the current day
 * count before any table is drawn from it.
 */
#include "services/plant-sim/display_script.h"

#include "messaging/clock.h"
#include "messaging/transport.h"
#include "services/plant-sim/plant_programming.h"
#include "services/plant-sim/plant_tables.h"

#include <algorithm>

namespace panora::plantsim {

namespace {

const QString kPanora = QStringLiteral("panora");
const QString kIniciar = QStringLiteral("paginacao.iniciar");

// Serializes a table into the text that a TProtMsg's Mensagem carries.
QString transport(Dataset table)
{
    return TZOQFDTransport::ConvertToString(table);
}

// The week's indicator table without its setup hours.
QString indicatorsWithoutSetup()
{
    Dataset t(QStringLiteral("TKPI"));
    t.addField(QStringLiteral("SEMANA"), FieldType::Int32);
    t.addField(QStringLiteral("ANO"), FieldType::String);
    t.addField(QStringLiteral("TOTAL_HRS_PRODUCAO"), FieldType::Double);
    t.open();
    // One row for week 1, with ANO given as text, matching its String field.
    t.appendRow({qint32(1), "2024", 1.0});
    return transport(std::move(t));
}

} // namespace

DisplayScript DisplayScript::lively(const QString& plant)
{
    DisplayScript s;
    s.name = QStringLiteral("lively");
    s.plant = plant;
    s.screens = {{QStringLiteral("tvGeral"), 20},
                 {QStringLiteral("tvProgramacaoFabrica"), 30},
                 {QStringLiteral("tvSetores"), 20},
                 {QStringLiteral("tvFatosRelevantes"), 15}};
    // The screen list alone starts nothing; rotation is started by this step 3 s after
    // registration.
    s.steps = {{3000, kIniciar, {}}};
    s.indicatorsEveryMs = 60'000;
    // Facts come 20 s after registration, then every 240 s, three at a time; indicators are sent
    // every 60 s.
    s.firstBurstMs = 20'000;
    s.burstEveryMs = 240'000;
    s.burstSize = 3;
    return s;
}

std::optional<DisplayScript> DisplayScript::scripted(const QString& name)
{
    const QString plant = QStringLiteral("standard");
    if (name == u"rotation") {
        DisplayScript s;
        s.name = name;
        s.plant = plant;
        s.screens = {{QStringLiteral("tvGeral"), 3},
                     {QStringLiteral("tvProgramacaoFabrica"), 3},
                     {QStringLiteral("tvSetores"), 3},
                     {QStringLiteral("tvFatosRelevantes"), 3}};
        // burstEveryMs and indicatorsEveryMs stay 0, so this scenario sends one burst at 500 ms
        // and the start command at 1 s, then nothing more.
        s.steps = {{1000, kIniciar, {}}};
        s.firstBurstMs = 500;
        s.burstSize = 4;
        return s;
    }
    if (name == u"floor-plan") {
        DisplayScript s;
        s.name = name;
        s.plant = plant;
        // With no steps, paginacao.iniciar is never sent for this scenario.
        s.screens = {{QStringLiteral("tvSetores"), 3600}};
        return s;
    }
    if (name == u"jumps") {
        // Starts from lively, then turns off its indicators (0) and bursts (-1), so only the timed
        // steps go out. The steps are in ms after registration; for example, the last jump comes
        // at 10.5 s, after the stop at 10 s.
        DisplayScript s = lively(plant);
        s.name = name;
        s.indicatorsEveryMs = 0;
        s.firstBurstMs = -1;
        s.steps = {{1000, QStringLiteral("irpara.layout04"), {}},
                   {2500, QStringLiteral("irpara.layout03"), {}},
                   {4000, QStringLiteral("irpara.layout01"), {}},
                   {5500, QStringLiteral("irpara.layout02"), {}},
                   {7000, kIniciar, {}},
                   {10000, QStringLiteral("paginacao.parar"), {}},
                   {10500, QStringLiteral("irpara.layout04"), {}}};
        return s;
    }
    if (name == u"bad-input") {
        DisplayScript s;
        s.name = name;
        s.plant = plant;
        // Holds an unknown screen name and a zero duration, as the bad-input scenario describes.
        s.screens = {{QStringLiteral("tvSetores"), 2},
                     {QStringLiteral("tvNenhuma"), 1},
                     {QStringLiteral("tvFatosRelevantes"), 0},
                     {QStringLiteral("tvProgramacaoFabrica"), 2}};
        // The fourth field of the tkpi step sets its tipo to "indicadores" instead of "panora".
        // The second telas.result carries plain text where a table is expected.
        s.steps = {
            {1000, kIniciar, {}},
            {1500, QStringLiteral("tkpi.atualizar"), indicatorsWithoutSetup(), QStringLiteral("indicadores")},
            {2000, QStringLiteral("telas.result"), QStringLiteral("no table")}};
        s.firstBurstMs = 500;
        s.burstSize = 3;
        // Both FloorFaults flags are on; main passes them to FloorPlanFeed.
        s.floorFaults = {true, true};
        return s;
    }
    // Plant names such as "standard" or "small" fall through to here, and main then plays lively
    // on that plant.
    return std::nullopt;
}

QStringList DisplayScript::scriptedNames()
{
    // Listed in the --scenario help; each name must also be matched in scripted().
    return {QStringLiteral("rotation"), QStringLiteral("jumps"), QStringLiteral("bad-input"),
            QStringLiteral("floor-plan")};
}

Dataset screenTable(const std::vector<std::pair<QString, int>>& screens)
{
    Dataset t(QStringLiteral("TELAS"));
    t.addField(QStringLiteral("TELA"), FieldType::String);
    t.addField(QStringLiteral("SEGUNDOS"), FieldType::Int32);
    t.open();
    for (const auto& [tela, seconds] : screens)
        t.appendRow({tela, qint32(seconds)});
    t.first();
    return t;
}

Dataset factBurstTable(const PlantModel& model, int count, std::uint64_t salt, double now)
{
    static const char* const kTexts[] = {
        "%1: aguardando inspeção de qualidade",   "%1: troca de ferramenta",
        "%1: meta de produção do turno atingida", "%1: operador ausente do posto",
        "%1: temperatura acima do normal",        "%1: lote liberado para expedição"};
    static const char* const kAreas[] = {"M44 - Produção", "M81 - Compras", "M82 - Infra"};
    Dataset t(QStringLiteral("FATOS"));
    t.addField(QStringLiteral("AREA"), FieldType::String);
    t.addField(QStringLiteral("DATA_HORA"), FieldType::DateTime);
    t.addField(QStringLiteral("GRAVIDADE"), FieldType::Int32);
    t.addField(QStringLiteral("MENSAGEM"), FieldType::String);
    t.addField(QStringLiteral("IMAGEM"), FieldType::Blob);
    t.addField(QStringLiteral("COD_MAQUINA"), FieldType::Int32);
    t.open();
    // The seed depends only on the plant seed and salt. The same plant, seed and burst number
    // therefore give the same facts on every run; the player passes its burst counter as the salt.
    SimRandom rng(SimRandom::mix(model.seed() ^ 0xB0257, salt));
    const auto& machines = model.machines();
    // With no machines the loop does not run, and the table keeps its columns with no rows.
    for (int i = 0; i < count && !machines.empty(); ++i) {
        const SimMachine& m = machines[std::size_t(rng.range(0, int(machines.size()) - 1))];
        const int gravity = rng.range(1, 3);
        // A few seconds apart, the newest last.
        const double when = now - (count - 1 - i) * 5.0 / 86400.0;
        // The values follow the addField order above: area, time, gravity, text naming the
        // machine, picture for that gravity, machine code.
        t.appendRow({kAreas[rng.range(0, 2)], Value::dateTime(when), qint32(gravity),
                     QString::fromUtf8(kTexts[rng.range(0, 5)]).arg(m.nome), factPicturePng(gravity),
                     qint32(m.code)});
    }
    t.first();
    return t;
}

DisplayScriptPlayer::DisplayScriptPlayer(PlantServer& server, PlantModel& model, DisplayScript script)
    : m_server(server), m_model(model), m_script(std::move(script))
{
    const QString acao = QStringLiteral("registrar");
    // Takes the handler in place now, so the wrapper still answers what the server answered
    // before.
    PlantServer::Handler registrar = server.handlerFor(kPanora, acao);
    // The lambda captures `this`, so the player must outlive the server's use of this handler.
    server.addHandler(kPanora, acao, [this, registrar](const TProtMsg& request) {
        // When there was no earlier handler, the answer is empty, aceito stays false, and no
        // script starts.
        std::vector<TProtMsg> out = registrar ? registrar(request) : std::vector<TProtMsg>{};
        const bool aceito = std::any_of(out.begin(), out.end(),
                                        [](const TProtMsg& m) { return m.Acao == u"registrar.result"; });
        // A terminal registering again under the same instance replaces its entry in the QHash, so
        // its script restarts from the first step.
        if (aceito && !request.IDOrigem.isEmpty()) {
            // m_clockMs is the time of the last tick, so registration times are on the player's
            // clock, at most one tick behind.
            std::vector<TProtMsg> script = registered(request.IDOrigem, m_clockMs);
            out.insert(out.end(), script.begin(), script.end());
        }
        return out;
    });
}

std::vector<TProtMsg> DisplayScriptPlayer::registered(const QString& instance, qint64 nowMs)
{
    // Terminals that come back under a new instance name leave their old entries behind.
    while (m_terminals.size() >= kMaxTerminals) {
        // Linear scan for the smallest registeredMs; it runs only when the table is full.
        auto oldest = m_terminals.begin();
        for (auto it = m_terminals.begin(); it != m_terminals.end(); ++it)
            if (it->registeredMs < oldest->registeredMs)
                oldest = it;
        m_terminals.erase(oldest);
    }
    Terminal t;
    t.registeredMs = nowMs;
    // -1 means never. For example, lively registered at nowMs 1000 gets its first burst at 21000
    // and its first indicators at 61000.
    t.nextBurstMs = m_script.firstBurstMs >= 0 ? nowMs + m_script.firstBurstMs : -1;
    t.nextIndicatorsMs = m_script.indicatorsEveryMs > 0 ? nowMs + m_script.indicatorsEveryMs : -1;
    m_terminals.insert(instance, t);
    TProtMsg telas = m_server.push(instance, kPanora, QStringLiteral("telas.result"));
    // The push message's body is filled here with the screen table.
    telas.Mensagem = transport(screenTable(m_script.screens));
    m_server.log(QStringLiteral("roteiro %1 para %2: %3 telas")
                     .arg(m_script.name, instance)
                     .arg(m_script.screens.size()));
    return {telas};
}

std::vector<TProtMsg> DisplayScriptPlayer::indicators(const QString& instance)
{
    // The model is brought up to the current day count before the tables are read from it.
    m_model.advanceTo(nowAsDayCount());
    TProtMsg table =
        m_server.push(instance, QStringLiteral("indicadores"), QStringLiteral("tkpi.atualizar"));
    table.Mensagem = transport(indicatorTable(m_model));
    TProtMsg grafico =
        m_server.push(instance, QStringLiteral("indicadores"), QStringLiteral("grafico.result"));
    grafico.Mensagem = transport(oeeChartTable(m_model));
    return {table, grafico};
}

std::vector<TProtMsg> DisplayScriptPlayer::tick(qint64 nowMs)
{
    // Kept for registrations that arrive between ticks.
    m_clockMs = nowMs;
    std::vector<TProtMsg> out;
    for (auto it = m_terminals.begin(); it != m_terminals.end(); ++it) {
        const QString& instance = it.key();
        Terminal& t = it.value();
        // A while loop, so a late tick sends every overdue step, in order, instead of only one.
        while (t.nextStep < m_script.steps.size() &&
               nowMs >= t.registeredMs + m_script.steps[t.nextStep].atMs) {
            const DisplayScript::Step& step = m_script.steps[t.nextStep++];
            TProtMsg m = m_server.push(instance, step.tipo, step.acao);
            m.Mensagem = step.mensagem;
            m_server.log(QStringLiteral("roteiro %1 para %2: %3/%4")
                             .arg(m_script.name, instance, step.tipo, step.acao));
            out.push_back(std::move(m));
        }
        if (t.nextIndicatorsMs >= 0 && nowMs >= t.nextIndicatorsMs) {
            // The next time counts from this tick, not from the due time. A late tick therefore
            // shifts the schedule rather than catching up.
            t.nextIndicatorsMs = nowMs + m_script.indicatorsEveryMs;
            for (TProtMsg& m : indicators(instance))
                out.push_back(std::move(m));
        }
        if (t.nextBurstMs >= 0 && nowMs >= t.nextBurstMs) {
            // With burstEveryMs 0 the burst happens once and nextBurstMs goes to -1.
            t.nextBurstMs = m_script.burstEveryMs > 0 ? nowMs + m_script.burstEveryMs : -1;
            m_model.advanceTo(nowAsDayCount());
            TProtMsg m = m_server.push(instance, QStringLiteral("alerta"), QStringLiteral("ultimos.result"));
            // ++m_bursts gives each burst, across all terminals, a salt of its own.
            m.Mensagem = transport(factBurstTable(m_model, m_script.burstSize, ++m_bursts, m_model.now()));
            m_server.log(QStringLiteral("roteiro %1 para %2: %3 fatos")
                             .arg(m_script.name, instance)
                             .arg(m_script.burstSize));
            out.push_back(std::move(m));
        }
    }
    return out;
}

} // namespace panora::plantsim
