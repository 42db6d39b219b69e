// The terminal under a service manager's watchdog: "READY=1" once its window is up, "WATCHDOG=1"
// at half of WATCHDOG_USEC from its UI thread while the event loop runs, none once the UI thread
// is frozen on purpose (again after the next SIGUSR2 thaws it), and "STOPPING=1" on an orderly exit. The freeze needs
// PANORA_ALLOW_FREEZE=1; without it SIGUSR2 keeps its default action.
#include "tests/integration/kiosk/kiosk_support.h"
#include "tests/support/broker_fixture.h"

#include <csignal>

#include <gtest/gtest.h>

using namespace panora;
using namespace panora::test;

namespace {

constexpr int kWaitMs = 30000;
// A short watchdog for the test: the keep-alive comes every 200 ms.
constexpr int kWatchdogUsec = 400000;
constexpr int kKeepAliveMs = kWatchdogUsec / 2000;
// How long the socket stays quiet before a stopped keep-alive counts as stopped.
constexpr int kQuietMs = 6 * kKeepAliveMs;

QProcessEnvironment managerEnvironment(bool allowFreeze)
{
    QProcessEnvironment environment;
    environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    environment.insert(QStringLiteral("WATCHDOG_USEC"), QString::number(kWatchdogUsec));
    environment.insert(QStringLiteral("PANORA_ALLOW_FREEZE"),
                       allowFreeze ? QStringLiteral("1") : QStringLiteral("0"));
    return environment;
}

QStringList arguments()
{
    return {QStringLiteral("--broker-port"), QString::number(freeLoopbackPort())};
}

bool containsLine(const QStringList& lines, const QString& start)
{
    for (const QString& line : lines)
        if (line.startsWith(start))
            return true;
    return false;
}

TEST(TerminalWatchdog, KeepAliveFlowsUntilTheUiThreadFreezes)
{
    TerminalRun terminal;
    terminal.start(managerEnvironment(true), arguments());
    ASSERT_TRUE(terminal.notify.waitFor("READY=1", kWaitMs)) << terminal.errors().toStdString();
    const qsizetype atReady = terminal.notify.count("WATCHDOG=1");
    ASSERT_TRUE(terminal.notify.waitFor("WATCHDOG=1", kWaitMs, atReady + 5))
        << terminal.errors().toStdString();
    EXPECT_TRUE(terminal.logLines().contains(
        QStringLiteral("Watchdog do systemd ativo: WATCHDOG=1 a cada %1 ms em %2")
            .arg(kKeepAliveMs)
            .arg(QFile::decodeName(terminal.notify.name()))))
        << terminal.logLines().join(u'\n').toStdString();
    EXPECT_TRUE(containsLine(terminal.logLines(), QStringLiteral("Gatilho de congelamento ativo")));

    ASSERT_EQ(::kill(pid_t(terminal.process.processId()), SIGUSR2), 0);
    ASSERT_TRUE(waitUntil(
        [&] { return containsLine(terminal.logLines(), QStringLiteral("Interface congelada")); }, kWaitMs))
        << terminal.errors().toStdString();
    // A keep-alive already on its way may still arrive; after that the socket stays quiet.
    qsizetype seen = terminal.notify.count("WATCHDOG=1");
    ASSERT_TRUE(waitUntil(
        [&] {
            const qsizetype now = terminal.notify.count("WATCHDOG=1");
            const bool quiet =
                now == seen &&
                terminal.notify.elapsedMs() - terminal.notify.received().last().atMs >= kQuietMs;
            seen = now;
            return quiet;
        },
        kWaitMs))
        << "keep-alive goes on after the freeze";
    const qsizetype frozen = terminal.notify.count("WATCHDOG=1");
    EXPECT_FALSE(terminal.notify.waitFor("WATCHDOG=1", 2 * kQuietMs, frozen + 1));
    // Frozen, not gone: the manager ends it, or the next SIGUSR2 lets the event loop go on.
    EXPECT_EQ(terminal.process.state(), QProcess::Running);
    EXPECT_EQ(terminal.notify.count("STOPPING=1"), 0);
    ASSERT_EQ(::kill(pid_t(terminal.process.processId()), SIGUSR2), 0);
    EXPECT_TRUE(terminal.notify.waitFor("WATCHDOG=1", kWaitMs, frozen + 1)) << "keep-alive after the thaw";
    EXPECT_TRUE(containsLine(terminal.logLines(), QStringLiteral("Interface liberada")));
}

TEST(TerminalWatchdog, OrderlyExitSaysStoppingAndSigusr2WithoutPermissionDoesNotFreeze)
{
    const struct {
        const char* name;
        int signal;
        QProcess::ExitStatus status;
        const char* last;
    } cases[] = {
        {"SIGTERM ends it in order", SIGTERM, QProcess::NormalExit, "STOPPING=1"},
        {"SIGUSR2 without PANORA_ALLOW_FREEZE ends it", SIGUSR2, QProcess::CrashExit, "WATCHDOG=1"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        TerminalRun terminal;
        terminal.start(managerEnvironment(false), arguments());
        ASSERT_TRUE(terminal.notify.waitFor("READY=1", kWaitMs)) << terminal.errors().toStdString();
        const qsizetype atReady = terminal.notify.count("WATCHDOG=1");
        ASSERT_TRUE(terminal.notify.waitFor("WATCHDOG=1", kWaitMs, atReady + 2));
        EXPECT_FALSE(containsLine(terminal.logLines(), QStringLiteral("Gatilho de congelamento ativo")));

        ASSERT_EQ(::kill(pid_t(terminal.process.processId()), c.signal), 0);
        ASSERT_TRUE(terminal.process.waitForFinished(kWaitMs)) << terminal.errors().toStdString();
        EXPECT_EQ(terminal.process.exitStatus(), c.status) << terminal.errors().toStdString();
        EXPECT_EQ(terminal.notify.received().last().text, c.last);
        EXPECT_FALSE(containsLine(terminal.logLines(), QStringLiteral("Interface congelada")));
    }
}

} // namespace
