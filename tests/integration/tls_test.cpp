// TLS to the broker against a real mosquitto with a TLS listener and certificates made for the
// test: the right CA connects and messages go through the router, a wrong CA or settings that
// cannot be used end the connect in csTlsFailed with the reason, and a listener that asks for a
// client certificate takes ours.
#include "messaging/client_protocol.h"
#include "messaging/mqtt_connection.h"
#include "tests/support/broker_fixture.h"
#include "tests/support/test_certificates.h"
#include "tests/support/wait.h"
#include "tests/unit/messaging/client_protocol_support.h"

#include <QFile>

#include <gtest/gtest.h>

#include <unistd.h>

using namespace panora;
using namespace panora::test;
using namespace std::chrono_literals;
using Status = MqttConnection::ConnectionStatus;
using Tls = MqttConnection::TlsSettings;

namespace {

// Every wait in these tests is bounded by this many milliseconds; a wait that runs out fails the
// assertion holding it, or leaves connectOnce with csConnecting.
constexpr int kWaitMs = 15000;

// All tests share one set of certificates, made once for the suite and dropped after it, so every
// broker and client here uses the same CA, server and client files.
class TlsBroker : public ::testing::Test {
protected:
    static void SetUpTestSuite() { certs = std::make_unique<TestCertificates>(); }
    static void TearDownTestSuite() { certs.reset(); }

    // A broker whose listener speaks TLS with the test CA's certificate for 127.0.0.1.
    std::unique_ptr<BrokerFixture> startBroker(bool requireClientCertificate = false)
    {
        // Passing a certificate file makes writeConfig add the TLS lines; requireClientCertificate
        // becomes the listener's require_certificate setting.
        auto broker = std::make_unique<BrokerFixture>(BrokerFixture::Tls{
            certs->caFile(), certs->serverCertFile(), certs->serverKeyFile(), requireClientCertificate});
        broker->start();
        return broker;
    }

    // The outcome of one connect of a bare connection: the first status after csConnecting.
    static Status connectOnce(MqttConnection& mqtt, quint16 port, const Tls& tls)
    {
        mqtt.setHost(QStringLiteral("127.0.0.1"));
        mqtt.setPort(port);
        mqtt.setTls(tls);
        // The lambda captures seen by reference, so the watch is disconnected before returning,
        // while seen still exists.
        std::vector<Status> seen;
        const QMetaObject::Connection watch =
            QObject::connect(&mqtt, &MqttConnection::statusChanged, [&seen](Status s) { seen.push_back(s); });
        mqtt.connectToBroker();
        // If nothing but csConnecting arrives within kWaitMs, this value is returned, which
        // matches neither csConnected nor csTlsFailed that callers expect.
        Status outcome = MqttConnection::csConnecting;
        waitUntil(
            [&] {
                // The first status other than csConnecting decides: for seen {csConnecting,
                // csTlsFailed, …} the outcome is csTlsFailed, whatever follows.
                for (const Status s : seen)
                    if (s != MqttConnection::csConnecting) {
                        outcome = s;
                        return true;
                    }
                return false;
            },
            kWaitMs);
        QObject::disconnect(watch);
        return outcome;
    }

    static TClientProtocolOptions clientOptions(quint16 port, const Tls& tls)
    {
        TClientProtocolOptions o = TClientProtocolOptions::defaults();
        o.BrokerPort = port;
        o.BrokerTls = tls;
        // The 200 ms connect and ping timers keep the client's timed steps short, so repeated
        // attempts fit well inside kWaitMs.
        o.Timings.ConnectTimer = 200ms;
        o.Timings.PingTimer = 200ms;
        // With both cloud entry lists empty, the client has only the connection list set in
        // configure to go by.
        o.CloudEntries.clear();
        o.CloudEntriesAlternate.clear();
        return o;
    }

    static void configure(TClientProtocol& c, const QString& instance)
    {
        // Clients differ only by instance name; that instance ("B_1") is what SendMessage
        // addresses.
        c.setNome(QStringLiteral("TESTE"));
        c.setNomeInstancia(instance);
        c.setGrupo(QStringLiteral("g"));
        c.setSubGrupo(QStringLiteral("s"));
        c.setDominio(QStringLiteral("ACME"));
        c.setNomeDeInstanciaUnica(false);
        c.setListaConexao({QStringLiteral("127.0.0.1::")});
    }

    static inline std::unique_ptr<TestCertificates> certs;
};

TEST_F(TlsBroker, RightCaConnectsAndAMessageRoundTripsThroughTheRouter)
{
    const auto broker = startBroker();
    RouterProcess router{QStringLiteral(PANORA_ROUTER_EXE)};
    // The router gets the test CA so its own connection to the TLS listener verifies, and its
    // output is expected to say it runs over TLS.
    router.start(*broker, {QStringLiteral("--cafile"), certs->caFile()});
    EXPECT_TRUE(router.output().contains(QStringLiteral("over TLS"))) << router.output().toStdString();

    const Tls tls{certs->caFile(), {}, {}};
    Recorder recA, recB;
    TClientProtocol a(clientOptions(broker->port(), tls)), b(clientOptions(broker->port(), tls));
    configure(a, QStringLiteral("A_1"));
    configure(b, QStringLiteral("B_1"));
    // Without auto reconnect a failed handshake shows as one status rather than a run of retries.
    a.setAutoReconnect(false);
    b.setAutoReconnect(false);
    recA.attach(a);
    recB.attach(b);
    a.Connect();
    b.Connect();
    // A client's own session id appearing in its route table is the sign that the router has it;
    // both clients must be routed before sending.
    ASSERT_TRUE(waitUntil([&] { return a.IndexOfRota(a.SessionID()) >= 0 && b.IndexOfRota(b.SessionID()) >= 0; },
                          kWaitMs))
        << broker->log().toStdString();

    a.SendMessage(QStringLiteral("B_1"), QStringLiteral("app"), QStringLiteral("ida"), QStringLiteral("olá"));
    ASSERT_TRUE(waitUntil(
        [&] {
            for (const TProtMsg& m : recB.receivedCopy())
                if (m.Tipo == u"app" && m.Acao == u"ida")
                    return true;
            return false;
        },
        kWaitMs));
    const std::vector<TProtMsg> got = recB.receivedCopy();
    // The wait above guarantees a matching message, so the search finds one.
    const auto it = std::find_if(got.begin(), got.end(), [](const TProtMsg& m) { return m.Acao == u"ida"; });
    EXPECT_EQ(it->Mensagem, u"olá");
    // An empty TLS error and no csTlsFailed status on A show that no handshake failed along the
    // way.
    EXPECT_TRUE(a.LastTlsError().isEmpty());
    EXPECT_EQ(recA.statusCount(MqttConnection::csTlsFailed), 0);
}

TEST_F(TlsBroker, WrongCaIsRefusedWithItsReasonAndTriedAgain)
{
    const auto broker = startBroker();

    // The messaging client: status, log line, and the next attempts.
    Recorder rec;
    // The other CA did not sign the broker's certificate, so every handshake fails verification.
    TClientProtocol client(clientOptions(broker->port(), Tls{certs->otherCaFile(), {}, {}}));
    configure(client, QStringLiteral("A_1"));
    client.setAutoReconnect(true);
    rec.attach(client);
    client.Connect();
    // At least three csTlsFailed statuses prove the client keeps trying after a refusal instead of
    // stopping at the first.
    ASSERT_TRUE(waitUntil([&] { return rec.statusCount(MqttConnection::csTlsFailed) >= 3; }, kWaitMs));
    EXPECT_EQ(rec.statusCount(MqttConnection::csConnected), 0);
    EXPECT_TRUE(client.LastTlsError().contains(QStringLiteral("certificate verify failed")))
        << client.LastTlsError().toStdString();
    EXPECT_GE(rec.logCount(TLogType::ltError, QStringLiteral(" Erro de TLS: ")), 3);

    // The router says the same and keeps trying.
    ChildProcess router;
    // Started by hand rather than through RouterProcess::start, which throws when no listening
    // line appears; the 200 ms reconnect delay makes its retries come quickly.
    router.start(QStringLiteral(PANORA_ROUTER_EXE),
                 {QStringLiteral("--host"), broker->host(), QStringLiteral("--port"), QString::number(broker->port()),
                  QStringLiteral("--cafile"), certs->otherCaFile(), QStringLiteral("--reconnect-delay"),
                  QStringLiteral("200")});
    // Needs a first TLS error naming the verify failure and then a second TLS error anywhere after
    // it, so it matches only once the router has tried again.
    static const QRegularExpression refusedTwice(
        QStringLiteral("Erro de TLS: [^\\n]*certificate verify failed[\\s\\S]*Erro de TLS: "));
    EXPECT_TRUE(router.waitForOutput(refusedTwice, kWaitMs)) << router.output().toStdString();
    // No listening line means the router never got through to the broker.
    EXPECT_FALSE(router.output().contains(QStringLiteral("listening on")));
}

TEST_F(TlsBroker, ListenerThatAsksForAClientCertificateTakesOurs)
{
    const auto broker = startBroker(true);
    const struct {
        const char* name;
        Tls tls;
        Status expected;
    } cases[] = {
        {"with the client certificate", {certs->caFile(), certs->clientCertFile(), certs->clientKeyFile()},
         MqttConnection::csConnected},
        {"without one", {certs->caFile(), {}, {}}, MqttConnection::csTlsFailed},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // A fresh connection per case keeps one case's error out of the next case's result.
        MqttConnection mqtt;
        EXPECT_EQ(connectOnce(mqtt, broker->port(), c.tls), c.expected) << mqtt.lastTlsError().toStdString();
        // The TLS error is empty exactly when the outcome is not csTlsFailed: empty with the
        // client certificate, set without it.
        EXPECT_EQ(mqtt.lastTlsError().isEmpty(), c.expected != MqttConnection::csTlsFailed);
    }
}

TEST_F(TlsBroker, SettingsThatCannotBeUsedEndTheConnectWithTheReason)
{
    const auto broker = startBroker();
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString notPem = dir.filePath(QStringLiteral("not.pem"));
    {
        QFile f(notPem);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write("not a certificate\n");
    }
    const QString missing = dir.filePath(QStringLiteral("missing.pem"));
    const struct {
        const char* name;
        Tls tls;
        const char* reason; // checkTls's, or empty when only the TLS library finds the fault
    } cases[] = {
        {"missing CA file", {missing, {}, {}}, "cannot read CA file"},
        {"CA file is a folder", {dir.path(), {}, {}}, "is a folder"},
        {"certificate without key", {certs->caFile(), certs->clientCertFile(), {}}, "given without its key"},
        {"key without certificate", {certs->caFile(), {}, certs->clientKeyFile()}, "given without its certificate"},
        {"client certificate alone", {{}, certs->clientCertFile(), certs->clientKeyFile()}, "no CA file"},
        {"missing client key", {certs->caFile(), certs->clientCertFile(), missing}, "cannot read client key"},
        {"CA file that is not PEM", {notPem, {}, {}}, ""},
        {"key of another certificate", {certs->caFile(), certs->clientCertFile(), certs->serverKeyFile()}, ""},
        // Nobody is there to type a pass phrase: refused at once instead of waiting for one.
        {"key under a pass phrase", {certs->caFile(), certs->clientCertFile(), certs->encryptedClientKeyFile()}, ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // checkTls returns empty only for settings passing its own checks: the first six cases
        // must name their reason, the last three must come back empty since only the TLS library
        // sees those faults.
        EXPECT_EQ(MqttConnection::checkTls(c.tls).isEmpty(), *c.reason == 0) << MqttConnection::checkTls(c.tls).toStdString();
        // With an empty reason contains is always true, so this check bites only for cases that
        // have one.
        EXPECT_TRUE(MqttConnection::checkTls(c.tls).contains(QLatin1String(c.reason)));
        MqttConnection mqtt;
        // Whether checkTls or the handshake catches the fault, the connect must end in csTlsFailed
        // with a reason that includes checkTls's words.
        EXPECT_EQ(connectOnce(mqtt, broker->port(), c.tls), MqttConnection::csTlsFailed);
        EXPECT_FALSE(mqtt.lastTlsError().isEmpty());
        EXPECT_TRUE(mqtt.lastTlsError().contains(QLatin1String(c.reason))) << mqtt.lastTlsError().toStdString();
    }
    // Default settings pass checkTls and report themselves as not enabled.
    EXPECT_TRUE(MqttConnection::checkTls({}).isEmpty());
    EXPECT_FALSE(Tls{}.enabled());
}

} // namespace
