// The screen rotation: the tick schedule, the server's list, start, stop and jumps, and the
// lists that do not fit the position.
#include "tests/unit/app/dm_principal_support.h"

#include "messaging/transport.h"
#include "tests/support/wait.h"

namespace panora::test {
namespace {

// A main window whose navigation makes the screen current and records each opening.
class NavigatingWindow : public FakeMainWindow {
public:
    // Each navigation override makes the screen current and records it. Tests can then see both
    // what is shown and how often a screen was opened.
    void IrParaGeral() override { abrir(ETelaAtual::Geral); }
    void IrParaProgramacaoFabrica() override { abrir(ETelaAtual::ProgramacaoFabrica); }
    void IrParaFatosRelevantes() override { abrir(ETelaAtual::FatosRelevantes); }
    void IrParaPlantaFabrica() override { abrir(ETelaAtual::PlantaFabrica); }

    // Openings are kept in call order; tests clear the list to look at one action.
    std::vector<ETelaAtual> aberturas;

private:
    void abrir(ETelaAtual t)
    {
        current = t;
        aberturas.push_back(t);
    }
};

// One row of the server's screen list: the screen name as sent and how many seconds it stays.
struct Entrada {
    const char* tela;
    int seconds;
};

// Builds a TELAS table with a TELA string column and a SEGUNDOS 32-bit column, one row per entry.
// It then serializes the table into the text that a telas.result message carries.
QString screenListTable(const std::vector<Entrada>& entries)
{
    Dataset table(QStringLiteral("TELAS"));
    table.addField(QStringLiteral("TELA"), FieldType::String);
    table.addField(QStringLiteral("SEGUNDOS"), FieldType::Int32);
    table.open();
    for (const Entrada& e : entries)
        table.appendRow({Value(e.tela), Value(qint32(e.seconds))});
    return TZOQFDTransport::ConvertToString(table);
}

class RotationTest : public ControllerTest {
protected:
    void SetUp() override
    {
        ControllerTest::SetUp();
        // The controller is built after the base setup so that it uses this fixture's navigating
        // window; tests that need other options replace it.
        controller = std::make_unique<TDMPrincipal>(&mainWindow, options());
    }

    void panora(const QString& acao, const QString& mensagem = {})
    {
        controller->Dispatch(
            envelope(QStringLiteral("000.000.000_serverqav"), QStringLiteral("panora"), acao, mensagem));
    }

    // The screen current after each of n ticks.
    std::vector<ETelaAtual> ticks(int n)
    {
        std::vector<ETelaAtual> telas;
        for (int i = 0; i < n; ++i) {
            // Calls the timer slot directly, so ticks happen without waiting and even while the
            // timer is stopped.
            controller->TimerPaginacaoTimer();
            telas.push_back(mainWindow.current);
        }
        return telas;
    }

    NavigatingWindow mainWindow;
};

TEST_F(RotationTest, DefaultListOpensEachScreenOnceForItsFifteenSeconds)
{
    // Geral is already shown, so positioning on the first entry opens nothing.
    mainWindow.current = ETelaAtual::Geral;
    const std::vector<ETelaAtual> telas = ticks(75);
    for (int tick = 1; tick <= 75; ++tick) {
        // Tick 1 positions on entry 0 and counts as its first second, so Geral holds through tick
        // 14. Each later entry, opened on its switching tick, holds 15 more ticks, e.g.
        // ProgramacaoFabrica from 15 to 29 and Geral again from 60 to 74.
        ETelaAtual esperada = ETelaAtual::Geral;
        if (tick >= 15 && tick < 30)
            esperada = ETelaAtual::ProgramacaoFabrica;
        else if (tick >= 30 && tick < 45)
            esperada = ETelaAtual::PlantaFabrica;
        else if (tick >= 45 && tick < 60)
            esperada = ETelaAtual::FatosRelevantes;
        else if (tick == 75) // the second round gives the first entry its full 15 ticks
            esperada = ETelaAtual::ProgramacaoFabrica;
        EXPECT_EQ(telas[std::size_t(tick - 1)], esperada) << "tick " << tick;
    }
    // A screen that is current is not opened again on every tick.
    EXPECT_EQ(mainWindow.aberturas,
              (std::vector<ETelaAtual>{ETelaAtual::ProgramacaoFabrica, ETelaAtual::PlantaFabrica,
                                       ETelaAtual::FatosRelevantes, ETelaAtual::Geral,
                                       ETelaAtual::ProgramacaoFabrica}));
}

TEST_F(RotationTest, StartedFromTheMenuOpensTheFirstEntryAtOnce)
{
    // From the menu, no screen of the rotation is shown, so the first tick opens entry 0 right
    // away.
    mainWindow.current = ETelaAtual::Menu;
    ticks(1);
    EXPECT_EQ(mainWindow.aberturas, std::vector<ETelaAtual>{ETelaAtual::Geral});
}

TEST_F(RotationTest, ServerListReplacesTheDefaultOneAndTheTimerFollowsStartAndStop)
{
    // Names are trimmed, so the padded tvFatosRelevantes is recognised; the last row is an unknown
    // name with zero seconds.
    panora(QStringLiteral("telas.result"),
           screenListTable({{"tvSetores", 2}, {" tvFatosRelevantes ", 1}, {"tvDashBoard", 1}, {"outra", 0}}));
    const auto& lista = controller->Configuracao().Telas();
    ASSERT_EQ(lista.size(), 4u);
    EXPECT_EQ(lista[0]->Tela(), ETelaPanora::tvSetores);
    EXPECT_EQ(lista[1]->Tela(), ETelaPanora::tvFatosRelevantes);
    // tvDashBoard is expected to become tvGeral, and so is the unknown outra.
    EXPECT_EQ(lista[2]->Tela(), ETelaPanora::tvGeral);
    EXPECT_EQ(lista[3]->Tela(), ETelaPanora::tvGeral);
    // A new list leaves the rotation unpositioned.
    EXPECT_EQ(controller->ConfigTelaAtualIndex(), -1);
    EXPECT_TRUE(logLines().contains(
        QStringLiteral("Tela desconhecida na paginação: \"outra\" (exibida como tvGeral)")));
    EXPECT_TRUE(logLines().contains(QStringLiteral("Tela outra com 0 segundos na paginação")));

    EXPECT_FALSE(controller->TimerPaginacao().isActive());
    panora(QStringLiteral("paginacao.iniciar"));
    EXPECT_TRUE(controller->TimerPaginacao().isActive());
    // A second start is harmless: the timer stays active.
    panora(QStringLiteral("paginacao.iniciar"));
    EXPECT_TRUE(controller->TimerPaginacao().isActive());
    panora(QStringLiteral("paginacao.parar"));
    // Traced for the six direct ticks below: tick 1 positions on tvSetores as its first second,
    // and tick 2 ends its two, so tick 2 shows the facts. The facts end at tick 3, the dashboard
    // entry at tick 4 and the zero-second entry at tick 5, which wraps back to tvSetores.
    EXPECT_FALSE(controller->TimerPaginacao().isActive());

    // Planta 2 s, facts 1 s, OEE 1 s, and the 0-second entry moves on at its first tick.
    EXPECT_EQ(ticks(6), (std::vector<ETelaAtual>{ETelaAtual::PlantaFabrica, ETelaAtual::FatosRelevantes,
                                                 ETelaAtual::Geral, ETelaAtual::Geral,
                                                 ETelaAtual::PlantaFabrica, ETelaAtual::PlantaFabrica}));
}

TEST_F(RotationTest, ListsThatDoNotFitThePosition)
{
    struct Caso {
        const char* nome;
        std::vector<Entrada> lista;
        int indiceAntes;  // -1: never ticked before the list arrives
        int indiceDepois; // after one tick with the new list
        ETelaAtual screenAfter;
    };
    // Expected results by case. A one-entry list that was never positioned stays at -1 and opens
    // nothing, while an already positioned one lands on entry 0 and shows the floor plan. A
    // position past the end of a shorter list falls back to 0, and an empty list keeps index 3 and
    // opens nothing.
    const Caso casos[] = {
        {"one entry, never positioned: does not start", {{"tvSetores", 5}}, -1, -1, ETelaAtual::Menu},
        {"one entry, already positioned: keeps showing it",
         {{"tvSetores", 5}},
         1,
         0,
         ETelaAtual::PlantaFabrica},
        {"shorter list: back to its first entry",
         {{"tvSetores", 5}, {"tvFatosRelevantes", 5}},
         3,
         0,
         ETelaAtual::PlantaFabrica},
        {"empty list: nothing is opened", {}, 3, 3, ETelaAtual::Menu},
    };
    for (const Caso& c : casos) {
        SCOPED_TRACE(c.nome);
        // Each case starts from a fresh controller on the default list of four 15-second entries.
        controller = std::make_unique<TDMPrincipal>(&mainWindow, options());
        mainWindow.current = ETelaAtual::Menu;
        // Default list of 15-second entries: reach the wanted position first.
        for (int i = 0; c.indiceAntes >= 0 && controller->ConfigTelaAtualIndex() != c.indiceAntes; ++i) {
            // This bounds the search: one round of the default list is 60 ticks, so 100 is enough
            // to reach any of its indexes.
            ASSERT_LT(i, 100);
            controller->TimerPaginacaoTimer();
        }
        // Showing the menu again makes screenAfter tell whether the tick after the new list opened
        // anything.
        mainWindow.current = ETelaAtual::Menu;
        panora(QStringLiteral("telas.result"), screenListTable(c.lista));
        controller->TimerPaginacaoTimer();
        EXPECT_EQ(controller->ConfigTelaAtualIndex(), c.indiceDepois);
        EXPECT_EQ(mainWindow.current, c.screenAfter);
        // Every later tick goes on without failing.
        ticks(20);
    }
}

TEST_F(RotationTest, TableThatCannotBeReadKeepsTheRotationList)
{
    // Two payloads that cannot become a screen list: text that is not a table, and a TELAS table
    // without the SEGUNDOS column.
    const std::vector<QString> ruins{QStringLiteral("not a table"), [] {
                                         Dataset t(QStringLiteral("TELAS"));
                                         t.addField(QStringLiteral("TELA"), FieldType::String);
                                         t.open();
                                         t.appendRow({Value("tvSetores")});
                                         return TZOQFDTransport::ConvertToString(t);
                                     }()};
    for (const QString& ruim : ruins) {
        // Dispatch throws, and the four-entry default list stays.
        EXPECT_ANY_THROW(panora(QStringLiteral("telas.result"), ruim));
        EXPECT_EQ(controller->Configuracao().Telas().size(), 4u);
    }
    // Each discarded message leaves one log line, so there are two in all.
    EXPECT_TRUE(logLines()
                    .filter(QStringLiteral("MensagemPanora (panora/telas.result): mensagem descartada"))
                    .size() == 2);
}

TEST_F(RotationTest, JumpsOpenAtOnceWithoutMovingTheRotation)
{
    mainWindow.current = ETelaAtual::Geral;
    const struct {
        const char* acao;
        ETelaAtual tela;
    } saltos[] = {
        {"irpara.layout01", ETelaAtual::Geral},
        {"irpara.layout02", ETelaAtual::ProgramacaoFabrica},
        {"irpara.layout03", ETelaAtual::FatosRelevantes},
        {"irpara.layout04", ETelaAtual::PlantaFabrica},
    };
    for (const auto& s : saltos) {
        mainWindow.aberturas.clear();
        // Each layout action opens its screen exactly once, whatever is current.
        panora(QString::fromLatin1(s.acao));
        EXPECT_EQ(mainWindow.aberturas, std::vector<ETelaAtual>{s.tela}) << s.acao;
    }
    // An unknown layout number opens nothing, so the floor plan from layout04 stays.
    panora(QStringLiteral("irpara.layout05"));
    EXPECT_EQ(mainWindow.current, ETelaAtual::PlantaFabrica);

    // Running: the next tick brings the rotation's screen back.
    ticks(1);
    // The jumps did not move the rotation: this tick positions on entry 0 of the default list and
    // shows Geral again.
    EXPECT_EQ(mainWindow.current, ETelaAtual::Geral);
    EXPECT_EQ(controller->ConfigTelaAtualIndex(), 0);

    // Stopped, then a jump: the floor plan is shown and stays.
    panora(QStringLiteral("paginacao.parar"));
    panora(QStringLiteral("irpara.layout04"));
    EXPECT_EQ(mainWindow.current, ETelaAtual::PlantaFabrica);
    // A jump neither starts the timer nor is undone, since no tick follows while the timer is
    // stopped.
    EXPECT_FALSE(controller->TimerPaginacao().isActive());
}

TEST_F(RotationTest, TheTimerDrivesTheTicks)
{
    ControllerOptions o = options();
    // A 5 ms tick period lets the real timer run the rotation within the test.
    o.rotationInterval = std::chrono::milliseconds(5);
    controller = std::make_unique<TDMPrincipal>(&mainWindow, std::move(o));
    panora(QStringLiteral("telas.result"), screenListTable({{"tvGeral", 1}, {"tvSetores", 1}}));
    panora(QStringLiteral("paginacao.iniciar"));
    // Polls until three screens were opened. With one-second entries every later tick switches
    // screens, so the openings alternate between the floor plan and Geral.
    ASSERT_TRUE(waitUntil([&] { return mainWindow.aberturas.size() >= 3; }));
    EXPECT_EQ(mainWindow.aberturas[0], ETelaAtual::PlantaFabrica);
    EXPECT_EQ(mainWindow.aberturas[1], ETelaAtual::Geral);
    EXPECT_EQ(mainWindow.aberturas[2], ETelaAtual::PlantaFabrica);
}

} // namespace
} // namespace panora::test
