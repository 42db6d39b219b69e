// The simulator's floor plan (pictures and positions) and the script it plays to each plant
// display, without a network: envelopes in, envelopes out.
#include "domain/image_decode.h"
#include "messaging/clock.h"
#include "messaging/transport.h"
#include "services/plant-sim/display_script.h"
#include "services/plant-sim/plant_floor.h"

#include <QRectF>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <memory>

using namespace panora;
using namespace panora::plantsim;

namespace {

// Terminal ID used as the default origin of every request; answers are expected to come back
// addressed to it.
const QString kTerminal = QStringLiteral("ZOQ_PANORA_000.000.000_0_42");

// Parses the dataset text carried in a message field (Mensagem or Parametro1) into a Dataset
// through the transport's converter.
Dataset decode(const QString& text)
{
    Dataset table;
    TZOQFDTransport::ConvertFromString(table, text);
    return table;
}

// Each test gets a fresh registry file, model and server. Members are destroyed in reverse order,
// so the server goes before the model and registry it refers to, and the temporary directory
// outlives the registry's file.
class SimulatorDisplayTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(dir.isValid());
        // The clock is pinned so the model built from nowAsDayCount() is reproducible. TearDown
        // clears the source so later tests don't inherit it.
        Clock::setSource([] { return QDateTime(QDate(2024, 3, 5), QTime(10, 0)); });
        registry = std::make_unique<TerminalRegistry>(dir.filePath(QStringLiteral("ids.sqlite")));
        // Standard scenario with seed 3, starting at the pinned time; the server below takes the
        // model and registry by reference, so they must be built first.
        model = std::make_unique<PlantModel>(PlantScenario::standard(), 3, nowAsDayCount());
        server = std::make_unique<PlantServer>(PlantServerOptions{}, *model, *registry);
    }
    void TearDown() override { Clock::setSource({}); }

    // Builds a request envelope addressed to the server's own instance name. Parametro3 wraps the
    // origin as "{GUID-<origin>}", so terminals "A" and "B" register under different GUIDs.
    TProtMsg request(const QString& tipo, const QString& acao, const QString& origin = kTerminal)
    {
        TProtMsg m;
        InicializarProtMsg(m);
        m.IDOrigem = origin;
        m.IDDestino = server->instanceName();
        m.Tipo = tipo;
        m.Acao = acao;
        m.Parametro1 = QStringLiteral("0");
        m.Parametro2 = QStringLiteral("PANORA_0");
        m.Parametro3 = QStringLiteral("{GUID-") + origin + QLatin1Char('}');
        return m;
    }

    // Acao of each message, in order.
    static QStringList acoes(const std::vector<TProtMsg>& out)
    {
        QStringList a;
        for (const TProtMsg& m : out)
            a << m.Acao;
        return a;
    }

    QTemporaryDir dir;
    std::unique_ptr<TerminalRegistry> registry;
    std::unique_ptr<PlantModel> model;
    std::unique_ptr<PlantServer> server;
};

// The standard scenario has 3 sectors. Mensagem holds one row per sector, each with a PNG of
// kPlanSize and a distinct image. Parametro1 holds one row per machine with its position and
// sector.
TEST_F(SimulatorDisplayTest, FloorPlanAnswerCarriesAPicturePerSectorAndEveryMachineInABayOfIt)
{
    // The feed is only constructed here and lives for the whole test while the server handles the
    // request.
    FloorPlanFeed feed(*server, *model);
    const std::vector<TProtMsg> out =
        server->handle(request(QStringLiteral("plantafabrica"), QStringLiteral("planta")));
    ASSERT_EQ(out.size(), 1u);
    EXPECT_EQ(out[0].Acao, QStringLiteral("planta.result"));
    EXPECT_EQ(out[0].IDDestino, kTerminal);

    Dataset sectors = decode(out[0].Mensagem);
    ASSERT_EQ(sectors.recordCount(), 3);
    QList<QByteArray> plans;
    for (sectors.first(); !sectors.eof(); sectors.next()) {
        const QByteArray png = sectors.field(QStringLiteral("PLANTA")).asBytes();
        EXPECT_EQ(DecodeImage(png).size(), kPlanSize);
        EXPECT_EQ(sectors.field(QStringLiteral("LARGURA_TELA")).asFloat(), kPlanSize.width());
        EXPECT_FALSE(plans.contains(png)) << "two sectors share a plan";
        plans << png;
    }

    Dataset positions = decode(out[0].Parametro1);
    ASSERT_EQ(positions.recordCount(), int(model->machines().size()));
    QList<QRectF> tiles;
    for (positions.first(); !positions.eof(); positions.next()) {
        // Each machine is treated as a 30 by 30 tile at its POSICAO_X/POSICAO_Y. The tile must lie
        // wholly inside the plan's rectangle.
        const QRectF tile(positions.field(QStringLiteral("POSICAO_X")).asFloat(),
                          positions.field(QStringLiteral("POSICAO_Y")).asFloat(), 30, 30);
        EXPECT_TRUE(QRectF(QPointF(0, 0), QSizeF(kPlanSize)).contains(tile));
        const int sector = positions.field(QStringLiteral("COD_SETOR")).asInteger();
        // Each tile is compared with every earlier one. Overlap is allowed only across sectors.
        // positions.cell(i, ...) reads the sector of earlier row i, which relies on tiles being
        // appended in record order.
        for (qsizetype i = 0; i < tiles.size(); ++i)
            EXPECT_FALSE(tiles[i].intersects(tile) &&
                         positions.cell(int(i), QStringLiteral("COD_SETOR")).asInteger() == sector);
        tiles << tile;
    }
}

// With both FloorFaults flags set, the record at recordCount() - 1 of each table carries a fault.
// Its picture fails to decode, and its machine's X lies beyond the plan width.
TEST_F(SimulatorDisplayTest, FloorPlanFaultsForTheBadInputScenario)
{
    FloorPlanFeed feed(*server, *model, FloorFaults{true, true});
    const TProtMsg out =
        server->handle(request(QStringLiteral("plantafabrica"), QStringLiteral("planta"))).at(0);
    Dataset sectors = decode(out.Mensagem);
    sectors.setRecNo(sectors.recordCount() - 1);
    EXPECT_THROW(DecodeImage(sectors.field(QStringLiteral("PLANTA")).asBytes()), EImageDecodeError);
    Dataset positions = decode(out.Parametro1);
    positions.setRecNo(positions.recordCount() - 1);
    EXPECT_GT(positions.field(QStringLiteral("POSICAO_X")).asFloat(), kPlanSize.width());
}

// A tick before any terminal has registered sends nothing that matters. Registration is answered
// with registrar.result followed by telas.result, which lists 4 screens and starts with tvGeral
// for 3 seconds. The script then fires at 10 500 ms and 11 000 ms.
TEST_F(SimulatorDisplayTest, RegisteredTerminalGetsTheScreenListThenTheScriptInTime)
{
    DisplayScriptPlayer player(*server, *model, *DisplayScript::scripted(QStringLiteral("rotation")));
    // This tick's output is discarded. It only sets the player's time before the terminal
    // registers.
    player.tick(10'000);
    const std::vector<TProtMsg> record =
        server->handle(request(QStringLiteral("panora"), QStringLiteral("registrar")));
    ASSERT_EQ(acoes(record),
              (QStringList{QStringLiteral("registrar.result"), QStringLiteral("telas.result")}));
    Dataset telas = decode(record[1].Mensagem);
    EXPECT_EQ(telas.recordCount(), 4);
    EXPECT_EQ(telas.field(QStringLiteral("TELA")).asString(), QStringLiteral("tvGeral"));
    EXPECT_EQ(telas.field(QStringLiteral("SEGUNDOS")).asInteger(), 3);
    EXPECT_EQ(record[1].IDDestino, kTerminal);

    // One millisecond before the event is due, nothing is sent. At 10 500 ms the facts arrive.
    EXPECT_TRUE(player.tick(10'499).empty());
    const std::vector<TProtMsg> fatos = player.tick(10'500);
    ASSERT_EQ(acoes(fatos), QStringList{QStringLiteral("ultimos.result")});
    EXPECT_EQ(fatos[0].Tipo, QStringLiteral("alerta"));
    // The facts table has 4 rows, and the first row's IMAGEM must be a decodable picture.
    Dataset table = decode(fatos[0].Mensagem);
    EXPECT_EQ(table.recordCount(), 4);
    EXPECT_NO_THROW(DecodeImage(table.field(QStringLiteral("IMAGEM")).asBytes()));
    EXPECT_EQ(acoes(player.tick(11'000)), QStringList{QStringLiteral("paginacao.iniciar")});
    EXPECT_TRUE(player.tick(60'000).empty()); // the scripted scenario is over
}

// A single tick at 60 s delivers all seven scripted events at once and in script order. A long gap
// between ticks catches up on missed events rather than dropping or reordering them.
TEST_F(SimulatorDisplayTest, ScriptedJumpsComeInOrderEvenAfterALongPause)
{
    DisplayScriptPlayer player(*server, *model, *DisplayScript::scripted(QStringLiteral("jumps")));
    server->handle(request(QStringLiteral("panora"), QStringLiteral("registrar")));
    EXPECT_EQ(acoes(player.tick(60'000)),
              (QStringList{QStringLiteral("irpara.layout04"), QStringLiteral("irpara.layout03"),
                           QStringLiteral("irpara.layout01"), QStringLiteral("irpara.layout02"),
                           QStringLiteral("paginacao.iniciar"), QStringLiteral("paginacao.parar"),
                           QStringLiteral("irpara.layout04")}));
}

// Two terminals are registered, and ticks run every kTickMs for ten minutes. The expected counts
// are totals over both terminals: per terminal, one paging start, ten indicator updates and three
// fact messages.
TEST_F(SimulatorDisplayTest, LivelyScriptRepeatsIndicatorsAndFactsForEveryTerminal)
{
    const DisplayScript lively = DisplayScript::lively(QStringLiteral("standard"));
    DisplayScriptPlayer player(*server, *model, lively);
    server->handle(request(QStringLiteral("panora"), QStringLiteral("registrar"), QStringLiteral("A")));
    server->handle(request(QStringLiteral("panora"), QStringLiteral("registrar"), QStringLiteral("B")));
    int indicadores = 0, fatos = 0, starts = 0;
    QSet<QString> destinations;
    // The bound is inclusive, so an event due at exactly 600 000 ms is counted.
    for (qint64 t = 0; t <= 10 * 60'000; t += DisplayScriptPlayer::kTickMs) {
        for (const TProtMsg& m : player.tick(t)) {
            // Each comparison is a bool that adds 0 or 1 to its counter.
            indicadores += m.Acao == u"tkpi.atualizar";
            fatos += m.Acao == u"ultimos.result";
            starts += m.Acao == u"paginacao.iniciar";
            destinations << m.IDDestino;
        }
    }
    EXPECT_EQ(starts, 2);
    EXPECT_EQ(indicadores, 2 * 10);
    EXPECT_EQ(fatos, 2 * 3); // at 20 s, 4 min 20 s and 8 min 20 s
    EXPECT_EQ(destinations, (QSet<QString>{QStringLiteral("A"), QStringLiteral("B")}));
}

// Every scripted name resolves to a script whose plant is a known scenario. The plain scenario
// names "standard" and "small" yield no scripted script.
TEST_F(SimulatorDisplayTest, PlantNamesPlayTheLivelyScriptAndOnlyScriptedNamesAreScripted)
{
    for (const QString& nome : DisplayScript::scriptedNames()) {
        const std::optional<DisplayScript> s = DisplayScript::scripted(nome);
        ASSERT_TRUE(s) << nome.toStdString();
        EXPECT_TRUE(PlantScenario::byName(s->plant));
    }
    EXPECT_FALSE(DisplayScript::scripted(QStringLiteral("standard")));
    EXPECT_FALSE(DisplayScript::scripted(QStringLiteral("small")));
}

} // namespace
