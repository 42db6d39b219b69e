// The OEE overview and the relevant-facts screen in the main window: what they show from the
// controller's records, the bar animation, the resize rule and the fact lists.
#include "tests/support/wait.h"
#include "tests/unit/ui_shell/shell_fixture.h"

#include "ui/indicators/form_fatos_relevantes.h"
#include "ui/indicators/form_geral.h"
#include "ui/indicators/registration.h"

#include <QLabel>
#include <QSignalSpy>
#include <QVariantAnimation>

namespace panora::test {
namespace {

class IndicatorScreensTest : public ShellTest {
protected:
    void SetUp() override
    {
        ShellTest::SetUp();
        // The texts on these screens follow the default locale, which TearDown sets back to C so
        // later tests are unaffected.
        QLocale::setDefault(QLocale(QLocale::Portuguese, QLocale::Brazil));
    }
    void TearDown() override
    {
        QLocale::setDefault(QLocale::c());
        ShellTest::TearDown();
    }

    // The window at a plant display's size with both screens registered.
    TFormPrincipal& windowWithScreens(QSize size = {1920, 1080})
    {
        TFormPrincipal& w = openWindow();
        // The screens are registered before the resize and show, so they take part in the window's
        // first layout.
        RegistrarTelasIndicadores(w, controller);
        w.resize(size);
        w.show();
        return w;
    }

    void addFact(int minute, const QString& text)
    {
        // The time is a day count plus a fraction of a day: minute / 1440. Ordenar then places the
        // facts by that time.
        auto fact = std::make_unique<TFatoRelevante>(QString(), 46000.0 + minute / 1440.0, 0, text);
        controller.facts.Adicionar(std::move(fact));
        controller.facts.Ordenar();
    }
};

TEST_F(IndicatorScreensTest, OverviewShowsTheControllersRecordsAndAnimatesTheBarsOnce)
{
    // Only the day period is set, so the month and week columns stay empty.
    controller.indicators = TIndicadoresSemana{23, QStringLiteral("2024"), 12.5, 80, 3.25, 0};
    controller.periods.Dia = TPeriodoOEE{QStringLiteral("05/06/24"), 62.9, 100, 0, 85.5};
    TFormPrincipal& w = windowWithScreens();
    w.IrParaGeral();
    auto* geral = dynamic_cast<TFormGeral*>(w.OverviewScreen());
    ASSERT_NE(geral, nullptr);
    EXPECT_EQ(w.TelaAtual(), ETelaAtual::Geral);

    EXPECT_EQ(geral->lblPeriodo()->text(), QStringLiteral("Semana 23/2024"));
    EXPECT_EQ(geral->TextosIndicadoresAtuais().Valores[0], QStringLiteral("12,50  hr"));
    EXPECT_EQ(geral->TextosIndicadoresAtuais().Valores[3], QStringLiteral("0,00  hr"));
    const auto& columns = geral->TextosPeriodosAtuais();
    EXPECT_EQ(columns[0].Titulo, QStringLiteral("00/00"));
    EXPECT_EQ(columns[1].Titulo, QStringLiteral("00/00"));
    EXPECT_EQ(columns[2].Titulo, QStringLiteral("05/06/24"));
    EXPECT_EQ(columns[2].OEE, QStringLiteral("85,50%"));

    // The three bars of every column start from 0 together and end at value x 1.2, once.
    geral->SetDuracaoAnimacao(40);
    QSignalSpy fim(geral->AnimacaoBarras(), &QAbstractAnimation::finished);
    // Refreshing the chart sets every bar to 0 before the animation runs.
    geral->AtualizarGrafico(w.Controller()->PeriodosOEE());
    for (int c = 0; c < 3; ++c)
        for (int b = 0; b < 3; ++b)
            EXPECT_EQ(geral->AlturaBarraAtual(c, b), 0);
    ASSERT_TRUE(fim.wait(2000));
    // The day column ends at 62.9, 100 and 0 × 1.2, which gives 75, 120 and 0. The empty month
    // column stays at 0.
    EXPECT_EQ(geral->AlturaBarraAtual(2, 0), 75);
    EXPECT_EQ(geral->AlturaBarraAtual(2, 1), 120);
    EXPECT_EQ(geral->AlturaBarraAtual(2, 2), 0);
    EXPECT_EQ(geral->AlturaBarraAtual(0, 1), 0);
    EXPECT_EQ(geral->AnimacaoBarras()->state(), QAbstractAnimation::Stopped);

    // A screen just created shows empty columns without animating anything.
    TFormGeral nova(&controller);
    EXPECT_EQ(nova.AnimacaoBarras()->state(), QAbstractAnimation::Stopped);
    EXPECT_EQ(nova.TextosPeriodosAtuais()[2].Titulo, QStringLiteral("00/00/00"));
}

TEST_F(IndicatorScreensTest, OverviewUpperRegionFollowsTheWindowSize)
{
    const struct {
        QSize mainWindow;
        int height, width;
    } casos[] = {
        {{1920, 1080}, 432, 878}, // 1080 / 2.5; (1920 - 40) / 2.14
        {{1280, 1024}, 409, 579}, // 409.6; 1240 / 2.14 = 579.4
    };
    TFormPrincipal& w = windowWithScreens();
    w.IrParaGeral();
    auto* geral = dynamic_cast<TFormGeral*>(w.OverviewScreen());
    ASSERT_NE(geral, nullptr);
    for (const auto& c : casos) {
        w.resize(c.mainWindow);
        // The layout follows a resize asynchronously, so the height is polled.
        ASSERT_TRUE(waitUntil([&] { return geral->layInfoSuperior()->height() == c.height; }))
            << geral->layInfoSuperior()->height();
        EXPECT_EQ(geral->layInfoSuperiorEsquerdo()->width(), c.width);
        EXPECT_EQ(geral->layInfoSuperiorEsquerdo()->height(), c.height);
        // The right block starts where the left one ends, in the parent's coordinates.
        EXPECT_EQ(geral->layInfoSuperiorDireito()->geometry().left(), c.width);
        // The list fills what is left below with a margin of 5.
        EXPECT_EQ(geral->lswFatosRelevantes()->geometry().top(), 5);
    }
}

TEST_F(IndicatorScreensTest, BothFactListsShowTheControllersListOldestFirstAndEndOnTheNewest)
{
    TFormPrincipal& w = windowWithScreens();
    // Visiting the facts screen first makes both screens exist before the casts.
    w.IrParaFatosRelevantes();
    w.IrParaGeral();
    auto* geral = dynamic_cast<TFormGeral*>(w.OverviewScreen());
    auto* fatos = dynamic_cast<TFormFatosRelevantes*>(w.FactsScreen());
    ASSERT_TRUE(geral && fatos);

    // Updates stay off while the three facts are added. FinalizarAtualizacao turns them back on
    // and selects the last row.
    for (FactListView* lista : {geral->lswFatosRelevantes(), fatos->lswFatosRelevantes()})
        lista->IniciarAtualizacao();
    EXPECT_FALSE(geral->lswFatosRelevantes()->updatesEnabled());
    // Added in the order 5, 1, 9 minutes; the lists must show 1, 5, 9.
    addFact(5, QStringLiteral("depois"));
    addFact(1, QStringLiteral("antes"));
    addFact(9, QStringLiteral("ultimo"));
    for (FactListView* lista : {geral->lswFatosRelevantes(), fatos->lswFatosRelevantes()}) {
        lista->FinalizarAtualizacao();
        EXPECT_TRUE(lista->updatesEnabled());
        ASSERT_EQ(lista->model()->rowCount(), 3);
        EXPECT_EQ(lista->model()->index(0, 0).data().toString(), QStringLiteral("antes"));
        EXPECT_EQ(lista->currentIndex().row(), 2);
    }
    // Rows are 80 high at scale 1.
    EXPECT_EQ(geral->lswFatosRelevantes()->sizeHintForRow(0), 80);
}

TEST_F(IndicatorScreensTest, FactsScreenScalesItsDesignedLayoutToFit)
{
    TFormFatosRelevantes form(&controller.facts);
    form.show();
    addFact(0, QStringLiteral("um"));
    const struct {
        QSize area;
        qreal factor;
        QRect lista;
    } casos[] = {
        {{1600, 800}, 1.0, {5, 5, 1590, 790}},
        {{800, 600}, 0.5, {3, 103, 795, 395}},   // 400 high, centred: 100 above
        {{1920, 1019}, 1.2, {6, 36, 1908, 948}}, // 960 high, 29.5 above
    };
    for (const auto& c : casos) {
        form.resize(c.area);
        EXPECT_DOUBLE_EQ(form.Escala().factor, c.factor);
        EXPECT_EQ(form.lswFatosRelevantes()->geometry(), c.lista);
        EXPECT_EQ(form.lswFatosRelevantes()->sizeHintForRow(0), qRound(80 * c.factor));
    }
}

TEST(FactItem, PictureLeftTextRightScaled)
{
    // The picture is 75 square, inset 2.5. The text starts at 2.5 + 75 + 5 = 82.5 and stops 2.5
    // before the right edge. At scale 0.5 every length is halved.
    const FactItemLayout l = layoutFactItem(QRectF(0, 160, 600, 80), 1);
    EXPECT_EQ(l.picture, QRectF(2.5, 162.5, 75, 75));
    EXPECT_EQ(l.text, QRectF(82.5, 160, 600 - 82.5 - 2.5, 80));
    const FactItemLayout meio = layoutFactItem(QRectF(0, 0, 300, 40), 0.5);
    EXPECT_EQ(meio.picture, QRectF(1.25, 1.25, 37.5, 37.5));
}

} // namespace
} // namespace panora::test
