// The programming chart's side of the simulator, without a network: its tables are read back with
// the terminal's own feed readers and status snapshot, so the two sides agree on every column.
#include "app/feed_chart.h"
#include "domain/image_decode.h"
#include "domain/maquina_monitor.h"
#include "messaging/clock.h"
#include "services/plant-sim/plant_programming.h"

#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <set>

using namespace panora;
using namespace panora::plantsim;

namespace {

// Terminal ID used as the origin of every request; every answer and feed message must be addressed
// to it.
const QString kTerminal = QStringLiteral("ZOQ_PANORA_000.000.000_0_42");
const QDateTime kNow(QDate(2024, 3, 5), QTime(10, 30, 0)); // a Tuesday morning

// Unlike the other fixtures' builders, this one leaves IDDestino unset. Only origin, type, action
// and three parameters are filled.
TProtMsg request(const QString& tipo, const QString& acao, const QString& p1 = {}, const QString& p2 = {},
                 const QString& p3 = {})
{
    TProtMsg m;
    InicializarProtMsg(m);
    m.IDOrigem = kTerminal;
    m.Tipo = tipo;
    m.Acao = acao;
    m.Parametro1 = p1;
    m.Parametro2 = p2;
    m.Parametro3 = p3;
    return m;
}

// relogio is the fixture's mutable clock, so tests move time by assigning it. The model is a
// generated plant of 60 machines with seed 3.
class PlantProgrammingTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(dir.isValid());
        relogio = kNow;
        // The clock lambda captures this, so TearDown must clear the source before the fixture is
        // destroyed.
        Clock::setSource([this] { return relogio; });
        registry = std::make_unique<TerminalRegistry>(dir.filePath(QStringLiteral("ids.sqlite")));
        model = std::make_unique<PlantModel>(PlantScenario::generated(60), 3, nowAsDayCount());
        server = std::make_unique<PlantServer>(PlantServerOptions{}, *model, *registry);
        feed = std::make_unique<ProgrammingFeed>(*server, *model);
    }
    void TearDown() override { Clock::setSource({}); }

    // Sends the panora.maquinas request with its three text parameters. The subscription test also
    // calls it to keep the terminal's subscription alive.
    std::vector<TProtMsg> askForMachines()
    {
        return server->handle(request(QStringLiteral("indicadores"), QStringLiteral("panora.maquinas"),
                                      QStringLiteral("05/03/2024 07:30:00"),
                                      QStringLiteral("30/12/1899 10:00:00"), QStringLiteral("1")));
    }

    QTemporaryDir dir;
    QDateTime relogio;
    std::unique_ptr<TerminalRegistry> registry;
    std::unique_ptr<PlantModel> model;
    std::unique_ptr<PlantServer> server;
    std::unique_ptr<ProgrammingFeed> feed;
};

// A generated plant of 2000 machines keeps every sector at 99 machines or fewer and has 80
// simultaneous machines in total. Sizes 0 and 2001 throw invalid_argument.
TEST_F(PlantProgrammingTest, GeneratedPlantsUpToTwoThousandMachines)
{
    const PlantScenario s = PlantScenario::generated(2000);
    int maquinas = 0, simultaneas = 0;
    for (const ScenarioSector& sector : s.sectors) {
        EXPECT_LE(sector.maquinas.size(), 99u);
        maquinas += int(sector.maquinas.size());
        for (const ScenarioMachine& m : sector.maquinas)
            simultaneas += m.simultanea;
    }
    EXPECT_EQ(maquinas, 2000);
    EXPECT_EQ(simultaneas, 80);
    EXPECT_THROW(PlantScenario::generated(0), std::invalid_argument);
    EXPECT_THROW(PlantScenario::generated(2001), std::invalid_argument);
}

// The reply is the machine list first, then task-list messages, then panora.maquinas.fim. Every
// table is read with the terminal's own readers.
TEST_F(PlantProgrammingTest, MachineListTaskListsAndEndReadWithTheTerminalsReaders)
{
    const std::vector<TProtMsg> out = askForMachines();
    ASSERT_GE(out.size(), 3u);
    EXPECT_EQ(out.front().Acao, u"panora.maquinas.result");
    EXPECT_EQ(out.back().Acao, u"panora.maquinas.fim");
    for (const TProtMsg& m : out)
        EXPECT_EQ(m.IDDestino, kTerminal);

    // Apontamentos is present exactly for simultaneous machines. At least one of them must have
    // records at this working hour.
    const std::vector<TMaquinaLida> maquinas = LerMaquinas(out.front().Mensagem, true, nowAsDayCount());
    ASSERT_EQ(maquinas.size(), 60u);
    std::set<int> codes;
    int withApontamentos = 0;
    for (const TMaquinaLida& m : maquinas) {
        codes.insert(m.Info.Codigo);
        EXPECT_EQ(m.Apontamentos.has_value(), m.Info.Simultanea);
        withApontamentos += m.Apontamentos && !m.Apontamentos->empty();
    }
    EXPECT_EQ(codes.size(), 60u);
    EXPECT_GT(withApontamentos, 0) << "simultaneous machines run several records in working hours";

    std::set<ETarefaTipo> tipos;
    std::set<ETarefaRitimo> ritmos;
    int photos = 0;
    // Skips the first (machine list) and last (end marker) messages. Each middle message's tasks
    // all belong to one machine and have unique CodPP keys.
    for (std::size_t i = 1; i + 1 < out.size(); ++i) {
        EXPECT_EQ(out[i].Acao, u"panora.maquinas.tarefa.result");
        const std::vector<TTarefaLida> tasks = LerTarefas(out[i].Mensagem);
        ASSERT_FALSE(tasks.empty());
        std::set<QString> keys;
        for (const TTarefaLida& t : tasks) {
            EXPECT_EQ(t.Dados.CodMaquina, tasks.front().Dados.CodMaquina);
            EXPECT_TRUE(keys.insert(t.Dados.CodPP).second) << "task keys are unique per machine";
            tipos.insert(t.Dados.Tipo);
            ritmos.insert(t.Dados.Ritimo);
            photos += t.Foto.has_value();
        }
    }
    EXPECT_EQ(tipos.size(), 3u) << "executed, current and future tasks";
    EXPECT_EQ(ritmos.size(), 3u) << "normal, risk and critical tasks";
    EXPECT_GT(photos, 0);
}

// A FuncFoto select for employee 3 returns that employee's code, name and a 96 × 96 picture.
TEST_F(PlantProgrammingTest, PhotoQueryAnswersTheEmployee)
{
    const std::vector<TProtMsg> out =
        server->handle(request(QStringLiteral("sup.remoto"), QStringLiteral("sqlquery"),
                               QStringLiteral("qtSelect"), QStringLiteral("FuncFoto"), QStringLiteral("3")));
    ASSERT_EQ(out.size(), 1u);
    EXPECT_EQ(out[0].Acao, u"sqlquery.result");
    EXPECT_EQ(out[0].Parametro2, u"FuncFoto");
    const std::optional<TFotoLida> photo = LerFotoFuncionario(out[0].Mensagem);
    ASSERT_TRUE(photo.has_value());
    EXPECT_EQ(photo->Codigo, 3);
    EXPECT_EQ(photo->Nome, model->employee(3)->nome);
    EXPECT_EQ(DecodeImage(photo->Foto).size(), QSize(96, 96));

    // An unknown employee code is still answered with one message, but with an empty Mensagem.
    const std::vector<TProtMsg> desconhecido = server->handle(
        request(QStringLiteral("sup.remoto"), QStringLiteral("sqlquery"), QStringLiteral("qtSelect"),
                QStringLiteral("FuncFoto"), QStringLiteral("99999")));
    ASSERT_EQ(desconhecido.size(), 1u);
    EXPECT_TRUE(desconhecido[0].Mensagem.isEmpty());
}

// Nothing is sent before any machine request. After one, the clock moves 60 s per loop for 30
// minutes, and the terminal renews on even minutes. Counts are keyed by "Tipo/Acao". Settings must
// arrive exactly once and new facts once per minute: 30 in all.
TEST_F(PlantProgrammingTest, SubscribersGetSettingsStatusChangesOeeAndFacts)
{
    EXPECT_TRUE(feed->tick(nowAsDayCount()).empty()) << "nobody asked for machines yet";
    askForMachines();
    std::map<QString, int> acoes;
    for (int minute = 0; minute < 30; ++minute) {
        relogio = relogio.addSecs(60);
        if (minute % 2 == 0)
            askForMachines(); // the terminal asks every two minutes
        for (const TProtMsg& m : feed->tick(nowAsDayCount())) {
            EXPECT_EQ(m.IDDestino, kTerminal);
            ++acoes[m.Tipo + QLatin1Char('/') + m.Acao];
            if (m.Acao == u"status.info.result") {
                TMaquinaMonitor monitor;
                EXPECT_NO_THROW(monitor.LoadFromMessage(m));
                // Parametro3 can be empty; it is only parsed as records when present.
                if (!m.Parametro3.isEmpty()) {
                    EXPECT_NO_THROW(LerApontamentos(m.Parametro3, true));
                }
            } else if (m.Acao == u"execucao.result") {
                EXPECT_NO_THROW(LerExecucoes(m.Mensagem));
            } else if (m.Acao == u"configuracao") {
                // Every configuration message must carry 10 hours.
                EXPECT_EQ(LerConfiguracao(m.Mensagem).QtdeHoras, 10);
            }
        }
    }
    EXPECT_EQ(acoes[QStringLiteral("panora/configuracao")], 1);
    EXPECT_GT(acoes[QStringLiteral("apontamento.maquina/status.result")], 0);
    EXPECT_GT(acoes[QStringLiteral("apontamento.maquina/status.info.result")], 0);
    EXPECT_GT(acoes[QStringLiteral("indicadores/toee.result")], 0);
    EXPECT_EQ(acoes[QStringLiteral("fatos.relevantes/novos")], 30);

    // The subscription lapses when the terminal stops asking.
    relogio = relogio.addSecs(10 * 60);
    EXPECT_TRUE(feed->tick(nowAsDayCount()).empty());
}

} // namespace
