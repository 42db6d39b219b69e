// TClientProtocol against a real mosquitto and the real panora-router: registration, routing,
// packets, file transfer, liveness, reconnection. Where the test must choose the broker's answer
// (rejections), a small TCP listener plays the broker.
#include "messaging/client_protocol.h"
#include "messaging/clock.h"
#include "messaging/cp1252.h"
#include "messaging/mqtt_connection.h"
#include "tests/support/broker_fixture.h"
#include "tests/support/sniffer.h"
#include "tests/support/wait.h"
#include "tests/unit/messaging/client_protocol_support.h"

#include <QElapsedTimer>
#include <QRegularExpression>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTemporaryFile>

#include <gtest/gtest.h>

#include <algorithm>
#include <random>

using namespace panora;
using namespace panora::test;
using namespace std::chrono_literals;
using Status = MqttConnection::ConnectionStatus;

namespace {

// Upper limit passed to every waitUntil below; it only decides how long a failing test waits
// before giving up.
constexpr int kWaitMs = 15000;

// Starts from the protocol defaults, points them at the test broker's port, shortens the connect
// and ping timers to 200 ms so retries and pings come quickly, and empties both cloud lists so a
// client tries only the entries it is given.
TClientProtocolOptions fastOptions(quint16 port)
{
    TClientProtocolOptions o = TClientProtocolOptions::defaults();
    o.BrokerPort = port;
    o.Timings.ConnectTimer = 200ms;
    o.Timings.PingTimer = 200ms;
    o.CloudEntries.clear();
    o.CloudEntriesAlternate.clear();
    return o;
}

// One client as the terminal configures it (no reconnect of its own), plus what it raised.
struct Peer {
    Recorder rec;
    std::unique_ptr<TClientProtocol> client;

    // Every peer shares Dominio ACME, group g and sub-group s, so the router announces each peer
    // to all the others; automatic reconnection is off so a lost connection stays lost unless a
    // test turns it back on.
    Peer(const TClientProtocolOptions& options, const QString& instancia)
        : client(std::make_unique<TClientProtocol>(options))
    {
        client->setNome(QStringLiteral("TESTE"));
        client->setNomeInstancia(instancia);
        client->setGrupo(QStringLiteral("g"));
        client->setSubGrupo(QStringLiteral("s"));
        client->setDominio(QStringLiteral("ACME"));
        client->setNomeDeInstanciaUnica(false);
        client->setAutoReconnect(false);
        client->setListaConexao({QStringLiteral("127.0.0.1::")});
        rec.attach(*client);
    }
    TClientProtocol* operator->() { return client.get(); }

    // Connected, subscribed, and registered: the router has echoed the own route.
    bool connectAndRegister()
    {
        // The count taken before Connect keeps an earlier connection from satisfying the wait:
        // registration needs a new csConnected and the client's own SessionID present in its route
        // table, which only the router's echo puts there.
        const int before = rec.statusCount(Status::csConnected);
        client->Connect();
        return waitForRegistration(before);
    }
    bool waitForRegistration(int connectedBefore)
    {
        return waitUntil(
            [&] {
                return rec.statusCount(Status::csConnected) > connectedBefore
                    && client->IndexOfRota(client->SessionID()) >= 0;
            },
            kWaitMs);
    }
    // Copies of the recorder's received envelopes whose Tipo matches, in the order they were
    // recorded.
    std::vector<TProtMsg> receivedOf(const QString& tipo) const
    {
        std::vector<TProtMsg> out;
        for (const TProtMsg& m : rec.receivedCopy())
            if (m.Tipo == tipo)
                out.push_back(m);
        return out;
    }
    // The same filter over the envelopes the client sent, one entry per packet for split messages
    // and files.
    std::vector<TProtMsg> sentOf(const QString& tipo) const
    {
        std::vector<TProtMsg> out;
        for (const TProtMsg& m : rec.sentCopy())
            if (m.Tipo == tipo)
                out.push_back(m);
        return out;
    }
    // A route counts when either its NomeInstancia or its ID equals the name, so tests can ask by
    // instance name or by session ID.
    int routesTo(const QString& name) const
    {
        int n = 0;
        for (const auto& r : client->Rotas())
            n += r.NomeInstancia == name || r.ID == name;
        return n;
    }
};

class ClientNetwork : public ::testing::Test {
protected:
    void SetUp() override
    {
        // Each test gets a fresh broker and a fresh router process, the router told to retry its
        // broker connection after 200.
        broker.start();
        router.start(broker, {QStringLiteral("--reconnect-delay"), QStringLiteral("200")});
    }
    // Puts back an empty clock source so a test that moved or froze the clock leaves no effect on
    // the next one.
    void TearDown() override { Clock::setSource({}); }

    // The tune hook runs before the Peer is built because the options go to the client's
    // constructor.
    std::unique_ptr<Peer> peer(const QString& instancia, const std::function<void(TClientProtocolOptions&)>& tune = {})
    {
        TClientProtocolOptions o = fastOptions(broker.port());
        if (tune)
            tune(o);
        return std::make_unique<Peer>(o, instancia);
    }

    BrokerFixture broker;
    RouterProcess router{QStringLiteral(PANORA_ROUTER_EXE)};
};

TEST_F(ClientNetwork, ConnectSubscribesThenRegistersAndLeavesAWill)
{
    auto a = peer("A_1");
    auto b = peer("B_1");
    ASSERT_TRUE(a->connectAndRegister());
    ASSERT_TRUE(b->connectAndRegister());
    const QString id = a->client->SessionID();
    EXPECT_EQ(a->client->BrokerHostNameConnected(), "127.0.0.1");

    const QString log = broker.log();
    // Both positions are searched in the broker's log to prove the client subscribes before it
    // publishes its registration on its own ROUTER topic.
    const qsizetype sub = log.indexOf("Received SUBSCRIBE from " + id);
    const qsizetype add = log.indexOf("Received PUBLISH from " + id + " (d0, q0, r0, m0, '/MSG/" + id + "/ROUTER'");
    ASSERT_GE(sub, 0) << log.toStdString();
    ASSERT_GE(add, 0) << log.toStdString();
    EXPECT_LT(sub, add);
    // The second SUBSCRIBE is searched from just after the first, and it must also come before the
    // registration.
    EXPECT_LT(log.indexOf("Received SUBSCRIBE from " + id, sub + 1), add); // both subscriptions first

    // Setting Disponibilidade registers again with the new value.
    a->client->setDisponibilidade(70);
    const QString registration = "Received PUBLISH from " + id + " (d0, q0, r0, m0, '/MSG/" + id + "/ROUTER'";
    // Two registrations in the log: the one from connecting and the one setDisponibilidade sends
    // again.
    EXPECT_TRUE(waitUntil([&] { return broker.log().count(registration) == 2; }, kWaitMs));

    // A learned B from the router's announcement; B's will makes the router drop it again.
    ASSERT_TRUE(waitUntil([&] { return a->routesTo("B_1") == 1; }, kWaitMs));
    b->client->Disconnect();
    // Disconnect empties the own route table at once, without waiting for the router.
    EXPECT_TRUE(b->client->Rotas().empty());
    EXPECT_TRUE(waitUntil([&] { return a->routesTo("B_1") == 0; }, kWaitMs));
    EXPECT_TRUE(waitUntil([&] { return b->rec.statusCount(Status::csConnectionLost) == 1; }, kWaitMs));
}

TEST_F(ClientNetwork, MessageToAnUnknownNameWaitsForTheRouteOrExpires)
{
    auto a = peer("A_1");
    ASSERT_TRUE(a->connectAndRegister());

    // With no route named LATER yet, the message is held as pending instead of being sent.
    a->client->SendMessage("LATER", "app", "first", "1");
    ASSERT_TRUE(waitUntil([&] { return a->client->PendingMessageCount() == 1; }, kWaitMs));
    auto later = peer("LATER");
    ASSERT_TRUE(later->connectAndRegister());
    ASSERT_TRUE(waitUntil([&] { return later->receivedOf("app").size() == 1; }, kWaitMs));
    EXPECT_EQ(later->receivedOf("app")[0].Acao, "first");
    EXPECT_EQ(later->receivedOf("app")[0].IDOrigem, a->client->SessionID());
    EXPECT_EQ(a->client->PendingMessageCount(), 0);

    // The same, but the route comes more than 30 whole seconds later (the clock is moved on).
    a->client->SendMessage("LATEST", "app", "expired", "2");
    ASSERT_TRUE(waitUntil([&] { return a->client->PendingMessageCount() == 1; }, kWaitMs));
    // Every time stamp from here is 31 s ahead, so the message held for LATEST is past the 30 s
    // limit by the time the route arrives and is dropped, not delivered.
    Clock::setSource([] { return QDateTime::currentDateTime().addSecs(31); });
    auto latest = peer("LATEST");
    ASSERT_TRUE(latest->connectAndRegister());
    // Pending reaches zero while LATEST later sees only "fresh", which shows "expired" was
    // discarded rather than sent.
    ASSERT_TRUE(waitUntil([&] { return a->client->PendingMessageCount() == 0 && a->routesTo("LATEST") == 1; }, kWaitMs));
    a->client->SendMessage("LATEST", "app", "fresh", "3");
    ASSERT_TRUE(waitUntil([&] { return latest->receivedOf("app").size() == 1; }, kWaitMs));
    EXPECT_EQ(latest->receivedOf("app")[0].Acao, "fresh");
}

TEST_F(ClientNetwork, CommunicationTypesChooseTheCopies)
{
    auto sender = peer("S_1");
    ASSERT_TRUE(sender->connectAndRegister());
    std::vector<std::unique_ptr<Peer>> multi;
    for (int i = 0; i < 3; ++i) {
        multi.push_back(peer("MULTI"));
        ASSERT_TRUE(multi.back()->connectAndRegister());
    }
    // All three peers share the instance name MULTI, so the sender holds three routes for it.
    ASSERT_TRUE(waitUntil([&] { return sender->routesTo("MULTI") == 3; }, kWaitMs));

    sender->client->setTipoComunicacao(TComunicationType::ctParaTodos);
    sender->client->SendMessage("MULTI", "app", "all", "x");
    ASSERT_TRUE(waitUntil([&] { return sender->sentOf("app").size() == 3; }, kWaitMs));
    const auto sent = sender->sentOf("app");
    QStringList newestFirst;
    // Prepending reverses the order of Rotas, so newestFirst lists the last route in Rotas first;
    // the broadcast is expected to address the copies in that order.
    for (const auto& r : sender->client->Rotas())
        if (r.NomeInstancia == "MULTI")
            newestFirst.prepend(r.ID);
    for (int i = 0; i < 3; ++i)
        EXPECT_EQ(sent[size_t(i)].IDDestino, newestFirst[i]);
    for (const auto& m : multi)
        EXPECT_TRUE(waitUntil([&] { return m->receivedOf("app").size() == 1; }, kWaitMs));

    sender->client->setTipoComunicacao(TComunicationType::ctMaiorDisponibilidade);
    sender->client->SendMessage("MULTI", "app", "one", "y");
    ASSERT_TRUE(waitUntil([&] { return sender->sentOf("app").size() == 4; }, kWaitMs));
    // None of the three sets Disponibilidade, so the single copy of ctMaiorDisponibilidade is
    // expected at the newest route.
    EXPECT_EQ(sender->sentOf("app")[3].IDDestino, newestFirst[0]);

    // Point to point refuses a name with three routes: logged, neither sent nor queued.
    sender->client->setTipoComunicacao(TComunicationType::ctApenasPontoAPonto);
    sender->client->SendMessage("MULTI", "app", "refused", "z");
    // Only the error log shows the refusal; the pending count stays at zero, so the message was
    // not queued either.
    ASSERT_TRUE(waitUntil([&] { return sender->rec.logCount(TLogType::ltError, "[SendMessageProc] [trace: 2] Erro: O seu tipo") == 1; }, kWaitMs));
    EXPECT_EQ(sender->client->PendingMessageCount(), 0);

    // A route behind another router: published to that router, the envelope naming the client.
    Sniffer sniffer(broker, "/MSG/" + sender->client->SessionID() + "/+");
    // The announcement is fed straight to the client, not through the broker: a route ID_FAR
    // reached through ROUTER2, so the send goes to the sender's ROUTER2 topic with IDDestino still
    // naming ID_FAR.
    sender->client->ClientePublishReceived(routerAdd("FAR", "ID_FAR", 50, "ROUTER2"));
    sender->client->SendMessage("FAR", "app", "far", "w");
    ASSERT_TRUE(waitUntil([&] { return sniffer.count("/MSG/" + sender->client->SessionID() + "/ROUTER2", "far") == 1; }, kWaitMs));
    EXPECT_EQ(sender->sentOf("app").back().IDDestino, "ID_FAR");
}

TEST_F(ClientNetwork, LargeTextArrivesOnceAndWholeAfterThreePackets)
{
    auto a = peer("A_1");
    auto b = peer("B_1");
    ASSERT_TRUE(a->connectAndRegister());
    ASSERT_TRUE(b->connectAndRegister());

    // Five million characters with a marker every 997 positions, alternating between é and |, so a
    // misplaced or duplicated packet would change the text.
    QString text(5'000'000, QChar(u'a'));
    for (qsizetype i = 0; i < text.size(); i += 997)
        text[i] = (i / 997) % 2 ? QChar(u'é') : QChar(u'|');
    text[4'999'999] = QChar(0x20AC); // euro sign: one byte in the code page, three in UTF-8
    a->client->SendMessage("B_1", "app", "big", text);

    ASSERT_TRUE(waitUntil([&] { return b->receivedOf("app").size() == 1; }, kWaitMs));
    const TProtMsg got = b->receivedOf("app")[0];
    EXPECT_EQ(got.Mensagem.size(), 5'000'000);
    EXPECT_TRUE(got.Mensagem == text);
    // Controle of text packets carries the index of the last character of that packet: 4999999 for
    // a 5,000,000-character text.
    EXPECT_EQ(got.Controle, "SFIM:4999999");
    const auto packets = a->sentOf("app");
    ASSERT_EQ(packets.size(), 3u);
    // Packets end at indices 2047999 and 4095999, so each of the first two holds 2,048,000
    // characters and the last holds 5,000,000 − 4,096,000 = 904,000.
    EXPECT_EQ(packets[0].Controle, "S1:2047999");
    EXPECT_EQ(packets[1].Controle, "S2:4095999");
    EXPECT_EQ(packets[2].Controle, "SFIM:4999999");
    EXPECT_EQ(packets[2].Mensagem.size(), 904'000);
    // Nothing is left in the receiver's reassembly once the last packet has arrived.
    EXPECT_EQ(b->client->PartialMessageCount(), 0);

    // A character outside the code page arrives as '?'.
    a->client->SendMessage("B_1", "app", "small", QStringLiteral("a\u4E2Db"));
    ASSERT_TRUE(waitUntil([&] { return b->receivedOf("app").size() == 2; }, kWaitMs));
    EXPECT_EQ(b->receivedOf("app")[1].Mensagem, "a?b");
    // The three characters "a?b" end at index 2, hence SFIM:2.
    EXPECT_EQ(a->sentOf("app").back().Controle, "SFIM:2");
}

// Sequence of events from both sides, to check what happened before what.
struct Timeline {
    // Events come from the client's callbacks and are read by the test, so both sides take the
    // same mutex.
    std::mutex mutex;
    QStringList events;
    void add(const QString& e)
    {
        std::lock_guard lock(mutex);
        events << e;
    }
    qsizetype indexOf(const QString& e)
    {
        std::lock_guard lock(mutex);
        return events.indexOf(e);
    }
};

// A fixed seed makes the file's bytes the same on every run; char() keeps the low byte of each
// 32-bit value. The file is closed before its name is returned so the client can open it, and
// QTemporaryFile removes it when destroyed.
QString writeRandomFile(QTemporaryFile& file, qsizetype size)
{
    QByteArray bytes(size, Qt::Uninitialized);
    std::mt19937 random(7);
    for (auto& b : bytes)
        b = char(random());
    EXPECT_TRUE(file.open());
    file.write(bytes);
    file.close();
    return file.fileName();
}

TEST_F(ClientNetwork, FileLeavesPacketByPacketAfterEachAcknowledgement)
{
    auto a = peer("A_1");
    auto b = peer("B_1");
    ASSERT_TRUE(a->connectAndRegister());
    ASSERT_TRUE(b->connectAndRegister());
    Timeline timeline;
    a->client->OnSendMsg = [&](const TProtMsg& m) { timeline.add("sent " + m.Controle); };
    a->client->OnReciveMsg = [&](const TProtMsg& m) {
        if (m.Tipo == "arquivo")
            timeline.add("ack " + m.Acao);
    };
    std::atomic<bool> done{false};
    TProtMsg concluded;
    a->client->AoConcluirEnvioArquivo = [&](const TProtMsg& m) {
        concluded = m;
        done = true;
    };

    QTemporaryFile file;
    const QString path = writeRandomFile(file, 2'500'000);
    // The call with a file path sends the file in packets and returns the transfer's ID, which the
    // completion callback must carry back.
    const QString id = a->client->SendMessage("B_1", "", "file", "put", "B", path, "", "");

    ASSERT_TRUE(waitUntil([&] { return done.load(); }, kWaitMs));
    EXPECT_EQ(concluded.ID, id);
    // File packets count bytes, not the last index: the final Controle is the file size,
    // 2,500,000.
    EXPECT_EQ(concluded.Controle, "BFIM:2500000");
    EXPECT_TRUE(concluded.Mensagem.isEmpty());
    // The first packet goes out, then the receiver's acknowledgement arrives, and only then the
    // last packet, so a second packet never leaves without an answer to the first.
    const qsizetype first = timeline.indexOf("sent B1:2048000");
    const qsizetype ack = timeline.indexOf("ack b.event");
    const qsizetype last = timeline.indexOf("sent BFIM:2500000");
    ASSERT_GE(first, 0);
    EXPECT_LT(first, ack);
    EXPECT_LT(ack, last);

    ASSERT_TRUE(waitUntil([&] { return b->receivedOf("file").size() == 2; }, kWaitMs));
    const auto parts = b->receivedOf("file");
    // 2,048,000 bytes in the first packet and the remaining 452,000 in the last.
    EXPECT_EQ(parts[0].Controle, "B1:2048000");
    EXPECT_EQ(parts[1].Controle, "BFIM:2500000");
    QFile original(path);
    ASSERT_TRUE(original.open(QIODevice::ReadOnly));
    // The file's bytes travel as code-page text, so encoding the two messages back and joining
    // them must give the file exactly.
    EXPECT_TRUE(cp1252::encode(parts[0].Mensagem) + cp1252::encode(parts[1].Mensagem) == original.readAll());
    EXPECT_EQ(a->client->TransfersInProgress(), 0);
}

TEST_F(ClientNetwork, FileAcknowledgementInTheSameMillisecondAsTheSendCounts)
{
    auto a = peer("A_1");
    auto b = peer("B_1");
    ASSERT_TRUE(a->connectAndRegister());
    ASSERT_TRUE(b->connectAndRegister());
    // Every time stamp from here on is the same millisecond.
    const QDateTime frozen = QDateTime::currentDateTime();
    // With the clock frozen, the acknowledgement carries the same time stamp as the send it
    // answers, and the transfer must still go on.
    Clock::setSource([frozen] { return frozen; });
    std::atomic<bool> done{false};
    a->client->AoConcluirEnvioArquivo = [&](const TProtMsg&) { done = true; };
    QTemporaryFile file;
    const QString path = writeRandomFile(file, 5'000'000);
    a->client->SendMessage("B_1", "", "file", "put", "B", path, "", "");
    ASSERT_TRUE(waitUntil([&] { return done.load(); }, kWaitMs));
    // 5,000,000 bytes make three packets: 2,048,000, 2,048,000 and 904,000.
    EXPECT_TRUE(waitUntil([&] { return b->receivedOf("file").size() == 3; }, kWaitMs));
}

TEST_F(ClientNetwork, UnacknowledgedFileIsCancelledOrTimesOut)
{
    // The sender gives up on an unanswered packet after one second.
    auto a = peer("A_1", [](TClientProtocolOptions& o) { o.Timings.FileAckTimeout = 1s; });
    auto silent = peer("SILENT"); // without OnReciveMsg it never acknowledges
    silent->client->OnReciveMsg = nullptr;
    ASSERT_TRUE(a->connectAndRegister());
    // SILENT is only connected, not waited on for its own route; the test needs just A to know it.
    silent->client->Connect();
    ASSERT_TRUE(waitUntil([&] { return a->routesTo("SILENT") == 1; }, kWaitMs));

    std::mutex mutex;
    std::vector<std::pair<TProtMsg, qint64>> aborted; // envelope, ms after the send
    QElapsedTimer clock;
    a->client->AoAbortarEnvioArquivo = [&](const TProtMsg& m) {
        std::lock_guard lock(mutex);
        aborted.emplace_back(m, clock.elapsed());
    };
    QTemporaryFile file;
    const QString path = writeRandomFile(file, 2'500'000);

    // Cancelled while it waits for the first acknowledgement.
    clock.start();
    const QString id = a->client->SendMessage("SILENT", "", "file", "put", "B", path, "", "");
    // The cancel comes only once the transfer is under way and its first packet has been sent.
    ASSERT_TRUE(waitUntil([&] { return a->client->TransfersInProgress() == 1 && !a->sentOf("file").empty(); }, kWaitMs));
    const qint64 cancelAt = clock.elapsed();
    a->client->AbortarEnvioArquivo(id);
    ASSERT_TRUE(waitUntil([&] { std::lock_guard lock(mutex); return aborted.size() == 1; }, kWaitMs));
    {
        std::lock_guard lock(mutex);
        EXPECT_EQ(aborted[0].first.Mensagem, "Cancelado o envio do arquivo.");
        EXPECT_EQ(aborted[0].first.ID, id);
        // The abort is reported with the transfer's ID and within a second of the cancel, well
        // before the acknowledgement timeout could fire.
        EXPECT_LT(aborted[0].second - cancelAt, 1000);
    }

    // Left alone: abandoned once more than one whole second has passed without an answer.
    clock.restart();
    a->client->SendMessage("SILENT", "", "file", "put", "B", path, "", "");
    ASSERT_TRUE(waitUntil([&] { std::lock_guard lock(mutex); return aborted.size() == 2; }, kWaitMs));
    std::lock_guard lock(mutex);
    EXPECT_EQ(aborted[1].first.Mensagem, "Timeout na checagem do envio por pacotes.");
    // The timeout's abort must come no sooner than 2000 ms after the send.
    EXPECT_GE(aborted[1].second, 2000);
    EXPECT_EQ(a->client->TransfersInProgress(), 0);
    // Each transfer stopped after its first packet: one cancelled, one timed out.
    EXPECT_EQ(a->sentOf("file").size(), 2u); // one packet per transfer
}

TEST_F(ClientNetwork, PingIsAnsweredThroughTheOwnRoute)
{
    // A ping after one idle second, answered within one second, so two rounds fit well inside the
    // wait.
    auto a = peer("A_1", [](TClientProtocolOptions& o) {
        o.Timings.PingIdle = 1s;
        o.Timings.PingAnswer = 1s;
    });
    ASSERT_TRUE(a->connectAndRegister());
    ASSERT_TRUE(waitUntil([&] { return a->rec.logCount(TLogType::ltStatus, "PING - Response") >= 2; }, kWaitMs));
    EXPECT_GE(a->rec.logCount(TLogType::ltStatus, " PING"), 2);
    EXPECT_TRUE(a->client->Connected());
    EXPECT_EQ(a->rec.logCount(TLogType::ltWarning, "Sem resposta do ping"), 0);
    // The router's ping.result also reaches the client's own message handler.
    EXPECT_EQ(a->receivedOf("sys.router").back().Acao, "ping.result"); // delivered to the owner
}

TEST_F(ClientNetwork, UnansweredPingForcesAnOrderlyDisconnect)
{
    // Without a router the client never learns its own route, so its ping cannot be sent and no
    // answer comes.
    router.stop(); // nobody can tell the client its own route, so its ping never leaves
    auto a = peer("A_1", [](TClientProtocolOptions& o) {
        o.Timings.PingIdle = 2s; // the answer limit must be shorter, as 30 s is to 60 s
        o.Timings.PingAnswer = 1s;
    });
    const int before = a->rec.statusCount(Status::csConnected);
    a->client->Connect();
    ASSERT_TRUE(waitUntil([&] { return a->rec.statusCount(Status::csConnected) > before; }, kWaitMs));
    Sniffer sniffer(broker);
    const QString id = a->client->SessionID();
    QElapsedTimer clock;
    clock.start();
    // The unanswered ping ends the connection: lost, then not connected, with both warnings logged
    // once.
    ASSERT_TRUE(waitUntil([&] { return a->rec.statusCount(Status::csNotConnected) == 1; }, kWaitMs));
    EXPECT_EQ(a->rec.statusCount(Status::csConnectionLost), 1);
    EXPECT_EQ(a->rec.logCount(TLogType::ltWarning, "[PingStrategy] Sem resposta do ping, forçando desconexão..."), 1);
    EXPECT_EQ(a->rec.logCount(TLogType::ltWarning, "[PingStrategy] Sem resposta do ping, desconexão forçada com sucesso!"), 1);
    // The forced disconnect comes no sooner than one second after the connection, the PingAnswer
    // limit.
    EXPECT_GE(clock.elapsed(), 1000);
    EXPECT_EQ(sniffer.count("/MSG/" + id + "/ROUTER", "del"), 0); // orderly: no will
    EXPECT_GE(sniffer.count("/MSG/" + id + "/ROUTER", "pesq"), 1); // the ping asked for the own route
}

TEST_F(ClientNetwork, LivenessQueryIsAnswered)
{
    auto a = peer("A_1");
    auto asker = peer("ASKER");
    auto other = peer("OTHER");
    for (Peer* p : {a.get(), asker.get(), other.get()})
        ASSERT_TRUE(p->connectAndRegister());
    struct Case {
        std::function<void(QString&, bool&)> handler;
        QString expectedFlag, expectedText;
    };
    // No handler answers alive with empty text; a handler may set both the flag and the text; the
    // third waits inside a nested event loop while another message reaches A.
    const std::vector<Case> cases = {
        {nullptr, "True", ""},
        {[](QString& text, bool& alive) {
             alive = false;
             text = QStringLiteral("manutenção");
         },
         "False", "manutenção"},
        // A handler that waits in a nested event loop, while another message reaches A.
        {[&](QString& text, bool&) {
             other->client->SendMessage("A_1", "app", "meanwhile", "");
             waitUntil([&] { return a->receivedOf("app").size() == 1; }, kWaitMs);
             text = QStringLiteral("ok");
         },
         "True", "ok"},
    };
    for (size_t i = 0; i < cases.size(); ++i) {
        a->client->OnIsLiveRequest = cases[i].handler;
        TProtMsg query;
        InicializarProtMsg(query);
        query.IDDestino = "A_1";
        query.Tipo = "IsLive";
        query.Acao = "GET";
        query.Parametro2 = "keep";
        asker->client->SendMessage(query);
        // The i-th answer is awaited before the next query, so answers and cases pair by index.
        ASSERT_TRUE(waitUntil([&] { return asker->receivedOf("IsLive").size() == i + 1; }, kWaitMs));
        const TProtMsg answer = asker->receivedOf("IsLive")[i];
        // The answer keeps the query's ID and Parametro2, turns Acao into GET.result and carries
        // the flag as "True" or "False" in Parametro1.
        EXPECT_EQ(answer.ID, query.ID);
        EXPECT_EQ(answer.Acao, "GET.result");
        EXPECT_EQ(answer.Parametro1, cases[i].expectedFlag);
        EXPECT_EQ(answer.Parametro2, "keep");
        EXPECT_EQ(answer.Mensagem, cases[i].expectedText);
        EXPECT_EQ(answer.IDOrigem, a->client->SessionID());
    }
    // A's handler answered every query; none reached A's own message list.
    EXPECT_TRUE(a->receivedOf("IsLive").empty());
    EXPECT_EQ(a->receivedOf("app").size(), 1u);
    EXPECT_TRUE(other->receivedOf("app").empty()) << "the answer went to the asker only";
}

TEST_F(ClientNetwork, ReconnectsWithANewIdWhenTheBrokerComesBack)
{
    auto a = peer("A_1");
    a->client->setAutoReconnect(true);
    ASSERT_TRUE(a->connectAndRegister());
    const QString firstId = a->client->SessionID();

    // Killing the broker loses the connection; the client clears its routes and logs the change of
    // ID.
    broker.kill();
    ASSERT_TRUE(waitUntil([&] { return a->rec.statusCount(Status::csConnectionLost) == 1; }, kWaitMs));
    EXPECT_TRUE(a->client->Rotas().empty());
    EXPECT_EQ(a->rec.logCount(TLogType::ltWarning, "[StatusChanged] Conexão perdida, trocando ID: " + firstId), 1);

    const int connected = a->rec.statusCount(Status::csConnected);
    broker.restart();
    ASSERT_TRUE(a->waitForRegistration(connected));
    // The new session ID must compare greater than the old one as a string.
    EXPECT_GT(a->client->SessionID(), firstId);
    EXPECT_GE(a->rec.logCount(TLogType::ltInfo, "Componente fTTMSMQTTClient resetado com sucesso!"), 1);

    // Reachable again by name.
    auto b = peer("B_1");
    ASSERT_TRUE(b->connectAndRegister());
    b->client->SendMessage("A_1", "app", "again", "");
    EXPECT_TRUE(waitUntil([&] { return a->receivedOf("app").size() == 1; }, kWaitMs));
}

TEST_F(ClientNetwork, RouterRestartMakesEveryClientRegisterAgain)
{
    auto a = peer("A_1");
    // B counts as far behind on its send tasks: answers to peers are dropped, its registration not.
    auto b = peer("B_1", [](TClientProtocolOptions& o) { o.Limits.QueuedReplies = 0; });
    ASSERT_TRUE(a->connectAndRegister());
    ASSERT_TRUE(b->connectAndRegister());
    ASSERT_TRUE(waitUntil([&] { return a->routesTo("B_1") == 1; }, kWaitMs));
    Sniffer sniffer(broker);
    router.stop();
    // The restarted router asks every client to register again; the sniffer counts what each sends
    // on its ROUTER topic.
    router.start(broker, {QStringLiteral("--reconnect-delay"), QStringLiteral("200")});
    for (Peer* p : {a.get(), b.get()}) {
        const QString topic = "/MSG/" + p->client->SessionID() + "/ROUTER";
        EXPECT_TRUE(waitUntil([&] { return sniffer.count(topic, "add") == 1; }, kWaitMs)) << topic.toStdString();
    }
    // The new router echoes each registration: both know their own route again.
    for (Peer* p : {a.get(), b.get()})
        EXPECT_TRUE(waitUntil([&] { return p->client->IndexOfRota(p->client->SessionID()) >= 0; }, kWaitMs));
    // Exactly one add per client: a second would mean the client registered twice for one request.
    for (Peer* p : {a.get(), b.get()}) // exactly one registration each
        EXPECT_EQ(sniffer.count("/MSG/" + p->client->SessionID() + "/ROUTER", "add"), 1);
}

TEST_F(ClientNetwork, UniqueInstanceNameDisplacesTheEarlierClient)
{
    auto first = peer("UNIQ");
    first->client->setNomeDeInstanciaUnica(true);
    first->client->setAutoReconnect(true);
    ASSERT_TRUE(first->connectAndRegister());
    auto second = peer("UNIQ");
    second->client->setNomeDeInstanciaUnica(true);
    ASSERT_TRUE(second->connectAndRegister());

    // The second registration with the same unique name displaces the first, which loses its
    // connection and logs the reason.
    ASSERT_TRUE(waitUntil([&] { return first->rec.statusCount(Status::csConnectionLost) == 1; }, kWaitMs));
    EXPECT_EQ(first->rec.logCount(TLogType::ltError, "Outra aplicação se conectou com o mesmo nome instância"), 1);
    // Auto reconnection is switched off on the displaced client, so it does not come back and
    // displace the newcomer in turn.
    EXPECT_FALSE(first->client->AutoReconnect());
    EXPECT_TRUE(second->client->Connected());
}

TEST_F(ClientNetwork, InstanceNameCheck)
{
    // Both clients run 100 rounds of the instance-name check.
    auto a = peer("TAKEN", [](TClientProtocolOptions& o) { o.Timings.InstanceCheckRounds = 100; });
    ASSERT_TRUE(a->connectAndRegister());
    auto asker = peer("ASKER", [](TClientProtocolOptions& o) { o.Timings.InstanceCheckRounds = 100; });
    EXPECT_TRUE(asker->client->ExisteNomeInstancia("TAKEN"));
    QElapsedTimer clock;
    clock.start();
    EXPECT_FALSE(asker->client->ExisteNomeInstancia("FREE"));
    // A free name is answered only after every round, at least 100 × 10 ms = 1000 ms.
    EXPECT_GE(clock.elapsed(), 100 * 10);
}

TEST_F(ClientNetwork, LearnsTheSenderRouteOnReceiptWhenAsked)
{
    auto a = peer("A_1");
    auto b = peer("B_1");
    ASSERT_TRUE(a->connectAndRegister());
    ASSERT_TRUE(b->connectAndRegister());
    // The router's announcement of B reaches A first, so it cannot bring the route back later.
    ASSERT_TRUE(waitUntil([&] { return a->routesTo("B_1") == 1; }, kWaitMs));
    // A forgets B, then hears from it.
    a->client->ClientePublishReceived(payloadOf(envelope("sys.router", "del", b->client->SessionID())));
    ASSERT_EQ(a->routesTo("B_1"), 0);
    a->client->setConhecerRotaAoReceberMensagem(true);
    Sniffer sniffer(broker);
    b->client->SendMessage("A_1", "app", "hello", "");
    ASSERT_TRUE(waitUntil([&] { return a->receivedOf("app").size() == 1; }, kWaitMs));
    EXPECT_TRUE(waitUntil([&] { return a->routesTo("B_1") == 1; }, kWaitMs));
    const QString topic = "/MSG/" + a->client->SessionID() + "/ROUTER";
    // On receipt A searches the router for the sender once, by B's session ID as the name sought.
    ASSERT_TRUE(waitUntil([&] { return sniffer.count(topic, "pesq") >= 1; }, kWaitMs));
    TProtMsg pesq;
    // The last payload on the topic is kept; the count below shows there is only one.
    for (const auto& [t, payload] : sniffer.seen)
        if (t == topic)
            StrToProtMsg(pesq, QString::fromUtf8(payload));
    TProClienteDescricao sought;
    StrToDescricao(sought, pesq.Mensagem);
    EXPECT_EQ(sought.NomeInstancia, b->client->SessionID()); // searched by client ID
    EXPECT_EQ(sniffer.count(topic, "pesq"), 1);
}

// --- Entry walk: a listener per loopback address plays the broker ------------------------------

// Reads each CONNECT, notes the client ID and answers CONNACK with a chosen return code.
class FakeBroker : public QObject {
public:
    // Listens on one loopback address and port and answers every CONNECT it reads with the same
    // return code; a failed bind throws so the test stops at once.
    FakeBroker(const QString& address, quint16 port, quint8 returnCode, std::vector<std::pair<QString, QString>>& log)
        : m_address(address), m_returnCode(returnCode), m_log(log)
    {
        if (!m_server.listen(QHostAddress(address), port))
            throw std::runtime_error("cannot listen on " + address.toStdString());
        QObject::connect(&m_server, &QTcpServer::newConnection, this, [this] {
            while (QTcpSocket* socket = m_server.nextPendingConnection()) {
                socket->setParent(this);
                QObject::connect(socket, &QTcpSocket::readyRead, this, [this, socket] { read(socket); });
            }
        });
    }

private:
    // Buffers each socket's bytes until a whole CONNECT is in, then logs the client ID and
    // answers.
    void read(QTcpSocket* socket)
    {
        QByteArray& buffer = m_buffers[socket];
        buffer += socket->readAll();
        // Fixed header, remaining length, then protocol name, level, flags, keep-alive, client ID.
        qsizetype i = 1;
        qsizetype remaining = 0;
        int shift = 0;
        // The remaining length is read from byte 1 on, seven bits per byte while the top bit is
        // set: 0x8C 0x01 gives 12 + 1 × 128 = 140. The loop returns to wait for more bytes if the
        // buffer ends first.
        while (true) {
            if (i >= buffer.size())
                return;
            const auto digit = quint8(buffer[i++]);
            remaining |= qsizetype(digit & 0x7F) << shift;
            shift += 7;
            if (!(digit & 0x80))
                break;
        }
        if (buffer.size() < i + remaining)
            return;
        auto u16 = [&](qsizetype at) { return (qsizetype(quint8(buffer[at])) << 8) | quint8(buffer[at + 1]); };
        // Skips the protocol name's 2-byte length and the name, then 4 bytes of level, flags and
        // keep-alive, reaching the client ID's length; for "MQTT" that is i + 10.
        qsizetype p = i + 2 + u16(i) + 4;
        m_log.emplace_back(m_address, QString::fromUtf8(buffer.mid(p + 2, u16(p))));
        // Everything buffered for the socket is discarded once the CONNACK is written.
        buffer.clear();
        // CONNACK: packet type, remaining length 2, no session flags, then the chosen return code.
        const char connack[4] = {0x20, 0x02, 0x00, char(m_returnCode)};
        socket->write(connack, 4);
    }

    QTcpServer m_server;
    QString m_address;
    quint8 m_returnCode;
    std::vector<std::pair<QString, QString>>& m_log;
    std::map<QTcpSocket*, QByteArray> m_buffers;
};

class ClientEntryWalk : public ::testing::Test {
protected:
    // Hosts 127.0.0.1.. answer with the given codes, all on one port.
    void listen(const std::vector<quint8>& codes)
    {
        // Every address listens on the same port, so only the host in an entry decides which fake
        // broker is reached.
        port = freeLoopbackPort();
        for (size_t i = 0; i < codes.size(); ++i)
            brokers.push_back(std::make_unique<FakeBroker>(host(int(i)), port, codes[i], attempts));
    }
    static QString host(int i) { return QStringLiteral("127.0.0.%1").arg(i + 1); }
    static QString entry(int i) { return host(i) + QStringLiteral(":user:secret"); }
    // A 100 ms connect timer and automatic reconnection make the client walk on to the next entry
    // after each rejection.
    std::unique_ptr<Peer> walker(const QStringList& configured, const QStringList& cloud)
    {
        TClientProtocolOptions o = fastOptions(port);
        o.Timings.ConnectTimer = 100ms;
        o.CloudEntries = cloud;
        auto p = std::make_unique<Peer>(o, QStringLiteral("WALKER"));
        p->client->setListaConexao(configured);
        p->client->setAutoReconnect(true);
        return p;
    }
    QStringList attemptedHosts() const
    {
        QStringList hosts;
        for (const auto& [h, id] : attempts)
            hosts << h;
        return hosts;
    }

    quint16 port = 0;
    std::vector<std::pair<QString, QString>> attempts; // host, client ID
    std::vector<std::unique_ptr<FakeBroker>> brokers;
};

TEST_F(ClientEntryWalk, WalksConfiguredThenCloudEntriesWithIncreasingIds)
{
    // All five hosts reject every attempt with return code 3, so the walk never stops on a
    // success.
    listen({3, 3, 3, 3, 3});
    auto p = walker({entry(0), entry(1)}, {entry(2), entry(3), entry(4)});
    p->client->Connect();
    ASSERT_TRUE(waitUntil([&] { return attempts.size() >= 8; }, kWaitMs));
    p.reset();
    // Configured entries first, then the cloud entries, then back to the first configured entry.
    const QStringList expected = {host(0), host(1), host(2), host(3), host(4), host(0), host(1), host(2)};
    EXPECT_EQ(attemptedHosts().mid(0, 8), expected);
    // Every attempt uses a new client ID greater than the one before.
    for (size_t i = 1; i < attempts.size(); ++i)
        EXPECT_GT(attempts[i].second, attempts[i - 1].second);
}

TEST_F(ClientEntryWalk, EmptyListStartsWithTheFirstCloudEntry)
{
    listen({3, 3});
    auto p = walker({}, {entry(1), entry(0)});
    p->client->Connect();
    ASSERT_TRUE(waitUntil([&] { return attempts.size() >= 3; }, kWaitMs));
    p.reset();
    // Connect takes cloud entry 1 without counting it, so the walk goes on with entry 1 again.
    EXPECT_EQ(attemptedHosts().mid(0, 3), (QStringList{host(1), host(1), host(0)}));
}

TEST_F(ClientEntryWalk, RejectionsEndTheAttemptsOrNot)
{
    struct Case {
        quint8 code;
        Status status;
        bool retries;
    };
    const std::vector<Case> cases = {
        {1, Status::csConnectionRejected_InvalidProtocolVersion, false},
        {2, Status::csConnectionRejected_InvalidIdentifier, false},
        {4, Status::csConnectionRejected_InvalidCredentials, true},
        {5, Status::csConnectionRejected_ClientNotAuthorized, true},
    };
    for (const Case& c : cases) {
        attempts.clear();
        brokers.clear();
        // The first host rejects with code 3, the second with the case's code, whose status must
        // be raised once.
        listen({3, c.code});
        auto p = walker({entry(0), entry(1)}, {});
        p->client->Connect();
        ASSERT_TRUE(waitUntil([&] { return p->rec.statusCount(c.status) == 1; }, kWaitMs)) << int(c.code);
        EXPECT_EQ(p->client->GetStatusMessage(c.status), TClientProtocol::GetStatusMessage(c.status));
        // Ten intervals of the connect timer: a third attempt comes only when the walk goes on.
        const bool third = waitUntil([&] { return attempts.size() >= 3; }, 1000);
        EXPECT_EQ(third, c.retries) << int(c.code);
    }
}

TEST_F(ClientEntryWalk, CredentialsRejectedByARealBroker)
{
    // A real broker that accepts only the user panora with password right.
    BrokerFixture secured(BrokerFixture::Credentials{QStringLiteral("panora"), QStringLiteral("right")});
    secured.start();
    TClientProtocolOptions o = fastOptions(secured.port());
    Peer p(o, QStringLiteral("A_1"));
    p->setListaConexao({QStringLiteral("127.0.0.1:panora:wrong")});
    p->Connect();
    // Mosquitto answers a wrong password with return code 5 (not authorised) under MQTT 3.1.1.
    ASSERT_TRUE(waitUntil([&] { return p.rec.statusCount(Status::csConnectionRejected_ClientNotAuthorized) == 1; }, kWaitMs));
    EXPECT_FALSE(p->Connected());

    // An entry with a fourth field after the password still connects with the right credentials.
    p->setListaConexao({QStringLiteral("127.0.0.1:panora:right:ignored")});
    p->Connect();
    EXPECT_TRUE(waitUntil([&] { return p.rec.statusCount(Status::csConnected) == 1; }, kWaitMs));
}

} // namespace
