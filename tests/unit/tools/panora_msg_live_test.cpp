// panora-msg's live commands against a real broker and the real router.
#include "tests/support/broker_fixture.h"
#include "tests/support/slow_relay.h"
#include "tests/support/wait.h"

#include <QJsonDocument>
#include <QTemporaryFile>
#include <QJsonObject>
#include <QProcess>
#include <QRegularExpression>

#include <gtest/gtest.h>

namespace {

using panora::test::BrokerFixture;
using panora::test::ChildProcess;
using panora::test::RouterProcess;
using panora::test::SlowRelay;

// One broker and one router serve every test of the suite. Each test uses its own instance names,
// so routes left by earlier tests do not collide.
class PanoraMsgLive : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        broker = new BrokerFixture;
        broker->start();
        router = new RouterProcess(QStringLiteral(PANORA_ROUTER_EXE));
        router->start(*broker);
    }
    static void TearDownTestSuite()
    {
        // The router is deleted before the broker it is connected to.
        delete router;
        delete broker;
    }

    // Port 0 means the broker's own port. Any other value sends the tool through a relay.
    QStringList net(QStringList args, quint16 port = 0) const
    {
        return args << "--host" << broker->host() << "--port" << QString::number(port ? port : broker->port());
    }

    struct Result {
        int exitCode = -1;
        QByteArray out, err;
    };
    // Stdin is closed at once. The exit code is -1 when the tool crashed; the EXPECT fails when it
    // does not finish within 60,000 ms.
    Result run(const QStringList& args)
    {
        QProcess p;
        p.start(QStringLiteral(PANORA_MSG_PATH), args);
        p.closeWriteChannel();
        EXPECT_TRUE(p.waitForFinished(60000));
        return {p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1, p.readAllStandardOutput(),
                p.readAllStandardError()};
    }

    // A listener registered under `instance`, ready when it says so.
    void startListener(ChildProcess& listener, const QString& instance, const QStringList& extra = {})
    {
        // Waits up to 15,000 ms for the line "listening as <instance>" before the helper returns.
        listener.start(QStringLiteral(PANORA_MSG_PATH), net(QStringList{"listen", "--instance", instance} + extra));
        ASSERT_TRUE(listener.waitForOutput(QRegularExpression("listening as " + instance), 15000)) << listener.output().toStdString();
    }

    static inline BrokerFixture* broker = nullptr;
    static inline RouterProcess* router = nullptr;
};

TEST_F(PanoraMsgLive, SendReachesListenerAndRepliesComeBack)
{
    ChildProcess listener;
    // With --count 1 the listener exits after printing one message.
    startListener(listener, "LISTENER_A", {"--count", "1"});

    // The listener's client answers a liveness query by itself: a reply with the same ID.
    const Result query = run(net({"send", "--to", "LISTENER_A", "--tipo", "islive", "--acao", "get", "--wait-reply", "10"}));
    ASSERT_EQ(query.exitCode, 0) << query.err.toStdString();
    const QJsonObject reply = QJsonDocument::fromJson(query.out).object();
    EXPECT_EQ(reply["Acao"].toString(), "get.result");
    EXPECT_EQ(reply["Parametro1"].toString(), "True");

    // The body holds the separator '|' and non-ASCII text, which must arrive unchanged.
    const Result sent = run(net({"send", "--to", "LISTENER_A", "--tipo", "app", "--acao", "hello", "--p4", "four",
                                 "--message", "Produção|ok"}));
    ASSERT_EQ(sent.exitCode, 0) << sent.err.toStdString();
    ASSERT_TRUE(listener.waitForOutput(QRegularExpression("\"Acao\":\"hello\""), 15000));
    // The first output line containing "hello" is the listener's JSON print of that message.
    const QString line = listener.output().split('\n').filter("\"hello\"").first();
    const QJsonObject got = QJsonDocument::fromJson(line.toUtf8()).object();
    EXPECT_EQ(got["Mensagem"].toString(), QStringLiteral("Produção|ok"));
    EXPECT_EQ(got["Parametro4"].toString(), "four");
    // --count 1: the liveness query was answered by the client, not printed; the listener ends.
    EXPECT_TRUE(panora::test::waitUntil([&] { return !listener.isRunning(); }, 15000));
}

TEST_F(PanoraMsgLive, SendExitsOnceTheBrokerHasTheWholeMessage)
{
    // One packet of 2 048 000 euro signs: one byte each in the code page, 6.1 MB as UTF-8.
    QTemporaryFile file;
    ASSERT_TRUE(file.open());
    // 2,048,000 UTF-16 units of U+20AC. Each takes three bytes in UTF-8, so 6,144,000 bytes are
    // written.
    const QString euros(2'048'000, QChar(0x20AC));
    file.write(euros.toUtf8());
    file.close();

    struct Case {
        const char* name;
        qint64 bytesPerSecond;
        qint64 budget;
        const char* sendTimeout;
        int exitCode;
    };
    // At 3,000,000 bytes per second with no budget (-1), 6.1 MB needs about two seconds, within a
    // 30 s send timeout. With a budget of 100,000 bytes the relay stops forwarding, so the 2 s
    // timeout expires and the exit code is 1.
    const Case cases[] = {
        {"broker reads slowly", 3'000'000, -1, "30", 0},
        {"broker stops reading", 3'000'000, 100'000, "2", 1},
    };
    int n = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const QString instance = QStringLiteral("BIG_%1").arg(++n);
        ChildProcess listener;
        startListener(listener, instance, {"--count", "1"});
        // Each case gets its own relay, so the first case's budget and counters do not carry over.
        SlowRelay relay(broker->port(), c.bytesPerSecond, c.budget);
        const Result sent = run(net({"send", "--to", instance, "--tipo", "app", "--acao", "big", "--message-file",
                                     file.fileName(), "--send-timeout", c.sendTimeout},
                                    relay.port()));
        EXPECT_EQ(sent.exitCode, c.exitCode) << sent.err.toStdString();
        if (c.exitCode != 0) {
            EXPECT_EQ(sent.err, "panora-msg: could not hand the message to the broker within 2 s\n");
            continue;
        }
        // --count 1: the listener ends once it has printed the whole line.
        ASSERT_TRUE(panora::test::waitUntil([&] { return !listener.isRunning(); }, 30000));
        const QString line = listener.output().split('\n').filter("\"big\"").first();
        // The whole body must arrive, not just a prefix.
        EXPECT_TRUE(QJsonDocument::fromJson(line.toUtf8()).object()["Mensagem"].toString() == euros);
    }
}

TEST_F(PanoraMsgLive, RoutesListsTheDomainOnly)
{
    ChildProcess inDomain, otherDomain;
    startListener(inDomain, "ROUTES_IN");
    // The second listener registers in domain 999.999.999, unlike the others.
    startListener(otherDomain, "ROUTES_OUT", {"--domain", "999.999.999"});

    // The routes command registers itself as ROUTES_ASKER, so it appears in its own list.
    const Result routes = run(net({"routes", "--instance", "ROUTES_ASKER"}));
    ASSERT_EQ(routes.exitCode, 0) << routes.err.toStdString();
    QStringList names;
    // Each stdout line is one route descriptor as JSON.
    for (const QByteArray& line : routes.out.trimmed().split('\n'))
        names << QJsonDocument::fromJson(line).object()["NomeInstancia"].toString();
    EXPECT_TRUE(names.contains("ROUTES_IN"));
    EXPECT_TRUE(names.contains("ROUTES_ASKER"));
    EXPECT_FALSE(names.contains("ROUTES_OUT"));
}

TEST_F(PanoraMsgLive, FailuresGiveTheirExitCodes)
{
    // With --route-timeout 1 the tool gives up after one second and exits with 1.
    const Result noRoute = run(net({"send", "--to", "NOBODY_HERE", "--tipo", "a", "--acao", "b", "--route-timeout", "1"}));
    EXPECT_EQ(noRoute.exitCode, 1);
    EXPECT_TRUE(noRoute.err.contains("no route to NOBODY_HERE"));

    ChildProcess silent;
    startListener(silent, "SILENT_B");
    // An application message gets no automatic answer.
    const Result noReply = run(net({"send", "--to", "SILENT_B", "--tipo", "app", "--acao", "x", "--wait-reply", "1"}));
    EXPECT_EQ(noReply.exitCode, 1);
    EXPECT_TRUE(noReply.err.contains("no reply"));

    // Nothing listens on a free loopback port, so connecting fails; no --host option is given.
    const Result noBroker = run({"routes", "--port", QString::number(panora::test::freeLoopbackPort())});
    EXPECT_EQ(noBroker.exitCode, 1);
    EXPECT_TRUE(noBroker.err.startsWith("panora-msg: cannot connect"));

    // Usage errors exit with 2, runtime failures above with 1. The cases are: no --to; both
    // --message and --message-file; a non-numeric --count; an unknown option; a message file that
    // cannot be read.
    for (const QStringList& bad : {QStringList{"send", "--tipo", "a", "--acao", "b"},
                                   QStringList{"send", "--to", "X", "--tipo", "a", "--acao", "b", "--message", "m",
                                               "--message-file", "/dev/null"},
                                   QStringList{"listen", "--count", "zero"}, QStringList{"routes", "--bogus", "1"},
                                   QStringList{"send", "--to", "X", "--tipo", "a", "--acao", "b", "--message-file",
                                               "/nonexistent/file"}}) {
        const Result r = run(bad);
        EXPECT_EQ(r.exitCode, 2) << bad.join(' ').toStdString();
        EXPECT_TRUE(r.err.startsWith("panora-msg: ")) << r.err.toStdString();
    }
}

} // namespace
