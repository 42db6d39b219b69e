#include "shell_fixture.h"
#include "tests/support/wait.h"
#include "ui/shell/form_menu.h"
#include "ui/shell/form_setup.h"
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

struct Hooks {
    int abertas = 0;
    int redimensionadas = 0;
    int proximas = 0;
    int anteriores = 0;
};

template <class Screen>
TFormPrincipal::TTelaRegistro registro(Hooks& h)
{
    TFormPrincipal::TTelaRegistro r{TZOQFMXMainLayout::Classe<Screen>(), {}, {}, {}, {}};
    r.AoAbrir = [&h](TFormBase&) { ++h.abertas; };
    r.AoRedimensionar = [&h](TFormBase&) { ++h.redimensionadas; };
    r.PaginaProxima = [&h](TFormBase&) { ++h.proximas; };
    r.PaginaAnterior = [&h](TFormBase&) { ++h.anteriores; };
    return r;
}

using MainWindowTest = ShellTest;

} // namespace

TEST_F(MainWindowTest, StartsOnTheMenuWithCaptionTitleAndPageLabel)
{
    TFormPrincipal& w = abrirJanela(false);
    EXPECT_EQ(w.windowTitle(), u"ZOQ Panora - 0.5.5.8");
    EXPECT_EQ(w.TitleLabel1()->text(), u"0.5.5.8");
    EXPECT_EQ(w.lblQtdePaginas()->text(), u"0 de 0");
    EXPECT_EQ(w.txtRelogio()->text(), u"00:00:00");
    EXPECT_EQ(w.TelaAtual(), ETelaAtual::Menu);
    EXPECT_TRUE(w.layPaginacao()->isHidden());
    EXPECT_FALSE(w.ProgramacaoFoiAberta());
    EXPECT_EQ(w.tbcPrincipal()->MainLayoutName(), u"layGeral");
    EXPECT_EQ(logLines(), (QStringList{"Abrindo tela principal", "Carregando form principal"}));

    w.AtualizarPaginacao(3, 12);
    EXPECT_EQ(w.lblQtdePaginas()->text(), u"3 de 12");
}

TEST_F(MainWindowTest, HeaderWidgetsSitAtTheLayoutRectangles)
{
    TFormPrincipal& w = abrirJanela();
    w.RegistrarTela(ETelaAtual::ProgramacaoFabrica, TFormPrincipal::TTelaRegistro{
                                                        TZOQFMXMainLayout::Classe<FakeScreen>(), {}, {}, {}, {}});
    w.show();
    w.resize(kTamanhoPrincipal.toSize());
    w.IrParaProgramacaoFabrica();
    ASSERT_EQ(w.centralWidget()->size(), kTamanhoPrincipal.toSize());

    const TDockResult layout = LayoutPrincipal(kTamanhoPrincipal, true);
    for (const char* nome : {"Cabecalho", "imgLogo", "layPaginacao", "btnPagPrior", "lblQtdePaginas", "btnPagNext",
                             "TitleLabel1", "rtgRelogio", "txtRelogio", "rtgInicio", "imgInicio", "rtgTelaCheia",
                             "imgTelaCheia", "rtgFechar", "imgFechar", "tbcPrincipal"}) {
        auto* widget = w.centralWidget()->findChild<QWidget*>(QString::fromLatin1(nome));
        ASSERT_NE(widget, nullptr) << nome;
        const QRect emJanela(widget->mapTo(w.centralWidget(), QPoint(0, 0)), widget->size());
        EXPECT_EQ(emJanela, ToPixels(layout.Rect(QString::fromLatin1(nome)))) << nome;
    }
    // Hiding the page box gives its room to the title.
    w.IrParaPrincipal();
    EXPECT_EQ(w.TitleLabel1()->geometry(), ToPixels(LayoutPrincipal(kTamanhoPrincipal, false).Rect("TitleLabel1")));
    EXPECT_EQ(w.TitleLabel1()->font().family(), u"Roboto");
    EXPECT_EQ(w.TitleLabel1()->font().pixelSize(), 25);
}

TEST_F(MainWindowTest, EscapeReturnsToTheMenuOnlyFromTheProgrammingScreen)
{
    struct Caso {
        const char* nome;
        std::function<void(TFormPrincipal&)> preparar;
        ETelaAtual depois;
        bool paginacaoVisivel;
    };
    const Caso casos[] = {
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
    for (const Caso& caso : casos) {
        SCOPED_TRACE(caso.nome);
        Hooks geral, programacao;
        TFormPrincipal& w = abrirJanela();
        w.RegistrarTela(ETelaAtual::Geral, registro<OtherFakeScreen>(geral));
        w.RegistrarTela(ETelaAtual::ProgramacaoFabrica, registro<FakeScreen>(programacao));
        caso.preparar(w);
        QTest::keyClick(&w, Qt::Key_Escape);
        EXPECT_EQ(w.TelaAtual(), caso.depois);
        EXPECT_EQ(!w.layPaginacao()->isHidden(), caso.paginacaoVisivel);
    }
}

TEST_F(MainWindowTest, NavigationRunsTheScreenHooksAndThePageBoxRule)
{
    TFormPrincipal& w = abrirJanela();
    w.show();
    Hooks geral, programacao;

    // Not registered yet: logged, nothing opened.
    w.IrParaProgramacaoFabrica();
    w.IrParaPlantaFabrica();
    EXPECT_EQ(w.TelaAtual(), ETelaAtual::Menu);
    EXPECT_FALSE(w.ProgramacaoFoiAberta());
    EXPECT_TRUE(w.layPaginacao()->isHidden());
    EXPECT_TRUE(logLines().contains(u"Tela Programação da Fábrica não disponível nesta versão"));

    w.RegistrarTela(ETelaAtual::Geral, registro<OtherFakeScreen>(geral));
    w.RegistrarTela(ETelaAtual::ProgramacaoFabrica, registro<FakeScreen>(programacao));
    w.IrParaGeral();
    EXPECT_EQ(geral.abertas, 1);
    EXPECT_EQ(geral.redimensionadas, 1);

    w.IrParaProgramacaoFabrica();
    w.IrParaProgramacaoFabrica();
    EXPECT_EQ(programacao.abertas, 2);
    EXPECT_EQ(FakeScreen::criadas, 1);
    EXPECT_TRUE(w.ProgramacaoFoiAberta());
    EXPECT_EQ(w.Programacao(), w.tbcPrincipal()->GetFormInMemory<FakeScreen>());
    EXPECT_FALSE(w.layPaginacao()->isHidden());
    clickAt(&w, w.btnPagNext());
    clickAt(&w, w.btnPagPrior());
    clickAt(&w, w.btnPagPrior());
    EXPECT_EQ(programacao.proximas, 1);
    EXPECT_EQ(programacao.anteriores, 2);

    // Another screen leaves the page box visible, but its buttons do nothing there.
    w.IrParaGeral();
    EXPECT_FALSE(w.layPaginacao()->isHidden());
    clickAt(&w, w.btnPagNext());
    EXPECT_EQ(programacao.proximas, 1);
    w.resize(w.width() + 10, w.height());
    EXPECT_TRUE(waitUntil([&] { return geral.redimensionadas >= 3; })); // two openings, then the resize

    // Home: the icon lets the release through to its button.
    clickAt(&w, w.rtgInicio());
    EXPECT_EQ(w.TelaAtual(), ETelaAtual::Menu);
    EXPECT_TRUE(w.layPaginacao()->isHidden());
    EXPECT_TRUE(w.ProgramacaoFoiAberta());
}

TEST_F(MainWindowTest, MessagesGoToTheSinkUnlessBlank)
{
    TFormPrincipal& w = abrirJanela();
    for (const QString& blank : {QString(), QStringLiteral(" \t\r\n ")})
        w.MostrarMensagem(blank);
    EXPECT_TRUE(mensagens.isEmpty());
    w.MostrarMensagem(QStringLiteral("  Chave inválida  "));
    EXPECT_EQ(mensagens, QStringList{"  Chave inválida  "});
}

TEST_F(MainWindowTest, HomeButtonShowsTheConnectionState)
{
    const struct {
        bool conectado;
        int minutos;
        quint32 cor;
    } casos[] = {
        {false, 0, 0xFF656565}, {true, 0, 0xFF6FB084}, {true, 5, 0xFF6FB084},
        {true, 6, 0xFFFF4500},  {false, 9, 0xFF656565},
    };
    TFormPrincipal& w = abrirJanela();
    EXPECT_TRUE(w.TimerStatus()->isActive());
    EXPECT_EQ(w.TimerStatus()->interval(), 333);
    for (const auto& c : casos) {
        controller.conectado = c.conectado;
        controller.minutos = c.minutos;
        EXPECT_TRUE(waitUntil([&] { return w.rtgInicio()->Fill() == QColor::fromRgba(c.cor); }, 3000))
            << c.conectado << " " << c.minutos;
    }
}

TEST_F(MainWindowTest, ClockShowsTheClockSeamTime)
{
    Clock::setSource([] { return QDateTime(QDate(2024, 3, 9), QTime(7, 5, 9)); });
    TFormPrincipal& w = abrirJanela();
    EXPECT_EQ(w.TimerRelogio()->interval(), 1000);
    EXPECT_TRUE(w.TimerRelogio()->isActive());
    w.TimerRelogio()->setInterval(20);
    EXPECT_TRUE(waitUntil([&] { return w.txtRelogio()->text() == u"07:05:09"; }, 3000));
    Clock::setSource([] { return QDateTime(QDate(2024, 3, 9), QTime(19, 0, 1)); });
    EXPECT_TRUE(waitUntil([&] { return w.txtRelogio()->text() == u"19:00:01"; }, 3000));
}

TEST_F(MainWindowTest, ShowConnectsOnceFullScreenIsToggledAndSavedCloseCloses)
{
    TFormPrincipal& w = abrirJanela();
    w.showFullScreen();
    ASSERT_TRUE(waitUntil([&] { return w.isVisible(); }));
    EXPECT_TRUE(waitUntil([&] { return controller.chamadas == QStringList{"Conectar"}; }));
    ASSERT_TRUE(w.isFullScreen());

    clickAt(&w, w.imgTelaCheia());
    EXPECT_FALSE(w.isFullScreen());
    EXPECT_FALSE(controller.config.TeclaCheia());
    EXPECT_EQ(stored("TELA_CHEIA"), u"NAO");
    clickAt(&w, w.imgTelaCheia());
    EXPECT_TRUE(w.isFullScreen());
    EXPECT_EQ(stored("TELA_CHEIA"), u"SIM");
    EXPECT_EQ(controller.chamadas, QStringList{"Conectar"});

    clickAt(&w, w.imgFechar());
    EXPECT_TRUE(waitUntil([&] { return !w.isVisible(); }));
}

TEST_F(MainWindowTest, ScreenshotsOnEveryOpeningAndPeriodically)
{
    TFormPrincipal& w = abrirJanela();
    w.show();
    const QString pasta = dir.filePath(QStringLiteral("shots"));
    TScreenshotWriter fotos(&w, pasta, 50);
    QObject::connect(&w, &TFormPrincipal::TelaAberta, &fotos,
                     [&](ETelaAtual tela) { fotos.Gravar(NomeTelaAtual(tela)); });
    w.IrParaSetup();
    EXPECT_EQ(QDir(pasta).entryList({"*_setup.png"}).size(), 1);
    ASSERT_TRUE(waitUntil([&] { return QDir(pasta).entryList({"*_periodica.png"}).size() >= 2; }));
    const QImage foto(QDir(pasta).filePath(QDir(pasta).entryList({"*_setup.png"}).value(0)));
    EXPECT_EQ(foto.size(), w.size());
}
