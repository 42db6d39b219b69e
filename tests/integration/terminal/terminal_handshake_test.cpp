// The terminal's controller against a real mosquitto (with the terminal's broker credentials),
// the real panora-router and the real panora-plant-sim: handshake, registration, a version
// query from panora-msg, a refused authentication, and a broker restart.
#include "messaging/messaging_settings.h"
#include "tests/support/broker_fixture.h"
#include "tests/support/wait.h"
#include "tests/unit/app/dm_principal_support.h"

#include <QElapsedTimer>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QRegularExpression>

#include <cstdio>

using namespace panora;
using namespace panora::test;
using namespace std::chrono_literals;

namespace {

constexpr int kWaitMs = 20000;

const MessagingSettings kSettings = MessagingSettings::defaults();

class TerminalTest : public ControllerTest {
protected:
    void SetUp() override
    {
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
        ControllerOptions o = options();
        o.messaging.BrokerPort = broker.port();
        o.messaging.CloudEntries.clear();
        o.statusWait = ControllerOptions::kStatusWait;
        return o;
    }

    // Counts the server's answers as the controller's "panora" handler sees them.
    TDMPrincipal& startTerminal(ControllerOptions o)
    {
        TDMPrincipal& c = start(std::move(o));
        c.SetDispatchObserver([this](const MessageHandler& h, const TProtMsg& m) {
            if (QLatin1String(h.name) != QLatin1String("MensagemPanora") || m.Tipo != u"panora")
                return;
            if (m.Acao == u"autenticacao.result" && m.Parametro2.trimmed() == u"True")
                ++accepted;
            if (m.Acao == u"registrar.result")
                ++registered;
        });
        return c;
    }

    BrokerFixture broker{BrokerFixture::Credentials{kSettings.terminalBrokerUser, kSettings.terminalBrokerPassword}};
    RouterProcess router{QStringLiteral(PANORA_ROUTER_EXE)};
    ChildProcess simulator;
    int accepted = 0;
    int registered = 0;
};

TEST_F(TerminalTest, AuthenticatesRegistersAndAnswersAVersionQuery)
{
    startSimulator();
    TDMPrincipal& c = startTerminal(terminalOptions());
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
    EXPECT_EQ(closing.mid(closing.size() - 2), (QStringList{"Disconnect", "Encerrando aplicação"}));
}

TEST_F(TerminalTest, RefusedAuthenticationDisconnectsShowsTheReasonAndWaitsForSetup)
{
    const QString reason = QStringLiteral("Terminal não cadastrado");
    startSimulator({QStringLiteral("--refuse-auth"), reason});
    ControllerOptions o = terminalOptions();
    o.reconnectInterval = 200ms; // would reconnect quickly if it reconnected at all
    TDMPrincipal& c = startTerminal(std::move(o));
    c.MensageriaConectar();

    ASSERT_TRUE(waitUntil([&] { return !window.messages.isEmpty(); }, kWaitMs)) << simulator.output().toStdString();
    EXPECT_EQ(window.messages, QStringList{reason});
    EXPECT_TRUE(waitUntil([&] { return !c.IsConnected() && logLines().contains(QStringLiteral("Queda de conexão")); },
                          kWaitMs));
    EXPECT_TRUE(logLines().contains(QStringLiteral("Disconnect")));
    EXPECT_FALSE(c.EstaAutenticado());
    EXPECT_TRUE(sent.of(QStringLiteral("panora"), QStringLiteral("registrar")).empty());

    // No attempt by itself during many reconnect intervals.
    const qsizetype attempts = logLines().count(QStringLiteral("Connectando"));
    EXPECT_FALSE(waitUntil(
        [&] { return logLines().count(QStringLiteral("Connectando")) > attempts || c.IsConnected(); }, 3000));

    // The setup screen's reconnect runs the whole handshake again.
    c.MensageriaConectar();
    EXPECT_TRUE(waitUntil([&] { return window.messages.size() == 2; }, kWaitMs));
}

TEST_F(TerminalTest, BrokerRestartLeadsToANewHandshakeWithinFortySeconds)
{
    startSimulator();
    TDMPrincipal& c = startTerminal(terminalOptions()); // the shipped 30 s reconnect timer
    ASSERT_EQ(c.TimerReconectar().interval(), 30000);
    c.MensageriaConectar();
    ASSERT_TRUE(waitUntil([&] { return registered >= 1; }, kWaitMs)) << simulator.output().toStdString();

    QElapsedTimer sinceKill;
    broker.kill();
    sinceKill.start();
    ASSERT_TRUE(waitUntil([&] { return logLines().contains(QStringLiteral("Queda de conexão")); }, kWaitMs));
    broker.restart();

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

} // namespace
