// The floor plan: tabs per sector, the plan's zoom in its view, tiles and their colours, the
// alert ring with its timer, the sector rotation, and the screen's requests and updates.
#include "tests/support/wait.h"
#include "tests/unit/ui_shell/shell_fixture.h"

#include "ui/production/floor_plan_registration.h"
#include "ui/production/floor_plan_screen.h"

#include <QTabWidget>

namespace panora::test {
namespace {

// Builds an all-white RGB32 picture of w by h pixels to stand as a sector's floor plan.
QImage plano(int w, int h)
{
    QImage image(w, h, QImage::Format_RGB32);
    image.fill(Qt::white);
    return image;
}

// Fixture: the Brazilian locale and the fixed clock make the date fields of the status request
// come out as "05/06/2024 14:30:00", and configuration ID 7 becomes that request's fifth field.
class FloorPlanTest : public ShellTest {
protected:
    void SetUp() override
    {
        ShellTest::SetUp();
        QLocale::setDefault(QLocale(QLocale::Portuguese, QLocale::Brazil));
        // Every read of the clock returns this instant, so both date fields of the status request
        // are equal.
        Clock::setSource([] { return QDateTime(QDate(2024, 6, 5), QTime(14, 30, 0)); });
        controller.config.SetID(7);
        tela = std::make_unique<TFormPlantaFabrica>(&controller);
        tela->resize(1200, 700);
        tela->show();
    }
    void TearDown() override
    {
        // The screen was built with a pointer to the fixture's controller, so it is destroyed
        // before the locale is reset and the base fixture tears down.
        tela.reset();
        QLocale::setDefault(QLocale::c());
        ShellTest::TearDown();
    }

    TZOQFMXMapaFabrica& mapa() { return *tela->ZOQFMXMapaFabrica1(); }
    // aba is a tab index, not a sector code; the result is null when that tab has no tile for the
    // machine code, which the tests use to check that a placement is absent.
    TZOQFMXInfoMaquina* tile(int aba, int code) { return mapa().Planta(aba)->Maquina(code); }
    // Collects the tab captions in tab order, one per tab of the map.
    QStringList abas()
    {
        QStringList names;
        for (int i = 0; i < mapa().QtdeAbas(); ++i)
            names << mapa().TabControl()->tabText(i);
        return names;
    }

    std::unique_ptr<TFormPlantaFabrica> tela;
};

TEST_F(FloorPlanTest, AsksForTheLayoutUntilASectorArrivesThenForStatusesAfterEachDrawing)
{
    // The layout request: two fixed fields followed by four empty ones.
    const QStringList planRequest{QStringLiteral("plantafabrica"), QStringLiteral("planta"), {}, {}, {}, {}};
    tela->Inicializar();
    // Two calls give two identical requests, so repeated calls are not collapsed while no sector
    // has arrived.
    tela->Inicializar();
    EXPECT_EQ(controller.sent, (QList<QStringList>{planRequest, planRequest}));

    const QImage picture = plano(100, 50);
    // The declared size goes in as height then width: 50 high and 100 wide, matching the 100 by 50
    // picture.
    tela->AtualizarSetor(1, QStringLiteral("Usinagem"), &picture, 50, 100);
    tela->AtualizarTela();
    // Once a sector has been drawn, Inicializar sends the status request instead of the layout
    // request.
    tela->Inicializar();
    ASSERT_EQ(controller.sent.size(), 3);
    EXPECT_EQ(controller.sent[2], (QStringList{QStringLiteral("indicadores"),
                                                   QStringLiteral("panora.maquinas"),
                                                   QStringLiteral("05/06/2024 14:30:00"),
                                                   QStringLiteral("05/06/2024 14:30:00"),
                                                   QStringLiteral("7"),
                                                   {}}));
}

TEST_F(FloorPlanTest, OneTabPerSectorCaptionNeverRemovedAndPlacementsReplacedWithTheSector)
{
    const QImage picture = plano(200, 100);
    // Sector 2 arrives first, yet its tab is second in the captions below, so arrival order does
    // not set tab order.
    tela->AtualizarSetor(2, QStringLiteral("Montagem"), nullptr, 0, 0);
    tela->AtualizarSetor(1, QStringLiteral("Usinagem"), &picture, 100, 200);
    tela->AtualizarMaquina(1, 10, QStringLiteral("Torno"), 20, 30);
    tela->AtualizarMaquina(1, 11, QStringLiteral("Fresa"), 60, 30);
    // Machine 10 placed in a second sector gets its own tile there.
    tela->AtualizarMaquina(2, 10, QStringLiteral("Torno"), 5, 5);
    // Sector 9 never arrived, so this placement is dropped: the two tabs hold only two tiles and
    // one tile.
    tela->AtualizarMaquina(9, 12, QStringLiteral("sem setor"), 1, 1);
    tela->AtualizarTela();
    EXPECT_EQ(abas(), (QStringList{QStringLiteral("Usinagem"), QStringLiteral("Montagem")}));
    EXPECT_EQ(mapa().Planta(0)->Maquinas().size(), 2u);
    EXPECT_EQ(mapa().Planta(1)->Maquinas().size(), 1u);
    // A tile sits at the x, y it was given, in scene coordinates.
    EXPECT_EQ(tile(0, 11)->pos(), QPointF(60, 30));

    // The same sector again drops its placements until they come again; a sector that is not in
    // the reply keeps its tab; a new description adds a tab; an equal one shares it.
    tela->AtualizarSetor(1, QStringLiteral("Usinagem"), &picture, 100, 200);
    tela->AtualizarSetor(3, QStringLiteral("Pintura"), nullptr, 0, 0);
    // "Montagem" is already a caption, so sector 4 draws into sector 2's tab instead of adding
    // one.
    tela->AtualizarSetor(4, QStringLiteral("Montagem"), nullptr, 0, 0);
    tela->AtualizarMaquina(4, 40, QStringLiteral("Cabine"), 1, 1);
    tela->AtualizarTela();
    EXPECT_EQ(abas(), (QStringList{QStringLiteral("Usinagem"), QStringLiteral("Montagem"),
                                   QStringLiteral("Pintura")}));
    // Sector 1 was sent again with no placements, so its tab is now empty.
    EXPECT_TRUE(mapa().Planta(0)->Maquinas().empty());
    EXPECT_NE(tile(1, 40), nullptr); // sector 4 drawn after sector 2 in the shared tab
    // Sector 2 was not sent again; its tab stays, but its placement of machine 10 is gone after
    // the redraw.
    EXPECT_EQ(tile(1, 10), nullptr);
}

// Worked numbers: the 1200 by 600 viewport holds the 2:1 plan in a 70% area of 840 by 420, centred
// at (180, 90); 840 / 1000 gives a scale of 0.84, so scene (100, 50) lands 84 and 42 pixels from
// the origin and the tile side shrinks by the same factor.
TEST_F(FloorPlanTest, PlanIsScaledByTheZoomRuleAndTilesKeepTheirPlace)
{
    const QImage picture = plano(1000, 500);
    tela->AtualizarSetor(1, QStringLiteral("Usinagem"), &picture, 500, 1000);
    tela->AtualizarMaquina(1, 10, QStringLiteral("Torno"), 100, 50);
    tela->AtualizarTela();
    TZOQFMXPlantaBaixa* planta = mapa().Planta(0);
    planta->resize(1200, 600);
    // Guards the arithmetic below: the whole resize must reach the viewport.
    ASSERT_EQ(planta->viewport()->size(), QSize(1200, 600));
    const QPoint origin = planta->mapFromScene(QPointF(0, 0));
    const QPoint canto = planta->mapFromScene(QPointF(100, 50));
    const QPoint fim = planta->mapFromScene(QPointF(100 + kLadoTile, 50));
    EXPECT_NEAR(origin.x(), 180, 1);
    EXPECT_NEAR(origin.y(), 90, 1);
    EXPECT_NEAR(canto.x() - origin.x(), 84, 1);
    EXPECT_NEAR(canto.y() - origin.y(), 42, 1);
    EXPECT_NEAR(fim.x() - canto.x(), 25.2, 1);
    EXPECT_EQ(planta->Zoom().Area, QRectF(180, 90, 840, 420));
}

TEST_F(FloorPlanTest, PlanWithoutPictureOrWithOneThatCannotBeCopied)
{
    // A default-constructed QImage is null and stands for a picture that cannot be copied.
    const QImage nula;
    // Size is again height 300, width 600; with no picture the tab keeps a null image but still
    // takes tiles.
    tela->AtualizarSetor(1, QStringLiteral("Sem planta"), nullptr, 300, 600);
    tela->AtualizarSetor(2, QStringLiteral("Planta ruim"), &nula, 300, 600);
    tela->AtualizarMaquina(1, 10, QStringLiteral("Torno"), 5, 5);
    tela->AtualizarTela();
    EXPECT_TRUE(mapa().Planta(0)->Imagem().isNull());
    EXPECT_NE(tile(0, 10), nullptr);
    // The declared size stands in for the picture's.
    EXPECT_DOUBLE_EQ(mapa().Planta(0)->Zoom().Area.width() / mapa().Planta(0)->Zoom().Area.height(), 2.0);
    // A null picture is replaced by a grey fill of the declared width and height.
    const QImage& cinza = mapa().Planta(1)->Imagem();
    EXPECT_EQ(cinza.size(), QSize(600, 300));
    EXPECT_EQ(cinza.pixel(10, 10), 0xFF808080u);
}

TEST_F(FloorPlanTest, StatusesRecolourEveryTileOfTheMachine)
{
    tela->AtualizarSetor(1, QStringLiteral("A"), nullptr, 100, 100);
    tela->AtualizarSetor(2, QStringLiteral("B"), nullptr, 100, 100);
    tela->AtualizarMaquina(1, 10, QStringLiteral("Torno"), 1, 1);
    // Machine 10 has tiles in both tabs, so one status update must reach both.
    tela->AtualizarMaquina(2, 10, QStringLiteral("Torno"), 1, 1);
    tela->AtualizarMaquina(2, 11, QStringLiteral("Fresa"), 50, 1);
    tela->AtualizarTela();
    // Starting colours: red above, green below left, grey below right.
    EXPECT_EQ(tile(0, 10)->CorSuperior().rgba(), 0xFFFF0000u);
    EXPECT_EQ(tile(0, 10)->CorSensor().rgba(), 0xFF008000u);
    EXPECT_EQ(tile(0, 10)->CorMaquina().rgba(), 0xFF808080u);

    // Each kind of status recolours one part of the tile: process the top, sensor the lower left,
    // machine the lower right.
    tela->AtualizarStatusProcesso(10, EStatusProcesso::spManutencao);
    tela->AtualizarStatusSensor(10, EStatusSensor::ssErro);
    tela->AtualizarStatusMaquina(10, EStatusMaquina::smGargaloGerador);
    // Machine 99 has no tile; the update is ignored and fails nothing.
    tela->AtualizarStatusSensor(99, EStatusSensor::ssParado);
    for (int aba : {0, 1}) {
        EXPECT_EQ(tile(aba, 10)->CorSuperior().rgba(), 0xFFFFA500u);
        EXPECT_EQ(tile(aba, 10)->CorSensor().rgba(), 0xFFFFD700u);
        EXPECT_EQ(tile(aba, 10)->CorMaquina().rgba(), 0xFF800080u);
    }
    // Machine 11 shares tab 1 with machine 10 but keeps its own colour.
    EXPECT_EQ(tile(1, 11)->CorSuperior().rgba(), 0xFFFF0000u);

    // A value outside the enum is still stored, but the machine colour stays as it was.
    tela->AtualizarStatusMaquina(10, static_cast<EStatusMaquina>(42));
    EXPECT_EQ(tile(0, 10)->StatusMaquina(), static_cast<EStatusMaquina>(42));
    EXPECT_EQ(tile(0, 10)->CorMaquina().rgba(), 0xFF800080u);

    // A new drawing starts every tile over in its starting colours.
    tela->AtualizarTela();
    EXPECT_EQ(tile(0, 10)->CorSuperior().rgba(), 0xFFFF0000u);
}

TEST_F(FloorPlanTest, FactRingsTheMachinesTileAndTheRingEndsOnItsTimer)
{
    // A 5 ms alert interval lets the ring run its full count within the wait below.
    mapa().SetIntervaloAlertaMs(5);
    tela->AtualizarSetor(1, QStringLiteral("A"), nullptr, 100, 100);
    tela->AtualizarMaquina(1, 10, QStringLiteral("Torno"), 1, 1);
    tela->AtualizarTela();
    TFatoRelevante fact(QStringLiteral("M44"), 0, 1, QStringLiteral("14:30 parada"));
    // The machine code picks the tile that rings.
    fact.COD_MAQUINA = 10;
    tela->AtualizarFatoRelevante(fact);
    EXPECT_TRUE(tile(0, 10)->Anel().Visivel());
    ASSERT_TRUE(waitUntil([&] { return !tile(0, 10)->Anel().Visivel(); }));
    // The ring counts kFactAlertSeconds ticks before it hides, however short each tick is.
    EXPECT_EQ(tile(0, 10)->Anel().Contados(), kFactAlertSeconds);
    EXPECT_FALSE(tile(0, 10)->TimerAlerta().isActive());
}

TEST_F(FloorPlanTest, RedrawingWhileATileBlinksLeavesNoTimerBehind)
{
    mapa().SetIntervaloAlertaMs(5);
    tela->AtualizarSetor(1, QStringLiteral("A"), nullptr, 100, 100);
    tela->AtualizarMaquina(1, 10, QStringLiteral("Torno"), 1, 1);
    tela->AtualizarTela();
    // Starts a long alert so that the timer is still running when the screen is redrawn.
    mapa().EmAlerta(10, 1000);
    // QPointer turns null when the timer object is deleted, which shows that the redraw destroyed
    // it.
    QPointer<QTimer> timer(&tile(0, 10)->TimerAlerta());
    ASSERT_TRUE(timer->isActive());
    tela->AtualizarTela();
    EXPECT_TRUE(timer.isNull());
    // The tile after the redraw starts with no ring.
    EXPECT_FALSE(tile(0, 10)->Anel().Visivel());
}

TEST_F(FloorPlanTest, SectorRotationWithTwoOrMoreTabs)
{
    mapa().TimerPaginacao().setInterval(5);
    // Rotation is on by default.
    EXPECT_TRUE(mapa().PaginacaoAutomatica());
    tela->AtualizarSetor(1, QStringLiteral("A"), nullptr, 100, 100);
    tela->AtualizarTela();
    // With a single tab, moving to the next sector stays on index 0.
    mapa().ProximoSetor();
    EXPECT_EQ(mapa().TabControl()->currentIndex(), 0);

    tela->AtualizarSetor(2, QStringLiteral("B"), nullptr, 100, 100);
    tela->AtualizarSetor(3, QStringLiteral("C"), nullptr, 100, 100);
    tela->AtualizarTela();
    std::vector<int> vistas;
    // Records every tab change that the rotation timer makes.
    QObject::connect(mapa().TabControl(), &QTabWidget::currentChanged, [&](int i) { vistas.push_back(i); });
    ASSERT_TRUE(waitUntil([&] { return vistas.size() >= 4; }));
    // With three tabs the rotation wraps from the last tab back to the first: 1, 2, 0, 1.
    EXPECT_EQ(std::vector<int>(vistas.begin(), vistas.begin() + 4), (std::vector<int>{1, 2, 0, 1}));

    mapa().SetPaginacaoAutomatica(false);
    // Turning rotation off also stops its timer.
    EXPECT_FALSE(mapa().TimerPaginacao().isActive());
}

TEST_F(FloorPlanTest, MainWindowOpensTheFloorPlanAndRunsItsInitialisation)
{
    TFormPrincipal& w = openWindow();
    // The screen must be registered before the window can open it.
    RegistrarPlantaFabrica(w, controller);
    w.IrParaPlantaFabrica();
    EXPECT_EQ(w.TelaAtual(), ETelaAtual::PlantaFabrica);
    ASSERT_NE(w.FloorPlanScreen(), nullptr);
    // Opening the screen sends exactly one request, as a single Inicializar call does.
    EXPECT_EQ(controller.sent.size(), 1);
}

} // namespace
} // namespace panora::test
