/*
 * Tests TFormPrincipal through the ShellTest fixture, which opens the window and collects its
 * shown messages, log lines, controller calls and stored settings. The tests cover the state at
 * startup, header widgets that match mainWindowLayout, the Escape key, navigation through
 * registered screens with their hooks, the page box rule, the message sink, the colour of the home
 * button, the clock, full screen and closing, and screenshots. Screens take part only once they
 * are registered, each through a TTelaRegistro of a class plus its open, resize and paging hooks.
 */
#include "shell_fixture.h"
#include "tests/support/wait.h"
#include "ui/shell/form_menu.h"
#include "ui/shell/form_setup.h"
#include "ui/shell/header_strip.h"
#include "ui/shell/screenshot_writer.h"
#include "ui/shell/shell_layout.h"

#include <QDir>
#include <QLabel>
#include <QSignalSpy>
#include <QTest>
#include <QTimer>

#include <gtest/gtest.h>

using namespace panora;
using namespace panora::test;

namespace {

// Counts how often each registration hook runs.
struct Hooks {
    int opened = 0;
    int resized = 0;
    int next = 0;
    int previous = 0;
};

// Hooks are captured by reference, so the Hooks object must outlive any use of the window that can
// still run them.
template <class Screen>
TFormPrincipal::TTelaRegistro registration(Hooks& h)
{
    TFormPrincipal::TTelaRegistro r{TZOQFMXMainLayout::Classe<Screen>(), {}, {}, {}, {}};
    r.AoAbrir = [&h](TFormBase&) { ++h.opened; };
    r.AoRedimensionar = [&h](TFormBase&) { ++h.resized; };
    r.PaginaProxima = [&h](TFormBase&) { ++h.next; };
    r.PaginaAnterior = [&h](TFormBase&) { ++h.previous; };
    return r;
}

using MainWindowTest = ShellTest;

QString text(const QObject* root, const char* name)
{
    return find<QLabel>(root, name)->text();
}

// isHidden is checked instead of isVisible, because isVisible is false for any child of a window
// that was never shown.
bool pageBoxShown(const QObject* root)
{
    return !find(root, "layPaginacao")->isHidden();
}

} // namespace

TEST_F(MainWindowTest, StartsOnTheMenuWithCaptionTitleAndPageLabel)
{
    TFormPrincipal& w = openWindow(false);
    EXPECT_EQ(w.windowTitle(), u"ZOQ Panora - 0.5.5.8");
    EXPECT_EQ(text(&w, "TitleLabel1"), u"0.5.5.8");
    EXPECT_EQ(text(&w, "lblQtdePaginas"), u"0 de 0");
    EXPECT_EQ(text(&w, "txtRelogio"), u"00:00:00");
    EXPECT_EQ(w.TelaAtual(), ETelaAtual::Menu);
    EXPECT_FALSE(pageBoxShown(&w));
    EXPECT_FALSE(w.ProgramacaoFoiAberta());
    EXPECT_EQ(w.tbcPrincipal()->MainLayoutName(), u"layGeral");
    // Opening the window writes exactly these two log lines.
    EXPECT_EQ(logLines(), (QStringList{"Abrindo tela principal", "Carregando form principal"}));

    // The page label reads "<current> de <total>".
    w.AtualizarPaginacao(3, 12);
    EXPECT_EQ(text(&w, "lblQtdePaginas"), u"3 de 12");
}

TEST_F(MainWindowTest, HeaderWidgetsSitAtTheLayoutRectangles)
{
    TFormPrincipal& w = openWindow();
    w.RegistrarTela(ETelaAtual::ProgramacaoFabrica,
                    TFormPrincipal::TTelaRegistro{TZOQFMXMainLayout::Classe<FakeScreen>(), {}, {}, {}, {}});
    w.show();
    // The window is resized to the design size, so its widgets can be compared with the layout
    // computed at that size.
    w.resize(kMainWindowSize.toSize());
    // The programming screen shows the page box, so the layout with the page box applies.
    w.IrParaProgramacaoFabrica();
    ASSERT_EQ(w.centralWidget()->size(), kMainWindowSize.toSize());

    const DockResult layout = mainWindowLayout(kMainWindowSize, true);
    for (const char* name : {"HeaderStrip", "imgLogo", "layPaginacao", "btnPagPrior", "lblQtdePaginas", "btnPagNext",
                             "TitleLabel1", "rtgRelogio", "txtRelogio", "rtgInicio", "imgInicio", "rtgTelaCheia",
                             "imgTelaCheia", "rtgFechar", "imgFechar", "tbcPrincipal"}) {
        QWidget* widget = find(w.centralWidget(), name);
        // Positions are mapped up to the central widget, because the header widgets are nested.
        const QRect inWindow(widget->mapTo(w.centralWidget(), QPoint(0, 0)), widget->size());
        EXPECT_EQ(inWindow, toPixels(layout.rect(QString::fromLatin1(name)))) << name;
    }
    // Hiding the page box gives its room to the title.
    w.IrParaPrincipal();
    QLabel* title = find<QLabel>(&w, "TitleLabel1");
    EXPECT_EQ(title->geometry(), toPixels(mainWindowLayout(kMainWindowSize, false).rect("TitleLabel1")));
    EXPECT_EQ(title->font().family(), u"Roboto");
    // The title font is checked as Roboto with a pixel size of 25.
    EXPECT_EQ(title->font().pixelSize(), 25);
}

TEST_F(MainWindowTest, EscapeReturnsToTheMenuOnlyFromTheProgrammingScreen)
{
    struct Case {
        const char* name;
        std::function<void(TFormPrincipal&)> prepare;
        ETelaAtual after;
        bool pageBoxVisible;
    };
    const Case cases[] = {
        {"menu", [](TFormPrincipal&) {}, ETelaAtual::Menu, false},
        {"geral", [](TFormPrincipal& w) { w.IrParaGeral(); }, ETelaAtual::Geral, false},
        {"programacao", [](TFormPrincipal& w) { w.IrParaProgramacaoFabrica(); }, ETelaAtual::Menu, false},
        // The page box stays as the programming screen left it when the rotation moves on.
        {"geral after programacao",
         [](TFormPrincipal& w) {
             w.IrParaProgramacaoFabrica();
             w.IrParaGeral();
         },
         ETelaAtual::Geral, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Hooks overview, programming;
        TFormPrincipal& w = openWindow();
        w.RegistrarTela(ETelaAtual::Geral, registration<OtherFakeScreen>(overview));
        w.RegistrarTela(ETelaAtual::ProgramacaoFabrica, registration<FakeScreen>(programming));
        c.prepare(w);
        QTest::keyClick(&w, Qt::Key_Escape);
        EXPECT_EQ(w.TelaAtual(), c.after);
        EXPECT_EQ(pageBoxShown(&w), c.pageBoxVisible);
    }
}

TEST_F(MainWindowTest, NavigationRunsTheScreenHooksAndThePageBoxRule)
{
    TFormPrincipal& w = openWindow();
    w.show();
    Hooks overview, programming;

    // Not registered yet: logged, nothing opened.
    w.IrParaProgramacaoFabrica();
    w.IrParaPlantaFabrica();
    EXPECT_EQ(w.TelaAtual(), ETelaAtual::Menu);
    EXPECT_FALSE(w.ProgramacaoFoiAberta());
    EXPECT_FALSE(pageBoxShown(&w));
    EXPECT_TRUE(logLines().contains(u"Tela Programação da Fábrica não disponível nesta versão"));

    w.RegistrarTela(ETelaAtual::Geral, registration<OtherFakeScreen>(overview));
    w.RegistrarTela(ETelaAtual::ProgramacaoFabrica, registration<FakeScreen>(programming));
    w.IrParaGeral();
    // One opening runs the open hook once and the resize hook once.
    EXPECT_EQ(overview.opened, 1);
    EXPECT_EQ(overview.resized, 1);

    w.IrParaProgramacaoFabrica();
    // Each opening runs the open hook again, but the screen instance is built only once.
    w.IrParaProgramacaoFabrica();
    EXPECT_EQ(programming.opened, 2);
    EXPECT_EQ(FakeScreen::created, 1);
    EXPECT_TRUE(w.ProgramacaoFoiAberta());
    EXPECT_EQ(w.Programacao(), w.tbcPrincipal()->GetFormInMemory<FakeScreen>());
    EXPECT_TRUE(pageBoxShown(&w));
    // The page buttons reach the programming screen's paging hooks, one call per click.
    clickAt(&w, find(&w, "btnPagNext"));
    clickAt(&w, find(&w, "btnPagPrior"));
    clickAt(&w, find(&w, "btnPagPrior"));
    EXPECT_EQ(programming.next, 1);
    EXPECT_EQ(programming.previous, 2);

    // Another screen leaves the page box visible, but its buttons do nothing there.
    w.IrParaGeral();
    EXPECT_TRUE(pageBoxShown(&w));
    clickAt(&w, find(&w, "btnPagNext"));
    EXPECT_EQ(programming.next, 1);
    w.resize(w.width() + 10, w.height());
    // Each of the two openings of the overview resized it once, and the window resize adds a
    // third; the wait allows the resize to be handled through the event loop.
    EXPECT_TRUE(waitUntil([&] { return overview.resized >= 3; })); // two openings, then the resize

    // Home: the icon lets the release through to its button.
    clickAt(&w, find(&w, "rtgInicio"));
    EXPECT_EQ(w.TelaAtual(), ETelaAtual::Menu);
    EXPECT_FALSE(pageBoxShown(&w));
    EXPECT_TRUE(w.ProgramacaoFoiAberta());
}

TEST_F(MainWindowTest, MessagesGoToTheSinkUnlessBlank)
{
    TFormPrincipal& w = openWindow();
    for (const QString& blank : {QString(), QStringLiteral(" \t\r\n ")})
        w.MostrarMensagem(blank);
    EXPECT_TRUE(messages.isEmpty());
    w.MostrarMensagem(QStringLiteral("  Chave inválida  "));
    // A message that is not blank is passed on untrimmed.
    EXPECT_EQ(messages, QStringList{"  Chave inválida  "});
}

TEST_F(MainWindowTest, HomeButtonShowsTheConnectionState)
{
    const struct {
        bool connected;
        int idleMinutes;
        quint32 colour;
    } cases[] = {
        {false, 0, 0xFF656565}, {true, 0, 0xFF6FB084}, {true, 5, 0xFF6FB084},
        {true, 6, 0xFFFF4500},  {false, 9, 0xFF656565},
    };
    TFormPrincipal& w = openWindow();
    auto* timer = find<QTimer>(&w, "TimerStatus");
    EXPECT_TRUE(timer->isActive());
    // The status timer runs every 333 ms, so each expected colour is waited for, up to 3000.
    EXPECT_EQ(timer->interval(), 333);
    auto* home = find<RoundedRect>(&w, "rtgInicio");
    for (const auto& c : cases) {
        controller.connected = c.connected;
        controller.idleMinutes = c.idleMinutes;
        EXPECT_TRUE(waitUntil([&] { return home->fill() == QColor::fromRgba(c.colour); }, 3000))
            << c.connected << " " << c.idleMinutes;
    }
}

TEST_F(MainWindowTest, ClockShowsTheClockSeamTime)
{
    // The clock label shows the time from the Clock source as HH:mm:ss.
    Clock::setSource([] { return QDateTime(QDate(2024, 3, 9), QTime(7, 5, 9)); });
    TFormPrincipal& w = openWindow();
    auto* timer = find<QTimer>(&w, "TimerRelogio");
    EXPECT_EQ(timer->interval(), 1000);
    EXPECT_TRUE(timer->isActive());
    // The interval is shortened so that the new source shows up within the wait.
    timer->setInterval(20);
    EXPECT_TRUE(waitUntil([&] { return text(&w, "txtRelogio") == u"07:05:09"; }, 3000));
    Clock::setSource([] { return QDateTime(QDate(2024, 3, 9), QTime(19, 0, 1)); });
    EXPECT_TRUE(waitUntil([&] { return text(&w, "txtRelogio") == u"19:00:01"; }, 3000));
}

TEST_F(MainWindowTest, ShowConnectsOnceFullScreenIsToggledAndSavedCloseCloses)
{
    TFormPrincipal& w = openWindow();
    w.showFullScreen();
    ASSERT_TRUE(waitUntil([&] { return w.isVisible(); }));
    // Showing the window calls Conectar once.
    EXPECT_TRUE(waitUntil([&] { return controller.calls == QStringList{"Conectar"}; }));
    ASSERT_TRUE(w.isFullScreen());

    clickAt(&w, find(&w, "imgTelaCheia"));
    EXPECT_FALSE(w.isFullScreen());
    EXPECT_FALSE(controller.config.TeclaCheia());
    // Each toggle also stores the setting, "NAO" here and "SIM" after the second click, without
    // connecting again.
    EXPECT_EQ(stored("TELA_CHEIA"), u"NAO");
    clickAt(&w, find(&w, "imgTelaCheia"));
    EXPECT_TRUE(w.isFullScreen());
    EXPECT_EQ(stored("TELA_CHEIA"), u"SIM");
    EXPECT_EQ(controller.calls, QStringList{"Conectar"});

    clickAt(&w, find(&w, "imgFechar"));
    // The close button hides the window.
    EXPECT_TRUE(waitUntil([&] { return !w.isVisible(); }));
}

TEST_F(MainWindowTest, ScreenshotsOnEveryOpeningAndPeriodically)
{
    TFormPrincipal& w = openWindow();
    w.show();
    const QString folder = dir.filePath(QStringLiteral("shots"));
    // The third argument sets the interval of the periodic "_periodica" shots.
    ScreenshotWriter screenshots(&w, folder, 50);
    QObject::connect(&w, &TFormPrincipal::ScreenOpened, &screenshots,
                     [&](ETelaAtual screen) { screenshots.write(screenName(screen)); });
    w.IrParaSetup();
    EXPECT_EQ(QDir(folder).entryList({"*_setup.png"}).size(), 1);
    ASSERT_TRUE(waitUntil([&] { return QDir(folder).entryList({"*_periodica.png"}).size() >= 2; }));
    const QImage picture(QDir(folder).filePath(QDir(folder).entryList({"*_setup.png"}).value(0)));
    // A shot has the size of the window.
    EXPECT_EQ(picture.size(), w.size());
}
