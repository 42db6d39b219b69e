// The terminal's controller against a real mosquitto (with the terminal's broker credentials),
// the real panora-router and the real panora-plant-sim: handshake, registration, a version
// query from panora-msg, a refused authentication, a broker restart, and reconnections asked for
// by the setup screen while connected or while connecting.
#include "messaging/messaging_settings.h"
#include "messaging/wire.h"
#include "tests/support/broker_fixture.h"
#include "tests/support/sniffer.h"
#include "tests/support/wait.h"
#include "tests/unit/app/dm_principal_support.h"

#include <QElapsedTimer>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QRegularExpression>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdio>

using namespace panora;
using namespace panora::test;
using namespace std::chrono_literals;

namespace {

// Runs the terminal's controller inside the test process against a broker and router that SetUp
// starts for every test; the plant simulator is started only by tests that need it. startTerminal
// installs a dispatch observer before the test calls MensageriaConectar, so the accepted and
// registered counters see each authentication and registration result. Tests wait on those
// counters, on log lines and window messages, on a sniffer on router topics, or on panora-msg
// output. TearDown destroys the controller first, then stops the simulator and the router, and
// only then lets the base class tear down.
constexpr int kWaitMs = 20000;

const MessagingSettings kSettings = MessagingSettings::defaults();

class TerminalTest : public ControllerTest {
protected:
    void SetUp() override
    {
        // The base fixture is set up before the broker and router start.
        ControllerTest::SetUp();
        broker.start();
        router.start(broker, {QStringLiteral("--user"), kSettings.terminalBrokerUser, QStringLiteral("--password"),
                              kSettings.terminalBrokerPassword});
    }

    void TearDown() override
    {
        controller.reset();
        simulator.terminate();
        router.stop();
        ControllerTest::TearDown();
    }

    // Extra arguments go after the connection and database options, as in the
    // refused-authentication test with --refuse-auth and its reason. The call fails the test
    // unless the ready line appears within kWaitMs.
    void startSimulator(const QStringList& extra = {})
    {
        simulator.start(QStringLiteral(PANORA_PLANT_SIM_EXE),
                        QStringList{QStringLiteral("--host"), broker.host(), QStringLiteral("--port"),
                                    QString::number(broker.port()), QStringLiteral("--db"),
                                    logs.filePath(QStringLiteral("plant-sim.sqlite"))} +
                            extra);
        ASSERT_TRUE(simulator.waitForOutput(QRegularExpression(QStringLiteral("panora-plant-sim: ready as ")), kWaitMs))
            << simulator.output().toStdString();
    }

    // The shipped timings, on the test broker's port, without the cloud fallback.
    ControllerOptions terminalOptions()
    {
        // Starts from the base fixture's options and overrides the port, the cloud entries and the
        // status wait. The reconnect interval stays as shipped, which the restart test checks is
        // 30000 ms.
        ControllerOptions o = options();
        o.brokerPort = broker.port();
        o.messaging.CloudEntries.clear();
        o.statusWait = ControllerOptions::kStatusWait;
        return o;
    }

    // Counts the server's answers as the controller's "panora" handler sees them.
    TDMPrincipal& startTerminal(ControllerOptions o)
    {
        // The observer is set on the started controller and tests connect only afterwards, so no
        // answer arrives before counting begins.
        TDMPrincipal& c = start(std::move(o));
        c.SetDispatchObserver([this](const MessageHandler& h, const TProtMsg& m) {
            // Only panora messages handled by MensagemPanora count; other handlers and types are
            // ignored.
            if (QLatin1String(h.name) != QLatin1String("MensagemPanora") || m.Tipo != u"panora")
                return;
            // A result counts as accepted only when its second parameter, trimmed, is True, so a
            // refusal leaves accepted unchanged.
            if (m.Acao == u"autenticacao.result" && m.Parametro2.trimmed() == u"True")
                ++accepted;
            if (m.Acao == u"registrar.result")
                ++registered;
        });
        return c;
    }

    // Every route of the terminal's domain, as panora-msg lists them.
    QList<QJsonObject> routes()
    {
        QProcess query;
        query.start(QStringLiteral(PANORA_MSG_EXE),
                    {QStringLiteral("routes"), QStringLiteral("--host"), broker.host(), QStringLiteral("--port"),
                     QString::number(broker.port()), QStringLiteral("--user"), kSettings.terminalBrokerUser,
                     QStringLiteral("--password"), kSettings.terminalBrokerPassword});
        QList<QJsonObject> found;
        // The exit code is read only after the process has stopped. A timeout or a non-zero exit
        // records stderr as a failure and yields an empty list.
        if (!waitUntil([&] { return query.state() == QProcess::NotRunning; }, kWaitMs) || query.exitCode() != 0) {
            ADD_FAILURE() << query.readAllStandardError().toStdString();
            return found;
        }
        for (const QByteArray& line : query.readAllStandardOutput().split('\n'))
            if (!line.trimmed().isEmpty())
                found << QJsonDocument::fromJson(line).object();
        return found;
    }

    BrokerFixture::Credentials credentials() const
    {
        return {kSettings.terminalBrokerUser, kSettings.terminalBrokerPassword};
    }

    BrokerFixture broker{BrokerFixture::Credentials{kSettings.terminalBrokerUser, kSettings.terminalBrokerPassword}};
    RouterProcess router{QStringLiteral(PANORA_ROUTER_EXE)};
    ChildProcess simulator;
    // Counters written by the dispatch observer and read by the tests' waits; the shown code only
    // increments them.
    int accepted = 0;
    int registered = 0;
};

TEST_F(TerminalTest, AuthenticatesRegistersAndAnswersAVersionQuery)
{
    startSimulator();
    TDMPrincipal& c = startTerminal(terminalOptions());
    // Timed from just before the connect call to the first registration result and printed as a
    // figure, not asserted.
    QElapsedTimer handshake;
    handshake.start();
    c.MensageriaConectar();

    ASSERT_TRUE(waitUntil([&] { return registered >= 1; }, kWaitMs)) << simulator.output().toStdString();
    std::fprintf(stderr, "[ figure ] connect to registration result: %lld ms\n", handshake.elapsed());
    EXPECT_TRUE(c.EstaAutenticado());
    EXPECT_EQ(accepted, 1);
    EXPECT_EQ(c.Configuracao().ID(), 1);
    EXPECT_EQ(storedValue(QStringLiteral("ID_PANORA")), QStringLiteral("1"));
    EXPECT_EQ(storedValue(QStringLiteral("VERSAOINI")), QStringLiteral("2.0"));
    EXPECT_EQ(c.MinutosInativos(), 0);
    // An empty message list means no refusal reason was shown.
    EXPECT_TRUE(window.messages.isEmpty());

    const QString instance = c.ClientProtocol().NomeInstancia();
    const QString served = simulator.output();
    EXPECT_TRUE(served.contains(QStringLiteral("autenticacao de %1 (versão 0.5.5.8): aceita").arg(instance)))
        << served.toStdString();
    EXPECT_TRUE(served.contains(QStringLiteral("tkpi de %1 (chave 000.000.000)").arg(instance)));
    EXPECT_TRUE(served.contains(QStringLiteral("registrar de %1").arg(instance)));
    const QStringList lines = logLines();
    EXPECT_LT(lines.indexOf(QStringLiteral("Connectando")), lines.indexOf(QStringLiteral("Connectado")));

    // A version query from another participant is answered to it.
    QProcess query;
    // Sent to the terminal's instance name with three parameters. The reply must echo them back,
    // with the version in Mensagem.
    query.start(QStringLiteral(PANORA_MSG_EXE),
                {QStringLiteral("send"), QStringLiteral("--host"), broker.host(), QStringLiteral("--port"),
                 QString::number(broker.port()), QStringLiteral("--user"), kSettings.terminalBrokerUser,
                 QStringLiteral("--password"), kSettings.terminalBrokerPassword, QStringLiteral("--to"), instance,
                 QStringLiteral("--tipo"), QStringLiteral("suporte"), QStringLiteral("--acao"), QStringLiteral("versao"),
                 QStringLiteral("--p1"), QStringLiteral("um"), QStringLiteral("--p2"), QStringLiteral("dois"),
                 QStringLiteral("--p3"), QStringLiteral("tres"), QStringLiteral("--wait-reply"), QStringLiteral("20")});
    ASSERT_TRUE(waitUntil([&] { return query.state() == QProcess::NotRunning; }, 60000));
    const QByteArray out = query.readAllStandardOutput();
    ASSERT_EQ(query.exitCode(), 0) << query.readAllStandardError().toStdString();
    const QJsonObject reply = QJsonDocument::fromJson(out.trimmed().split('\n').last()).object();
    EXPECT_EQ(reply.value(QStringLiteral("Tipo")).toString(), u"suporte");
    EXPECT_EQ(reply.value(QStringLiteral("Acao")).toString(), u"versao.result");
    EXPECT_EQ(reply.value(QStringLiteral("Parametro1")).toString(), u"um");
    EXPECT_EQ(reply.value(QStringLiteral("Parametro2")).toString(), u"dois");
    EXPECT_EQ(reply.value(QStringLiteral("Parametro3")).toString(), u"tres");
    EXPECT_EQ(reply.value(QStringLiteral("Mensagem")).toString(), u"0.5.5.8") << out.toStdString();

    // Closing: the controller closes the open connection and writes its last line.
    controller.reset();
    const QStringList closing = logLines();
    ASSERT_GE(closing.size(), 2);
    // The final two log lines must be the disconnect and the closing line, in that order.
    EXPECT_EQ(closing.mid(closing.size() - 2), (QStringList{"Disconnect", "Encerrando aplicação"}));
}

TEST_F(TerminalTest, RefusedAuthenticationDisconnectsShowsTheReasonAndWaitsForSetup)
{
    const QString reason = QStringLiteral("Terminal não cadastrado");
    // The simulator is told to refuse authentication with this reason, which the terminal should
    // show as its only window message.
    startSimulator({QStringLiteral("--refuse-auth"), reason});
    ControllerOptions o = terminalOptions();
    o.reconnectInterval = 200ms; // would reconnect quickly if it reconnected at all
    TDMPrincipal& c = startTerminal(std::move(o));
    c.MensageriaConectar();

    ASSERT_TRUE(waitUntil([&] { return !window.messages.isEmpty(); }, kWaitMs)) << simulator.output().toStdString();
    EXPECT_EQ(window.messages, QStringList{reason});
    // After the refusal the controller drops the connection and logs the drop.
    EXPECT_TRUE(waitUntil([&] { return !c.IsConnected() && logLines().contains(QStringLiteral("Queda de conexão")); },
                          kWaitMs));
    EXPECT_TRUE(logLines().contains(QStringLiteral("Disconnect")));
    EXPECT_FALSE(c.EstaAutenticado());
    EXPECT_TRUE(sent.of(QStringLiteral("panora"), QStringLiteral("registrar")).empty());

    // No attempt by itself during many reconnect intervals.
    const qsizetype attempts = logLines().count(QStringLiteral("Connectando"));
    // 3000 ms spans fifteen of the 200 ms reconnect intervals. The wait must time out with no new
    // Connectando line and no connection.
    EXPECT_FALSE(waitUntil(
        [&] { return logLines().count(QStringLiteral("Connectando")) > attempts || c.IsConnected(); }, 3000));

    // The setup screen's reconnect runs the whole handshake again.
    c.MensageriaConectar();
    // A second refusal adds the second window message, which shows the handshake ran again.
    EXPECT_TRUE(waitUntil([&] { return window.messages.size() == 2; }, kWaitMs));
}

TEST_F(TerminalTest, BrokerRestartLeadsToANewHandshakeWithinFortySeconds)
{
    startSimulator();
    TDMPrincipal& c = startTerminal(terminalOptions()); // the shipped 30 s reconnect timer
    // The 30000 ms timer plus the handshake must fit within the 40 s bound checked below.
    ASSERT_EQ(c.TimerReconectar().interval(), 30000);
    c.MensageriaConectar();
    ASSERT_TRUE(waitUntil([&] { return registered >= 1; }, kWaitMs)) << simulator.output().toStdString();

    QElapsedTimer sinceKill;
    broker.kill();
    sinceKill.start();
    // The broker is restarted only after the drop has been logged.
    ASSERT_TRUE(waitUntil([&] { return logLines().contains(QStringLiteral("Queda de conexão")); }, kWaitMs));
    broker.restart();

    // 45 s exceeds the 40 s bound, so a slow handshake shows up as a measured figure and an EXPECT
    // failure rather than only as a timeout.
    ASSERT_TRUE(waitUntil([&] { return accepted >= 2 && registered >= 2; }, 45000))
        << logLines().join('\n').toStdString() << "\n"
        << simulator.output().toStdString();
    const double seconds = sinceKill.elapsed() / 1000.0;
    std::fprintf(stderr, "[ figure ] new handshake %.1f s after the broker was killed\n", seconds);
    EXPECT_LE(seconds, 40.0);
    EXPECT_TRUE(logLines().contains(QStringLiteral("Tentando reconectar")));
    EXPECT_EQ(c.Configuracao().ID(), 1) << "the server remembers the terminal";
    EXPECT_TRUE(window.messages.isEmpty());
}

// A listener on another loopback address that completes the TCP handshake and never answers the
// CONNECT: an attempt to connect there stays under way until its time-out.
class SilentListener {
public:
    // Throws when the address cannot be bound or listened on, for instance when the port is taken
    // there. The backlog is 4.
    SilentListener(const char* address, quint16 port)
    {
        m_fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_port = htons(port);
        ::inet_pton(AF_INET, address, &a.sin_addr);
        if (::bind(m_fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 || ::listen(m_fd, 4) != 0)
            throw std::runtime_error("SilentListener: cannot listen");
    }
    ~SilentListener()
    {
        if (m_client >= 0)
            ::close(m_client);
        ::close(m_fd);
    }
    // Waits up to timeoutMs for a pending connection and keeps its socket. Returns false on
    // timeout or poll error.
    bool accept(int timeoutMs)
    {
        pollfd p{m_fd, POLLIN, 0};
        if (::poll(&p, 1, timeoutMs) != 1)
            return false;
        m_client = ::accept4(m_fd, nullptr, nullptr, SOCK_CLOEXEC);
        return m_client >= 0;
    }
    // True once the client has closed its end.
    bool closedByClient(int timeoutMs)
    {
        // Needs a successful accept first. Data the client sends, such as its CONNECT, is read and
        // discarded. A read of 0 or less counts as closed, while timeoutMs without any data
        // returns false.
        char buffer[256];
        pollfd p{m_client, POLLIN, 0};
        while (::poll(&p, 1, timeoutMs) == 1) {
            if (::read(m_client, buffer, sizeof buffer) <= 0)
                return true;
        }
        return false;
    }

private:
    int m_fd = -1;
    int m_client = -1;
};

TEST_F(TerminalTest, ReconnectWhileConnectedRegistersAndLeavesItsWillUnderTheSessionId)
{
    TDMPrincipal& c = startTerminal(terminalOptions());
    TClientProtocol& client = c.ClientProtocol();
    // True only when connected, the session differs from notThis, and the route list holds the
    // session, i.e. there is a registration newer than notThis.
    const auto registeredAs = [&](const QString& notThis) {
        const QString id = client.SessionID();
        return id != notThis && client.Connected() && client.IndexOfRota(id) >= 0;
    };
    c.MensageriaConectar();
    ASSERT_TRUE(waitUntil([&] { return registeredAs({}); }, kWaitMs));
    const QString firstInstance = client.NomeInstancia();
    // Subscribed only after the first registration, so earlier router messages are not among its
    // envelopes.
    Sniffer sniffer(broker, QStringLiteral("/MSG/+/ROUTER"), credentials());
    // The terminal's router messages, in the order the broker passed them on.
    const auto ofTerminal = [&](const QString& acao) {
        std::vector<std::pair<QString, TProClienteDescricao>> found;
        for (const auto& [topic, m] : sniffer.envelopes()) {
            TProClienteDescricao d;
            StrToDescricao(d, m.Mensagem);
            if (m.Acao == acao && d.Nome == QLatin1String("ZOQ_PANORA"))
                found.emplace_back(topic, d);
        }
        return found;
    };

    // The setup screen's confirmation while connected.
    const QString first = client.SessionID();
    // Disconnect then connect, as the setup screen's confirmation does; the wait then demands a
    // session ID other than first.
    c.MensageriaDesconectar();
    c.MensageriaConectar();
    ASSERT_TRUE(waitUntil([&] { return registeredAs(first); }, kWaitMs));
    // Every report of the first session has been handled by now.
    ASSERT_TRUE(waitUntil([&] { return logLines().count(QStringLiteral("Connectado")) == 2; }, kWaitMs));
    const QString instance = client.NomeInstancia();

    // Dropped without DISCONNECT: the broker publishes the will.
    const size_t willsBefore = ofTerminal(QStringLiteral("del")).size();
    client.Disconnect();
    ASSERT_TRUE(waitUntil([&] { return ofTerminal(QStringLiteral("del")).size() > willsBefore; }, kWaitMs));
    const auto [willTopic, gone] = ofTerminal(QStringLiteral("del")).back();
    const auto adds = ofTerminal(QStringLiteral("add"));
    ASSERT_FALSE(adds.empty());
    const auto [addTopic, added] = adds.back();
    // The will removes the same ID the latest add announced and goes to the same topic, the router
    // topic of that session ID.
    EXPECT_EQ(gone.ID.toStdString(), added.ID.toStdString());
    EXPECT_EQ(willTopic.toStdString(), addTopic.toStdString());
    EXPECT_EQ(addTopic, wire::topic(added.ID, wire::kRouter));

    // The router must log the departure of that ID before routes are listed.
    ASSERT_TRUE(router.process().waitForOutput(QRegularExpression(QStringLiteral("departed: ") + gone.ID), kWaitMs))
        << router.output().toStdString();
    // No route may remain under the second or the first instance name.
    for (const QJsonObject& route : routes()) {
        const QString name = route.value(QStringLiteral("NomeInstancia")).toString();
        EXPECT_TRUE(name != instance && name != firstInstance)
            << "left behind: " << route.value(QStringLiteral("ID")).toString().toStdString();
    }
}

TEST_F(TerminalTest, ReconnectDuringAnAttemptSwitchesHostsAtOnce)
{
    SilentListener silent("127.0.0.2", broker.port());
    TDMPrincipal& c = startTerminal(terminalOptions());
    c.Configuracao().Mensageria().SetIP(QStringLiteral("127.0.0.2"));
    c.MensageriaConectar();
    ASSERT_TRUE(silent.accept(kWaitMs));
    // The TCP connection is up but CONNECT is unanswered, so the client is still connecting.
    EXPECT_EQ(c.ClientProtocol().RetornarStatus(), MqttConnection::csConnecting);

    QElapsedTimer clock;
    clock.start();
    c.Configuracao().Mensageria().SetIP(QStringLiteral("127.0.0.1"));
    c.MensageriaConectar();
    EXPECT_TRUE(silent.closedByClient(kWaitMs)) << "the attempt under way is abandoned";
    ASSERT_TRUE(waitUntil([&] { return c.IsConnected(); }, kWaitMs));
    std::fprintf(stderr, "[ figure ] connected to the new host %lld ms after the reconnect\n", clock.elapsed());
    // Connecting before the default connect timeout could even expire shows the stalled attempt
    // was not waited out.
    EXPECT_LT(clock.elapsed(), qint64(MqttConnection::kDefaultConnectTimeout.count()));
    EXPECT_EQ(c.ClientProtocol().BrokerHostNameConnected(), QStringLiteral("127.0.0.1"));
}

} // namespace
