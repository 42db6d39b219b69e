// The panora-router program against a real broker, with two bare MQTT connections as clients.
#include "messaging/dataset.h"
#include "messaging/mqtt_connection.h"
#include "messaging/prot_msg.h"
#include "messaging/transport.h"
#include "tests/support/broker_fixture.h"
#include "tests/support/slow_relay.h"
#include "tests/support/wait.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <random>

using namespace panora;
using namespace panora::test;

namespace {

constexpr int kWaitMs = 10000;

// Builds the wire text of a client descriptor in which only ID and instance name vary; group,
// subgroup, application name, domain "X" and availability 1 are fixed. The assertions compare a
// received Mensagem with this exact string, so a change here changes both sides alike.
QString descriptor(const QString& id, const QString& name)
{
    TProClienteDescricao d;
    InicializarDescricao(d);
    d.Grupo = QStringLiteral("G");
    d.SubGrupo = QStringLiteral("S");
    d.Nome = QStringLiteral("app");
    d.NomeInstancia = name;
    d.ID = id;
    d.Dominio = QStringLiteral("X");
    d.Disponibilidade = 1;
    return DescricaoToStr(d);
}

// Wraps an action and its body in an envelope from `from` to ROUTER with type sys.router, and
// returns it as UTF-8 bytes ready to publish.
QByteArray routerEnvelope(const QString& from, const QString& acao, const QString& mensagem)
{
    TProtMsg m;
    InicializarProtMsg(m);
    m.IDOrigem = from;
    m.IDDestino = QStringLiteral("ROUTER");
    m.Tipo = QStringLiteral("sys.router");
    m.Acao = acao;
    m.Mensagem = mensagem;
    return ProtMsgToStr(m).toUtf8();
}

// A client as the messaging layer would be on the wire: will, subscriptions, router messages.
struct FakeClient {
    QString id;
    QString name;
    // The handler connected in the constructor captures this, so the received list it fills
    // belongs to this object. A FakeClient is therefore kept in place and never moved.
    MqttConnection mqtt;
    // Every incoming payload in arrival order, parsed whatever its topic. Callers record size()
    // before an action and pass it as `from`, so only later messages can match.
    std::vector<TProtMsg> received;

    FakeClient(const BrokerFixture& broker, QString clientId, QString instance)
        : id(std::move(clientId))
        , name(std::move(instance))
    {
        mqtt.setHost(broker.host());
        mqtt.setPort(broker.port());
        mqtt.setClientId(id);
        // The will is a "del" of this client's own descriptor on its router topic. An MQTT will
        // travels in the connect request, so it is set here, before connectToBroker; when the
        // socket drops without a clean disconnect, the broker hands it to the router.
        mqtt.setWill(QStringLiteral("/MSG/%1/ROUTER").arg(id), routerEnvelope(id, QStringLiteral("del"), text()));
        // The connection is the context object, so the handler goes away with mqtt. Each payload
        // is parsed into a fresh envelope and appended, even when parsing finds nothing in it.
        QObject::connect(&mqtt, &MqttConnection::messageReceived, &mqtt, [this](const QString&, const QByteArray& payload) {
            TProtMsg m;
            StrToProtMsg(m, QString::fromUtf8(payload));
            received.push_back(m);
        });
    }
    // The same string serves as the will body and as the body of the "add" registration.
    QString text() const { return descriptor(id, name); }

    // Connected and subscribed; a message to itself proves the subscriptions are in place.
    bool connect()
    {
        mqtt.connectToBroker();
        // On timeout this returns false before subscribing, and the caller's ASSERT stops the
        // test.
        if (!waitUntil([&] { return mqtt.isConnected(); }, kWaitMs))
            return false;
        // Topics follow /MSG/<sender>/<receiver>, so this one takes messages from any sender
        // addressed to this ID. /CREDENCIAL takes the router's credential requests.
        mqtt.subscribe(QStringLiteral("/MSG/+/") + id);
        mqtt.subscribe(QStringLiteral("/CREDENCIAL"));
        // Published on /MSG/<id>/<id>, which matches the first subscription, with action "self"
        // and this ID as origin.
        mqtt.publish(QStringLiteral("/MSG/%1/%1").arg(id), routerEnvelope(id, QStringLiteral("self"), {}));
        return waitFor(QStringLiteral("self"), id);
    }
    void toRouter(const QString& acao, const QString& mensagem)
    {
        mqtt.publish(QStringLiteral("/MSG/%1/ROUTER").arg(id), routerEnvelope(id, acao, mensagem));
    }
    // Scans from index `from` and returns a pointer into the vector. The next push_back may
    // reallocate it, so the pointer is used at once.
    const TProtMsg* find(const QString& acao, const QString& idOrigem, size_t from = 0) const
    {
        for (size_t i = from; i < received.size(); ++i)
            if (received[i].Acao == acao && received[i].IDOrigem == idOrigem)
                return &received[i];
        return nullptr;
    }
    bool waitFor(const QString& acao, const QString& idOrigem, size_t from = 0)
    {
        // Polls find until a match appears or kWaitMs elapses.
        return waitUntil([&] { return find(acao, idOrigem, from) != nullptr; }, kWaitMs);
    }
};

TEST(RouterProcessTest, RegistersAnswersSearchesAndAnnouncesAWill)
{
    BrokerFixture broker;
    broker.start();
    FakeClient a(broker, QStringLiteral("CLIENTA"), QStringLiteral("alpha"));
    FakeClient b(broker, QStringLiteral("CLIENTB"), QStringLiteral("beta"));
    // A connects before the router starts, so it is already subscribed to /CREDENCIAL when the
    // router first asks.
    ASSERT_TRUE(a.connect());

    RouterProcess router(QStringLiteral(PANORA_ROUTER_EXE));
    router.start(broker);
    // The router's credential request, from origin ROUTER, shows that it is up and connected to
    // the broker.
    ASSERT_TRUE(a.waitFor(QStringLiteral("credencial"), QStringLiteral("ROUTER")));

    // The router echoes a registration back to the client that sent it, as an "add" whose origin
    // is that client's own ID.
    a.toRouter(QStringLiteral("add"), a.text());
    ASSERT_TRUE(a.waitFor(QStringLiteral("add"), a.id)) << router.output().toStdString(); // its own route
    ASSERT_TRUE(b.connect());
    b.toRouter(QStringLiteral("add"), b.text());
    // B registers after A, so A receives B's announcement as an "add" from CLIENTB carrying B's
    // exact descriptor.
    ASSERT_TRUE(a.waitFor(QStringLiteral("add"), b.id)); // announced to the other client
    EXPECT_EQ(a.find(QStringLiteral("add"), b.id)->Mensagem, b.text());

    TProClienteDescricao query;
    InicializarDescricao(query);
    query.NomeInstancia = a.name;
    // B may already hold messages from A's ID; counting from here ties the match to the answer to
    // this query.
    const size_t before = b.received.size();
    b.toRouter(QStringLiteral("pesq"), DescricaoToStr(query));
    ASSERT_TRUE(b.waitFor(QStringLiteral("add"), a.id, before));
    EXPECT_EQ(b.find(QStringLiteral("add"), a.id, before)->Mensagem, a.text());

    // Resets the query to a blank descriptor. "pesq.lista" then returns a Dataset of routes in
    // Mensagem; here both A and B, hence 2 records.
    InicializarDescricao(query);
    b.toRouter(QStringLiteral("pesq.lista"), DescricaoToStr(query));
    ASSERT_TRUE(b.waitFor(QStringLiteral("pesq.result"), QStringLiteral("ROUTER")));
    Dataset table;
    TZOQFDTransport::ConvertFromString(table, b.find(QStringLiteral("pesq.result"), QStringLiteral("ROUTER"))->Mensagem);
    EXPECT_EQ(table.recordCount(), 2);

    // Dropping the socket without a disconnect makes the broker publish B's will: a "del" from
    // CLIENTB to the router.
    b.mqtt.closeSocket(); // the broker publishes B's will
    ASSERT_TRUE(a.waitFor(QStringLiteral("del"), b.id));
    // The router, on B's departure, both tells A and logs the departure.
    EXPECT_TRUE(router.process().waitForOutput(QRegularExpression(QStringLiteral("departed: CLIENTB")), kWaitMs));

    // A restarted router asks again for credentials.
    router.stop();
    EXPECT_FALSE(router.isRunning());
    // Without this index, the credential request from the first run would satisfy the wait at
    // once.
    const size_t beforeRestart = a.received.size();
    router.start(broker);
    EXPECT_TRUE(a.waitFor(QStringLiteral("credencial"), QStringLiteral("ROUTER"), beforeRestart));
}

TEST(RouterProcessTest, ServesAgainAfterTheBrokerRestarts)
{
    BrokerFixture broker;
    broker.start();
    RouterProcess router(QStringLiteral(PANORA_ROUTER_EXE));
    // A short reconnect delay lets the router's retries after the outage fit well within kWaitMs.
    router.start(broker, {QStringLiteral("--reconnect-delay"), QStringLiteral("200")});
    // Output length before the outage. Searching from it skips the first "listening on" line.
    const qsizetype from = router.output().size();

    // The broker is killed rather than stopped, so the router loses its connection without
    // warning. The client is created only after the restart.
    broker.kill();
    broker.restart();
    FakeClient a(broker, QStringLiteral("CLIENTA"), QStringLiteral("alpha"));
    ASSERT_TRUE(a.connect());
    // The router's second "listening" line: it reconnected by itself.
    ASSERT_TRUE(router.process().waitForOutput(QRegularExpression(QStringLiteral("listening on")), kWaitMs, from))
        << router.output().toStdString();
    // Its subscription may reach the broker after A's first "add": A registers until it is answered
    // (a repeated "add" of a registered client is an update the router does not echo).
    const bool answered = waitUntil(
        [&] {
            // Each outer poll sends the "add" again and waits up to 1000 ms for its echo. Repeats
            // are harmless because the router does not echo an update.
            a.toRouter(QStringLiteral("add"), a.text());
            return waitUntil([&] { return a.find(QStringLiteral("add"), a.id) != nullptr; }, 1000);
        },
        kWaitMs);
    EXPECT_TRUE(answered) << router.output().toStdString();
}

TEST(RouterProcessTest, StopLetsWhatWasSentReachTheBrokerFirst)
{
    BrokerFixture broker;
    broker.start();
    // The relay sits between the router and the broker. At 100,000,000 bytes per second it does
    // not slow the set-up; the router reaches the broker through it via --port relay.port().
    SlowRelay relay(broker.port(), 100'000'000); // the router's side of the broker; slowed down below
    RouterProcess router(QStringLiteral(PANORA_ROUTER_EXE));
    router.start(broker, {QStringLiteral("--port"), QString::number(relay.port())});
    // The asker connects to the broker directly, so the relay's throttle does not touch it.
    FakeClient asker(broker, QStringLiteral("ASKER"), QStringLiteral("asker"));
    ASSERT_TRUE(asker.connect());
    // The wildcard subscription receives everything the router sends, including what it sends to
    // the FAT routes.
    ASSERT_TRUE(asker.mqtt.subscribe(QStringLiteral("/MSG/ROUTER/+"))); // everything the router sends

    // Routes with large descriptors, so that their list is a large answer.
    constexpr int kRoutes = 4;
    // A fixed seed makes the padding the same on every run.
    std::mt19937 random(3);
    for (int i = 0; i < kRoutes; ++i) {
        const QString id = QStringLiteral("FAT%1").arg(i);
        TProClienteDescricao d;
        StrToDescricao(d, descriptor(id, id));
        // Each descriptor gains 14,000 letters, about 56,000 bytes in all. At 20,000 bytes per
        // second below, the list needs roughly three seconds to pass.
        for (int k = 0; k < 14000; ++k)
            d.Descricao += QLatin1Char(char('A' + random() % 26));
        // The asker publishes on each FAT ID's own router topic, so the router registers routes
        // that have no connection of their own.
        asker.mqtt.publish(QStringLiteral("/MSG/%1/ROUTER").arg(id), routerEnvelope(id, QStringLiteral("add"), DescricaoToStr(d)));
    }
    // Each registration is echoed and announced to the routes before it: all of it has passed.
    const auto adds = [&] {
        return std::count_if(asker.received.begin(), asker.received.end(), [](const TProtMsg& m) { return m.Acao == "add"; });
    };
    // Four echoes plus announcements to the routes already registered (0 + 1 + 2 + 3 = 6): 4 +
    // 4·3/2 = 10 "add" messages.
    ASSERT_TRUE(waitUntil([&] { return adds() == kRoutes + kRoutes * (kRoutes - 1) / 2; }, kWaitMs));

    // From here on the relay lets only 20,000 bytes per second through.
    relay.setBytesPerSecond(20'000); // the list takes seconds to pass
    const qint64 before = relay.forwarded();
    TProClienteDescricao query;
    InicializarDescricao(query);
    query.Dominio = QStringLiteral("X");
    asker.toRouter(QStringLiteral("pesq.lista"), DescricaoToStr(query));
    // More than 5,000 bytes forwarded past the mark means the list is being written when the
    // router is told to stop.
    ASSERT_TRUE(waitUntil([&] { return relay.forwarded() > before + 5'000; }, kWaitMs)); // the answer is on its way
    // The test expects the router, once terminated, to let the slowed answer finish before it
    // exits. 30000 is the limit passed to terminate.
    router.process().terminate(30000);

    ASSERT_TRUE(asker.waitFor(QStringLiteral("pesq.result"), QStringLiteral("ROUTER"))) << router.output().toStdString();
    Dataset table;
    TZOQFDTransport::ConvertFromString(table, asker.find(QStringLiteral("pesq.result"), QStringLiteral("ROUTER"))->Mensagem);
    // All four FAT routes are in domain X, which the query asks for.
    EXPECT_EQ(table.recordCount(), kRoutes);
    // The router's client, whose ID starts with "ROUTER-", must show in the broker log as
    // disconnected.
    EXPECT_TRUE(broker.waitForLog(QRegularExpression(QStringLiteral("Client ROUTER-\\S+ disconnected\\.")), kWaitMs));
}

} // namespace
