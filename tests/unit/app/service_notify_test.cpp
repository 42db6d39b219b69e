// The service manager's notify protocol: addresses as NOTIFY_SOCKET names them, the keep-alive
// period from WATCHDOG_USEC and WATCHDOG_PID, and the watchdog object on a real datagram socket.
#include "app/register_log.h"
#include "app/service_notify.h"
#include "app/service_watchdog.h"
#include "tests/support/notify_socket.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <stdexcept>

#include <gtest/gtest.h>

using namespace panora;
using namespace panora::test;
using namespace std::chrono_literals;

namespace {

// Upper bound in milliseconds for each wait on datagrams that are expected to arrive.
constexpr int kWaitMs = 5000;

QByteArray abstractName()
{
    // A leading @ names a socket in the abstract namespace; the pid and millisecond time keep the
    // names of concurrent runs apart.
    return "@panora-notify-test-" + QByteArray::number(QCoreApplication::applicationPid()) + '-' +
           QByteArray::number(qint64(QDateTime::currentMSecsSinceEpoch()));
}

TEST(ServiceNotifier, SendsEachStateAsOneDatagramToAPathOrAnAbstractName)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    for (const QByteArray& name :
         {QFile::encodeName(dir.filePath(QStringLiteral("notify"))), abstractName()}) {
        SCOPED_TRACE(name.toStdString());
        NotifySocket manager(name);
        ServiceNotifier notifier(name);
        ASSERT_TRUE(notifier.enabled());
        EXPECT_TRUE(notifier.notify("READY=1")) << notifier.lastError().toStdString();
        EXPECT_TRUE(notifier.notify("WATCHDOG=1")) << notifier.lastError().toStdString();
        // Each notify is one datagram, so the manager receives exactly two texts, in the order
        // sent.
        ASSERT_TRUE(waitUntil([&] { return manager.received().size() == 2; }, kWaitMs));
        EXPECT_EQ(manager.received()[0].text, "READY=1");
        EXPECT_EQ(manager.received()[1].text, "WATCHDOG=1");
    }
}

TEST(ServiceNotifier, WithoutASocketNameItSendsNothingAndSucceeds)
{
    // An empty socket name means there is no manager: the notifier is off, and notify reports
    // success without sending.
    ServiceNotifier notifier{QByteArray()};
    EXPECT_FALSE(notifier.enabled());
    EXPECT_TRUE(notifier.notify("READY=1"));
}

TEST(ServiceNotifier, RefusesNamesThatAreNoSocketAddress)
{
    // Each name must be refused at construction with invalid_argument. The NUL case gives its
    // length, 8, because a plain literal would end at the NUL.
    const struct {
        const char* name;
        QByteArray socketName;
    } cases[] = {
        {"relative path", "run/notify"},
        {"path longer than sun_path", '/' + QByteArray(200, 'a')},
        {"abstract name longer than sun_path", '@' + QByteArray(200, 'a')},
        {"NUL inside", QByteArray("/run/a\0b", 8)},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_THROW(ServiceNotifier{c.socketName}, std::invalid_argument);
    }
}

TEST(ServiceNotifier, ASocketNobodyListensOnFailsWithItsName)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    // The path is never bound, so the send fails and lastError names the path.
    const QByteArray name = QFile::encodeName(dir.filePath(QStringLiteral("gone")));
    ServiceNotifier notifier(name);
    EXPECT_FALSE(notifier.notify("READY=1"));
    EXPECT_TRUE(notifier.lastError().contains(QString::fromLocal8Bit(name)))
        << notifier.lastError().toStdString();
}

TEST(KeepAliveInterval, HalfTheWatchdogTimeWhenItIsMeantForThisProcess)
{
    const qint64 own = 4242;
    // The expected period is half of WATCHDOG_USEC, in milliseconds: 400000 µs gives 200 ms and
    // 20000000 µs gives 10000 ms. An empty WATCHDOG_USEC means no watchdog even with a pid, and a
    // pid other than own switches it off. In the last case 1500 µs halves to 750 µs, which is
    // expected as 1 ms rather than zero.
    const struct {
        const char* name;
        QByteArray usec, pid;
        std::optional<std::chrono::milliseconds> expected;
    } cases[] = {
        {"no watchdog", "", "", std::nullopt},
        {"no watchdog, a pid", "", "4242", std::nullopt},
        {"without WATCHDOG_PID", "400000", "", 200ms},
        {"for this process", "20000000", "4242", 10000ms},
        {"for another process", "400000", "4243", std::nullopt},
        {"below two milliseconds", "1500", "", 1ms},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(keepAliveInterval(c.usec, c.pid, own), c.expected);
    }
}

TEST(KeepAliveInterval, RefusesWhatIsNoPositiveNumber)
{
    // Each case must throw invalid_argument: the time must be a whole positive number, and a given
    // pid must be numeric.
    const struct {
        const char* name;
        QByteArray usec, pid;
    } cases[] = {
        {"words", "soon", ""},
        {"zero", "0", ""},
        {"negative", "-400000", ""},
        {"fraction", "0.5", ""},
        {"pid not a number", "400000", "me"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_THROW(keepAliveInterval(c.usec, c.pid, 1), std::invalid_argument);
    }
}

class ServiceWatchdogTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(dir.isValid());
        // The log is pointed at the temporary folder so tests can read what the watchdog wrote;
        // TearDown destroys it for the next test.
        TRegisterLog::i().SetProperties(dir.filePath(QStringLiteral("Log/Panora")));
    }
    void TearDown() override { TRegisterLog::Destroy(); }

    QString logText() const
    {
        QString text;
        // Every file in the log folder is read as Latin-1 text, whatever its date name.
        for (const QString& name : QDir(dir.filePath(QStringLiteral("Log"))).entryList(QDir::Files)) {
            QFile file(dir.filePath(QStringLiteral("Log/") + name));
            if (file.open(QIODevice::ReadOnly))
                text += QString::fromLatin1(file.readAll());
        }
        return text;
    }

    QTemporaryDir dir;
};

TEST_F(ServiceWatchdogTest, KeepAliveRunsWithTheEventLoopAndEndsWithStopping)
{
    NotifySocket manager(abstractName());
    ServiceWatchdog watchdog(
        {manager.name(), "40000", QByteArray::number(QCoreApplication::applicationPid())});
    ASSERT_EQ(watchdog.keepAliveInterval(), std::optional(20ms));
    EXPECT_TRUE(logText().contains(QStringLiteral("WATCHDOG=1 a cada 20 ms"))) << logText().toStdString();

    watchdog.ready();
    // READY=1 is sent only once, however often ready() is called.
    watchdog.ready();
    // Three keep-alives must arrive on the period while the wait runs.
    ASSERT_TRUE(manager.waitFor("WATCHDOG=1", kWaitMs, 3));
    EXPECT_EQ(manager.count("READY=1"), 1);

    watchdog.stopping();
    ASSERT_TRUE(manager.waitFor("STOPPING=1", kWaitMs));
    // The count is taken once STOPPING=1 has arrived, as the baseline for the check below.
    const qsizetype keepAlives = manager.count("WATCHDOG=1");
    // Five periods without a keep-alive after the stop.
    EXPECT_FALSE(manager.waitFor("WATCHDOG=1", 100, keepAlives + 1));
    // STOPPING=1 must be the last datagram received.
    EXPECT_EQ(manager.received().last().text, "STOPPING=1");
}

TEST_F(ServiceWatchdogTest, SettingsItCannotUseAreLoggedAndTheRestStillWorks)
{
    NotifySocket manager(abstractName());
    // The same manager serves both cases, so READY=1 counts are taken relative to before.
    const struct {
        const char* name;
        ServiceWatchdog::Settings settings;
        const char* logged;
        bool notifies;
    } cases[] = {
        {"bad WATCHDOG_USEC",
         {manager.name(), "soon", ""},
         "Watchdog do systemd desligado: WATCHDOG_USEC",
         true},
        {"bad NOTIFY_SOCKET", {"notify", "400000", ""}, "Aviso ao systemd desligado: NOTIFY_SOCKET", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const qsizetype before = manager.count("READY=1");
        // A bad WATCHDOG_USEC switches off only the keep-alive, so READY=1 still arrives. A
        // relative NOTIFY_SOCKET switches off notifying, so the short 100 ms wait must end without
        // it.
        ServiceWatchdog watchdog(c.settings);
        EXPECT_FALSE(watchdog.keepAliveInterval().has_value());
        EXPECT_TRUE(logText().contains(QLatin1String(c.logged))) << logText().toStdString();
        watchdog.ready();
        EXPECT_EQ(manager.waitFor("READY=1", c.notifies ? kWaitMs : 100, before + 1), c.notifies);
    }
}

TEST_F(ServiceWatchdogTest, AFailingSocketIsLoggedOnce)
{
    const QByteArray name = QFile::encodeName(dir.filePath(QStringLiteral("notify")));
    // No socket exists at this path, so both ready() and stopping() fail to send.
    ServiceWatchdog watchdog({name, "", ""});
    watchdog.ready();
    watchdog.stopping();
    // Only the first failure is logged, and it names the message that failed, READY=1.
    EXPECT_EQ(logText().count(QStringLiteral("Aviso ao systemd falhou")), 1) << logText().toStdString();
    EXPECT_TRUE(logText().contains(QStringLiteral("Aviso ao systemd falhou (READY=1)")))
        << logText().toStdString();
}

} // namespace
