// The programming screen opened offscreen in the real main window, with the real controller,
// against a real mosquitto, the real panora-router and the real panora-plant-sim.
#include "app/dm_principal.h"
#include "app/zoq_ini.h"
#include "messaging/clock.h"
#include "messaging/messaging_settings.h"
#include "tests/support/broker_fixture.h"
#include "tests/support/wait.h"
#include "ui/production/form_programacao_fabrica.h"
#include "ui/production/maquina_normal.h"
#include "ui/production/maquina_simultanea.h"
#include "ui/shell/form_principal.h"

#include <QDir>
#include <QLabel>
#include <QTemporaryDir>
#include <gtest/gtest.h>

using namespace panora;
using namespace panora::test;

namespace {

// Upper bound for every wait on the broker, router, simulator or terminal in these tests.
constexpr int kWaitMs = 30000;
// A Tuesday morning: the plant works, every machine has tasks around now.
const QDateTime kStart(QDate(2024, 3, 5), QTime(10, 0, 0));

// Each test runs inside its own temporary folder, with a shifted clock, the Brazilian Portuguese
// locale, a private broker and a router. TearDown undoes these in roughly the reverse order.
class ProgrammingPlantTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(dir.isValid());
        previous = QDir::currentPath();
        // Relative paths used during the test resolve inside the temporary folder. TearDown
        // restores `previous`.
        ASSERT_TRUE(QDir::setCurrent(dir.path()));
        QLocale::setDefault(QLocale(QLocale::Portuguese, QLocale::Brazil));
        // The offset is taken once, so Clock starts at kStart and then advances with real time.
        // For example, 30 s after SetUp it reads 10:00:30 on 5 March 2024.
        const qint64 offset = QDateTime::currentDateTime().msecsTo(kStart);
        Clock::setSource([offset] { return QDateTime::currentDateTime().addMSecs(offset); });

        const MessagingSettings s = MessagingSettings::defaults();
        broker.start();
        // The router logs in to the broker with the terminal's default user and password.
        router.start(broker, {QStringLiteral("--user"), s.terminalBrokerUser, QStringLiteral("--password"),
                              s.terminalBrokerPassword});
    }

    void TearDown() override
    {
        // The controller was given a raw pointer to the main window, so it is destroyed first and
        // the window outlives it.
        controller.reset();
        mainWindow.reset();
        simulador.terminate();
        router.stop();
        // Class-level settings state is closed and cleared so the next test does not inherit it.
        TZOQIni::Close();
        TZOQIni::ClearConnectionDefinition();
        // An empty source is set so later tests do not keep this test's clock offset.
        Clock::setSource({});
        QLocale::setDefault(QLocale::c());
        QDir::setCurrent(previous);
    }

    void iniciarSimulador(const QStringList& extra)
    {
        // The simulator's --time is kStart in ISO form (2024-03-05T10:00:00), the same instant the
        // shifted Clock reports, so both sides agree on "now". `extra` is appended after the
        // common options.
        simulador.start(QStringLiteral(PANORA_PLANT_SIM_EXE),
                        QStringList{QStringLiteral("--host"), broker.host(), QStringLiteral("--port"),
                                    QString::number(broker.port()), QStringLiteral("--db"),
                                    dir.filePath(QStringLiteral("plant-sim.sqlite")),
                                    QStringLiteral("--time"), kStart.toString(Qt::ISODate)} +
                            extra);
        // The simulator prints "ready as " once it is running; without this wait the terminal
        // could connect before any data exists.
        ASSERT_TRUE(simulador.waitForOutput(QRegularExpression(QStringLiteral("ready as ")), kWaitMs))
            << simulador.output().toStdString();
    }

    // The terminal: main window, controller on the test broker, programming screen registered.
    TFormProgramacaoFabrica& abrirTerminal()
    {
        mainWindow = std::make_unique<TFormPrincipal>(dir.filePath(QStringLiteral("Log/Panora")));
        mainWindow->tbcPrincipal()->SetSlideMs(0);
        ControllerOptions o;
        o.brokerPort = broker.port();
        // Both cloud entry lists are emptied, which leaves the controller with brokerPort and the
        // host set two lines below.
        o.messaging.CloudEntries.clear();
        o.messaging.CloudEntriesAlternate.clear();
        o.logLocation = dir.filePath(QStringLiteral("Log/Panora"));
        controller = std::make_unique<TDMPrincipal>(mainWindow.get(), o);
        controller->Configuracao().Mensageria().SetIP(broker.host());
        mainWindow->SetController(controller.get());
        RegistrarProgramacaoFabrica(*mainWindow, *controller);
        mainWindow->resize(1920, 1080);
        mainWindow->show();
        controller->MensageriaConectar();
        // EXPECT is used instead of ASSERT because gtest's fatal assertions need a void function,
        // and this one returns a reference.
        EXPECT_TRUE(waitUntil([&] { return controller->EstaAutenticado(); }, kWaitMs));
        mainWindow->IrParaProgramacaoFabrica();
        auto* tela = dynamic_cast<TFormProgramacaoFabrica*>(mainWindow->ProgrammingScreen());
        EXPECT_NE(tela, nullptr);
        return *tela;
    }

    QTemporaryDir dir;
    QString previous;
    BrokerFixture broker;
    RouterProcess router{QStringLiteral(PANORA_ROUTER_EXE)};
    ChildProcess simulador;
    std::unique_ptr<TFormPrincipal> mainWindow;
    std::unique_ptr<TDMPrincipal> controller;
};

TEST_F(ProgrammingPlantTest, TheSimulatorsMachinesEndUpOnThePagesWithTheirTasksDrawn)
{
    iniciarSimulador({QStringLiteral("--machines"), QStringLiteral("12"), QStringLiteral("--live-ms"),
                      QStringLiteral("0")});
    TFormProgramacaoFabrica& tela = abrirTerminal();
    TZOQFMXGraficoEnergia& chart = tela.Chart();

    // Twelve machines: eleven normal ones on pages 1 and 2, the simultaneous one alone on page 3.
    ASSERT_TRUE(waitUntil([&] { return mainWindow->findChild<QLabel*>(QStringLiteral("lblQtdePaginas"))->text() == u"1 de 3"; }, kWaitMs))
        << mainWindow->findChild<QLabel*>(QStringLiteral("lblQtdePaginas"))->text().toStdString() << "\n"
        << simulador.output().toStdString();
    // 12 machines: eleven normal ones split 9 + 2 over pages 1 and 2, plus the simultaneous one on
    // page 3, giving "1 de 3".
    EXPECT_EQ(chart.Maquinas().size(), 12u);
    const std::vector<TZOQFMXMaquinaNormal*> rows = chart.LinhasNormais();
    ASSERT_EQ(rows.size(), 9u);
    EXPECT_EQ(rows[0]->Maquina()->Nome, u"Torno CNC 01");
    EXPECT_EQ(rows[0]->RecStatusProcesso().text().left(17), u"101-Torno CNC 01-");
    // Sums the task bars over the nine rows. More than 9 means at least one row drew more than one
    // bar.
    int bars = 0;
    for (const TZOQFMXMaquinaNormal* l : rows)
        bars += int(l->Barras().size());
    EXPECT_GT(bars, 9) << "task bars drawn on the first page";
    // The employees of the open production records got their photos.
    ASSERT_TRUE(waitUntil(
        [&] {
            const TFuncionarios& f = chart.Funcionarios();
            // The emptiness check is needed because all_of over an empty map is true.
            return !f.empty() &&
                   std::all_of(f.begin(), f.end(), [](const auto& e) { return !e.second->FOTO.isNull(); });
        },
        kWaitMs));

    // From page 1, going back wraps to page 3, the last one.
    mainWindow->PaginaAnterior(); // wraps to the simultaneous machine's page
    ASSERT_NE(chart.VisaoSimultanea(), nullptr);
    EXPECT_EQ(chart.VisaoSimultanea()->Maquina()->Nome.toStdString(), "Centro de Usinagem 10");
    EXPECT_FALSE(chart.VisaoSimultanea()->Cartoes().empty());
    EXPECT_EQ(mainWindow->findChild<QLabel*>(QStringLiteral("lblQtdePaginas"))->text(), u"3 de 3");
}

TEST_F(ProgrammingPlantTest, AStatusChangeRecoloursTheMachinesRow)
{
    iniciarSimulador({QStringLiteral("--machines"), QStringLiteral("12"), QStringLiteral("--live-ms"),
                      QStringLiteral("0"), QStringLiteral("--flip-ms"), QStringLiteral("300")});
    TFormProgramacaoFabrica& tela = abrirTerminal();
    ASSERT_TRUE(waitUntil([&] { return tela.Chart().LinhasNormais().size() == 9; }, kWaitMs));
    TZOQFMXMaquinaNormal* row = tela.Chart().LinhasNormais().front();
    // Each switch the simulator reports is followed by the row in the new colour.
    for (int i = 0; i < 3; ++i) {
        // `desde` marks how much output existed before, so the wait and the match below only see
        // flip lines printed after it.
        const qsizetype desde = simulador.output().size();
        ASSERT_TRUE(
            simulador.waitForOutput(QRegularExpression(QStringLiteral("flip 101 (\\w+) ")), kWaitMs, desde));
        const QString state = QRegularExpression(QStringLiteral("flip 101 (\\w+) "))
                                   .match(simulador.output().mid(desde))
                                   .captured(1);
        // mstWorking expects the first fill value; any other reported state expects the second.
        const quint32 colour = state == u"mstWorking" ? 0xFF008000u : 0xFFFF0000u;
        // `row` was taken once before the loop, so this relies on the first normal row staying the
        // same object while the status flips.
        EXPECT_TRUE(waitUntil([&] { return row->RecStatusSensor().fill() == colour; }, kWaitMs))
            << state.toStdString();
    }
}

} // namespace
