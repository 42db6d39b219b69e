// Acceptance: the terminal program, offscreen at a plant display's size, with a real mosquitto,
// the real panora-router and the real panora-plant-sim playing a scripted scenario. The terminal
// reports what its current screen shows (--report-screens); the tests follow those lines.
#include "messaging/messaging_settings.h"
#include "tests/support/broker_fixture.h"
#include "tests/support/wait.h"

#include <QRegularExpression>
#include <QTemporaryDir>
#include <gtest/gtest.h>

using namespace panora;
using namespace panora::test;

namespace {

constexpr int kWaitMs = 60000;

class PlantRotationTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(dir.isValid());
        const MessagingSettings s = MessagingSettings::defaults();
        broker.start();
        router.start(broker, {QStringLiteral("--user"), s.terminalBrokerUser, QStringLiteral("--password"),
                              s.terminalBrokerPassword});
    }

    void TearDown() override
    {
        terminal.terminate();
        simulator.terminate();
        router.stop();
    }

    // The simulator playing `scenario` on a Tuesday morning, then the terminal in pt_BR.
    void start(const QString& scenario)
    {
        simulator.start(QStringLiteral(PANORA_PLANT_SIM_EXE),
                        {QStringLiteral("--host"), broker.host(), QStringLiteral("--port"),
                         QString::number(broker.port()), QStringLiteral("--db"),
                         dir.filePath(QStringLiteral("plant-sim.sqlite")), QStringLiteral("--scenario"),
                         scenario, QStringLiteral("--time"), QStringLiteral("2024-03-05T10:00:00"),
                         QStringLiteral("--live-ms"), QStringLiteral("1000")});
        ASSERT_TRUE(simulator.waitForOutput(QRegularExpression(QStringLiteral("ready as ")), kWaitMs))
            << simulator.output().toStdString();
        ASSERT_TRUE(QDir(dir.path()).mkpath(QStringLiteral("terminal")));
        const QByteArray previous = qgetenv("LC_ALL");
        qputenv("LC_ALL", "pt_BR.UTF-8");
        terminal.start(QStringLiteral(PANORA_TERMINAL_EXE),
                       {QStringLiteral("--broker-port"), QString::number(broker.port()),
                        QStringLiteral("--report-screens")},
                       dir.filePath(QStringLiteral("terminal")));
        qputenv("LC_ALL", previous);
    }

    // Waits for a report line of the terminal matching `pattern`, after position `from`.
    bool reported(const QString& pattern, qsizetype from = 0)
    {
        return terminal.waitForOutput(QRegularExpression(QStringLiteral("panora: tela ") + pattern), kWaitMs,
                                      from);
    }

    // The screens in the order the terminal reported them, repeats of the same screen dropped.
    QStringList screensInOrder()
    {
        QStringList screens;
        static const QRegularExpression line(QStringLiteral("^panora: tela (\\w+)"),
                                             QRegularExpression::MultilineOption);
        for (auto it = line.globalMatch(terminal.output()); it.hasNext();) {
            const QString screen = it.next().captured(1);
            if (screens.isEmpty() || screens.back() != screen)
                screens << screen;
        }
        return screens;
    }

    std::string outputs()
    {
        return (terminal.output() + QStringLiteral("\n---\n") + simulator.output()).toStdString();
    }

    QTemporaryDir dir;
    BrokerFixture broker{BrokerFixture::Credentials{MessagingSettings::defaults().terminalBrokerUser,
                                                    MessagingSettings::defaults().terminalBrokerPassword}};
    RouterProcess router{QStringLiteral(PANORA_ROUTER_EXE)};
    ChildProcess simulator;
    ChildProcess terminal;
};

TEST_F(PlantRotationTest, RotationOpensEveryScreenAndEachShowsThePlantsData)
{
    start(QStringLiteral("rotation"));
    // The screen list of 3 s each and the start command follow the registration; each screen
    // shows what the server sent for it.
    EXPECT_TRUE(reported(QStringLiteral("geral: Semana 10/2024; OEE 03/24 \\d+,\\d\\d%, 10/24 \\d+,\\d\\d%, "
                                        "05/03/24 \\d+,\\d\\d%; setup \\d+,\\d\\d  hr")))
        << outputs();
    EXPECT_TRUE(reported(QStringLiteral("programacao: 13 maquinas, [1-9]\\d* linhas na pagina")))
        << outputs();
    EXPECT_TRUE(reported(QStringLiteral("planta: 3 setores, 13 maquinas"))) << outputs();
    EXPECT_TRUE(reported(QStringLiteral("fatos: [1-9]\\d* fatos"))) << outputs();
    // And round again, in the server's order.
    const qsizetype mark = terminal.output().size();
    EXPECT_TRUE(reported(QStringLiteral("geral: "), mark)) << outputs();
    const QStringList order = screensInOrder();
    const qsizetype first = order.indexOf(QStringLiteral("geral"));
    ASSERT_GE(first, 0) << outputs();
    EXPECT_EQ(order.mid(first, 5),
              (QStringList{QStringLiteral("geral"), QStringLiteral("programacao"), QStringLiteral("planta"),
                           QStringLiteral("fatos"), QStringLiteral("geral")}))
        << outputs();
}

TEST_F(PlantRotationTest, JumpsOpenTheirScreensAndAStoppedRotationStays)
{
    start(QStringLiteral("jumps"));
    // The server jumps to the floor plan, the facts, the overview and the programming screen,
    // starts the rotation (its first screen: the overview), stops it and jumps to the floor plan.
    const QStringList expected{QStringLiteral("planta"), QStringLiteral("fatos"),
                               QStringLiteral("geral"),  QStringLiteral("programacao"),
                               QStringLiteral("geral"),  QStringLiteral("planta")};
    const auto order = [this] {
        QStringList screens = screensInOrder();
        screens.removeAll(QStringLiteral("menu"));
        return screens;
    };
    EXPECT_TRUE(waitUntil([&] { return order().size() >= expected.size(); }, kWaitMs)) << outputs();
    EXPECT_EQ(order(), expected) << outputs();
}

TEST_F(PlantRotationTest, BadInputIsDroppedAndTheRotationGoesOn)
{
    start(QStringLiteral("bad-input"));
    // After the indicator table without a column and the screen list that is no table, the
    // rotation still runs through its list, and the sector with the undecodable plan is shown.
    ASSERT_TRUE(simulator.waitForOutput(QRegularExpression(QStringLiteral("panora/telas.result")), kWaitMs))
        << outputs();
    const qsizetype mark = terminal.output().size();
    EXPECT_TRUE(reported(QStringLiteral("planta: 3 setores, 13 maquinas"), mark)) << outputs();
    EXPECT_TRUE(reported(QStringLiteral("programacao: "), mark)) << outputs();
    EXPECT_TRUE(reported(QStringLiteral("planta: "),
                         terminal.output().lastIndexOf(QStringLiteral("tela programacao"))))
        << outputs();
    EXPECT_TRUE(terminal.isRunning());
}

} // namespace
