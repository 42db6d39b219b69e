// MqttConnection against a real mosquitto, and against a hand-driven socket where the test must
// choose the broker's answer.
#include "messaging/mqtt_connection.h"
#include "tests/support/broker_fixture.h"
#include "tests/support/wait.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QThread>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <condition_variable>
#include <cstdio>
#include <set>
#include <thread>

using namespace panora;
using namespace panora::test;
using Status = MqttConnection::ConnectionStatus;

namespace {

// Upper bound for each wait on a status, a message, an accept or a look-up. The bulk-transfer
// checks use 30000 ms instead, and FakeBroker's polls use this value by default.
constexpr int kWaitMs = 10000;

// One connection plus what it reported: statuses from the signal and from the network callback,
// and received messages, each with a note of whether it arrived on the main thread.
struct Client {
    // Held through a pointer so a test can destroy the connection in the middle of a session
    // (Ending::Destruction). Code after that checks mqtt for null before using it.
    std::unique_ptr<MqttConnection> mqtt = std::make_unique<MqttConnection>();
    // Appended only by the statusChanged handler below and read by the waits without a lock. That
    // is sound only while those handlers run on the main thread, which signalsOnMainThread
    // records.
    std::vector<Status> statuses;
    std::vector<std::pair<QString, QByteArray>> messages;
    // Once one signal is handled off the main thread, the &= in either handler clears this for
    // good; it can never turn true again.
    bool signalsOnMainThread = true;
    // Guards callbacks, because the status callback runs on the thread where the change happens.
    // That can be the network thread while the test thread reads the log.
    std::mutex mutex;
    std::vector<std::pair<Status, bool>> callbacks; // status, on the main thread

    Client(const QString& host, quint16 port, const QString& clientId)
    {
        mqtt->setHost(host);
        mqtt->setPort(port);
        mqtt->setClientId(clientId);
        // Compares against the thread of the QCoreApplication instance, so an application object
        // must exist before any Client is built.
        const auto onMain = [] { return QThread::currentThread() == QCoreApplication::instance()->thread(); };
        // The connection itself is the context object, so the handler runs in the connection's
        // thread and is disconnected when mqtt is reset. No signal can reach a Client whose
        // connection is gone.
        QObject::connect(mqtt.get(), &MqttConnection::statusChanged, mqtt.get(), [this, onMain](Status s) {
            statuses.push_back(s);
            signalsOnMainThread &= onMain();
        });
        QObject::connect(mqtt.get(), &MqttConnection::messageReceived, mqtt.get(),
                         [this, onMain](const QString& topic, const QByteArray& payload) {
                             messages.emplace_back(topic, payload);
                             signalsOnMainThread &= onMain();
                         });
        // The callback does not go through the event loop, so it takes the mutex before appending.
        mqtt->setStatusCallback([this, onMain](Status s) {
            std::lock_guard lock(mutex);
            callbacks.emplace_back(s, onMain());
        });
    }
    Client(const BrokerFixture& broker, const QString& clientId)
        : Client(broker.host(), broker.port(), clientId)
    {
    }
    // mqtt is the first member, so by default it would be destroyed last. Resetting it here ends
    // the session while the vectors and the mutex used by its handlers and callback still exist.
    ~Client() { mqtt.reset(); }

    // Waits for `s` among the statuses reported from position `from` on.
    bool waitFor(Status s, size_t from = 0)
    {
        // The offset skips statuses of earlier sessions. After one session statuses is
        // {csConnecting, csConnected}, so connect() passes from = 2, and the old csConnected at
        // index 1 no longer satisfies a wait for the next one.
        return waitUntil(
            [&] { return statuses.size() > from && std::find(statuses.begin() + from, statuses.end(), s) != statuses.end(); },
            kWaitMs);
    }
    bool connect()
    {
        // Taken before connectToBroker, so only statuses reported by this attempt count.
        const size_t from = statuses.size();
        mqtt->connectToBroker();
        return waitFor(MqttConnection::csConnected, from);
    }
    bool received(const QString& topic) const
    {
        return std::any_of(messages.begin(), messages.end(), [&](const auto& m) { return m.first == topic; });
    }
    bool waitForMessage(const QString& topic)
    {
        return waitUntil([&] { return received(topic); }, kWaitMs);
    }
    // The broker handles one connection's packets in order, so once our own probe comes back the
    // subscription is active for every publisher.
    bool subscribeAndSync(const QString& filter, const QString& probeTopic)
    {
        // The && chain stops at the first failure, so no probe is published when subscribe is
        // refused. The probe topic must match the filter, or the wait runs its full kWaitMs and
        // returns false.
        return mqtt->subscribe(filter) && mqtt->publish(probeTopic, "probe") && waitForMessage(probeTopic);
    }
    std::vector<std::pair<Status, bool>> callbackLog()
    {
        std::lock_guard lock(mutex);
        // Returns a copy taken under the lock, so the caller can inspect it while the network
        // thread may still append.
        return callbacks;
    }
};

// A loopback listening socket standing in for a broker whose answers the test writes by hand.
// The kernel completes the TCP handshake on its own, so a client connects even before accept().
class FakeBroker
{
public:
    FakeBroker()
    {
        // The value-initialised address leaves sin_port zero, so binding to loopback lets the
        // kernel pick a free port. getsockname then reads that port back into port.
        m_listen = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t length = sizeof address;
        // Any failure of bind, listen or getsockname throws, so a test never runs against a
        // half-made listener.
        if (::bind(m_listen, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 || ::listen(m_listen, 4) != 0
            || ::getsockname(m_listen, reinterpret_cast<sockaddr*>(&address), &length) != 0)
            throw std::runtime_error("FakeBroker: cannot listen");
        port = ntohs(address.sin_port);
    }
    ~FakeBroker()
    {
        // m_client stays -1 unless acceptConnect ran, so a case that never accepted closes only
        // the listener.
        if (m_client >= 0)
            ::close(m_client);
        ::close(m_listen);
    }

    // Accepts the client and reads its CONNECT packet up to and including the keep-alive field.
    QByteArray acceptConnect(int timeoutMs = kWaitMs)
    {
        // An empty result means no client connected within timeoutMs. The look-up test relies on
        // this, with 500 ms, to show an abandoned attempt never arrived.
        if (!readable(m_listen, timeoutMs))
            return {};
        m_client = ::accept4(m_listen, nullptr, nullptr, SOCK_CLOEXEC);
        QByteArray packet;
        char buffer[256];
        // Twelve bytes cover a CONNECT whose remaining length fits one byte: 2 header bytes, the
        // 2-byte name length and the 4 bytes of "MQTT", then level, flags and the 2-byte
        // keep-alive. A read may bring more, which is kept.
        while (packet.size() < 12 && readable(m_client)) {
            const ssize_t n = ::read(m_client, buffer, sizeof buffer);
            if (n <= 0)
                break;
            packet.append(buffer, n);
        }
        return packet;
    }
    void sendConnack(int returnCode)
    {
        // CONNACK: type 2 in the high nibble (0x20), remaining length 2, acknowledge flags 0, then
        // the return code the case chooses.
        const char connack[] = {0x20, 0x02, 0x00, char(returnCode)};
        // ASSERT_EQ in a void helper only returns from sendConnack; the failure is still recorded
        // for the calling test.
        ASSERT_EQ(::write(m_client, connack, sizeof connack), ssize_t(sizeof connack));
    }
    // True once the client has closed its end (read sees end of file).
    bool clientClosed()
    {
        char buffer[256];
        // Drains whatever the client still sends. It returns true on end of file or a read error,
        // and false only after kWaitMs with nothing to read, so a client that stays open costs the
        // full wait.
        while (readable(m_client)) {
            const ssize_t n = ::read(m_client, buffer, sizeof buffer);
            if (n <= 0)
                return true;
        }
        return false;
    }

    quint16 port = 0;

private:
    static bool readable(int fd, int timeoutMs = kWaitMs)
    {
        pollfd p{fd, POLLIN, 0};
        // poll reports POLLIN both for data and for end of file, which is what lets clientClosed
        // see the close.
        return ::poll(&p, 1, timeoutMs) == 1;
    }
    int m_listen = -1;
    int m_client = -1;
};

QByteArray filled(qsizetype size, char value)
{
    return QByteArray(size, value);
}

// A host look-up that hangs until released, as with a name server that does not answer. The
// state is shared with the look-up, which runs on the session's thread.
class HangingLookup
{
public:
    // Releasing with an empty answer on destruction unblocks any look-up still waiting, so the
    // session's thread is not left blocked once the test iteration ends.
    ~HangingLookup() { release({}); }

    MqttConnection::HostLookup function() const
    {
        // The state is captured by shared pointer, so it stays valid for a look-up still running
        // after this HangingLookup is gone. Each call counts itself in entered and wakes
        // waitUntilEntered, then blocks until release sets released and returns the answer given
        // there.
        return [state = m_state](const QString&) {
            std::unique_lock lock(state->mutex);
            ++state->entered;
            state->changed.notify_all();
            state->changed.wait(lock, [&] { return state->released; });
            return state->answer;
        };
    }
    bool waitUntilEntered()
    {
        std::unique_lock lock(m_state->mutex);
        // Returns false if no look-up began within kWaitMs.
        return m_state->changed.wait_for(lock, std::chrono::milliseconds(kWaitMs), [&] { return m_state->entered > 0; });
    }
    void release(const QStringList& answer)
    {
        std::lock_guard lock(m_state->mutex);
        m_state->answer = answer;
        m_state->released = true;
        m_state->changed.notify_all();
    }

private:
    struct State {
        std::mutex mutex;
        std::condition_variable changed;
        int entered = 0;
        bool released = false;
        QStringList answer;
    };
    std::shared_ptr<State> m_state = std::make_shared<State>();
};

// The three ways a session ends.
enum class Ending { Orderly, CloseSocket, Destruction };

// Destruction leaves client.mqtt null, which callers test before touching the connection again.
void end(Client& client, Ending ending)
{
    switch (ending) {
    case Ending::Orderly:
        client.mqtt->disconnectFromBroker();
        break;
    case Ending::CloseSocket:
        client.mqtt->closeSocket();
        break;
    case Ending::Destruction:
        client.mqtt.reset();
        break;
    }
}

} // namespace

TEST(MqttConnection, PublicationsReachASubscriberWholeOnTheMainThread)
{
    BrokerFixture broker;
    broker.start();
    Client subscriber(broker, QStringLiteral("sub"));
    Client publisher(broker, QStringLiteral("pub"));
    // The subscriber subscribes and syncs before the publisher connects. Its message 0 is
    // therefore the probe, and the published messages follow from index 1.
    ASSERT_TRUE(subscriber.connect());
    ASSERT_TRUE(subscriber.subscribeAndSync(QStringLiteral("t/#"), QStringLiteral("t/probe")));
    ASSERT_TRUE(publisher.connect());

    // 2.5 MB of a pattern that changes along the payload, so a chunk lost, repeated or misplaced
    // in transit changes the bytes compared below.
    QByteArray big(2'500'000, Qt::Uninitialized);
    for (qsizetype i = 0; i < big.size(); ++i)
        big[i] = char((i * 7919) >> 3);
    // An empty payload, bytes including NUL and values above 0x7f, a non-ASCII topic, and a
    // payload of several megabytes.
    const std::vector<std::pair<QString, QByteArray>> sent{
        {QStringLiteral("t/empty"), QByteArray()},
        {QStringLiteral("t/binary"), QByteArray("\0\x01\xff\x80 z", 6)},
        {QStringLiteral("t/produção"), QByteArray("utf-8 topic")},
        {QStringLiteral("t/big"), big},
    };
    for (const auto& [topic, payload] : sent)
        EXPECT_TRUE(publisher.mqtt->publish(topic, payload)) << topic.toStdString();

    // One probe plus the four publications: 1 + 4 = 5 messages.
    ASSERT_TRUE(waitUntil([&] { return subscriber.messages.size() == 1 + sent.size(); }, kWaitMs));
    // Comparing index by index requires the publications to arrive in the order the single
    // publisher sent them.
    for (size_t i = 0; i < sent.size(); ++i) {
        EXPECT_EQ(subscriber.messages[i + 1].first, sent[i].first);
        EXPECT_EQ(subscriber.messages[i + 1].second, sent[i].second) << sent[i].first.toStdString();
    }
    EXPECT_TRUE(subscriber.signalsOnMainThread);
    EXPECT_EQ(publisher.statuses, (std::vector<Status>{MqttConnection::csConnecting, MqttConnection::csConnected}));
    // The callback runs where the change happens: csConnecting in the caller, the broker's answer
    // on the network thread.
    const auto callbacks = publisher.callbackLog();
    ASSERT_EQ(callbacks.size(), 2u);
    EXPECT_EQ(callbacks[0], std::make_pair(MqttConnection::csConnecting, true));
    EXPECT_EQ(callbacks[1], std::make_pair(MqttConnection::csConnected, false));
}

// Return codes 0 to 5 of CONNACK each map to one status. Each case gets its own FakeBroker, so it
// has its own port and a fresh client.
TEST(MqttConnection, ConnackAnswersBecomeStatusesAndConnectSendsOurDefaults)
{
    struct Case {
        int returnCode;
        Status expected;
        const char* name;
    };
    const Case cases[] = {
        {0, MqttConnection::csConnected, "csConnected"},
        {1, MqttConnection::csConnectionRejected_InvalidProtocolVersion, "csConnectionRejected_InvalidProtocolVersion"},
        {2, MqttConnection::csConnectionRejected_InvalidIdentifier, "csConnectionRejected_InvalidIdentifier"},
        {3, MqttConnection::csConnectionRejected_ServerUnavailable, "csConnectionRejected_ServerUnavailable"},
        {4, MqttConnection::csConnectionRejected_InvalidCredentials, "csConnectionRejected_InvalidCredentials"},
        {5, MqttConnection::csConnectionRejected_ClientNotAuthorized, "csConnectionRejected_ClientNotAuthorized"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        FakeBroker fake;
        Client client(QStringLiteral("127.0.0.1"), fake.port, QStringLiteral("fake-client"));
        client.mqtt->connectToBroker();
        const QByteArray connect = fake.acceptConnect();
        // At least 12 bytes, so indexes 0 to 11 read below exist.
        ASSERT_GE(connect.size(), 12);
        // Fixed header CONNECT, then "MQTT", protocol level 4 (3.1.1), flags, keep-alive.
        EXPECT_EQ(quint8(connect[0]), 0x10);
        // Byte 1, the remaining length, is skipped. Bytes 2 to 7 are the name length 0x0004
        // followed by "MQTT".
        EXPECT_EQ(connect.mid(2, 6), QByteArray("\0\x04MQTT", 6));
        EXPECT_EQ(quint8(connect[8]), 4);
        // Bit 1 of the connect flags is clean session.
        EXPECT_TRUE(connect[9] & 0x02) << "clean session";
        // Keep-alive is big-endian, so bytes 0x00 0x3c would read as 0 * 256 + 60 = 60 seconds.
        EXPECT_EQ(quint8(connect[10]) * 256 + quint8(connect[11]), MqttConnection::kDefaultKeepAliveSeconds);

        fake.sendConnack(c.returnCode);
        ASSERT_TRUE(client.waitFor(c.expected));
        EXPECT_EQ(client.mqtt->status(), c.expected);
        // statusName must return the enumerator's own spelling, which the case table holds as
        // name.
        EXPECT_EQ(MqttConnection::statusName(c.expected), QLatin1String(c.name));
        if (c.returnCode != 0) {
            // Only rejections require the client to close. After code 0 the session stays open
            // until the case's Client and FakeBroker are destroyed at the end of the iteration.
            EXPECT_TRUE(fake.clientClosed()) << "a rejected session must end, with no reconnect";
        }
    }
}

TEST(MqttConnection, BrokerWithPasswordFileAcceptsOnlyItsUser)
{
    BrokerFixture broker(BrokerFixture::Credentials{QStringLiteral("panora"), QStringLiteral("s3cret")});
    broker.start();
    struct Case {
        QString user;
        QString password;
        Status expected;
    };
    // Both a wrong password and no credentials at all must come back as
    // csConnectionRejected_ClientNotAuthorized, not csConnectionRejected_InvalidCredentials.
    const Case cases[] = {
        {QStringLiteral("panora"), QStringLiteral("s3cret"), MqttConnection::csConnected},
        {QStringLiteral("panora"), QStringLiteral("wrong"), MqttConnection::csConnectionRejected_ClientNotAuthorized},
        {QString(), QString(), MqttConnection::csConnectionRejected_ClientNotAuthorized},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.user.toStdString() + "/" + c.password.toStdString());
        // Every case uses the client id "cred". The previous case's Client is destroyed at the end
        // of its iteration, before the next one connects.
        Client client(broker, QStringLiteral("cred"));
        client.mqtt->setUserName(c.user);
        client.mqtt->setPassword(c.password);
        client.mqtt->connectToBroker();
        ASSERT_TRUE(waitUntil([&] { return client.statuses.size() >= 2; }, kWaitMs));
        // statuses[0] is csConnecting, so index 1 holds the broker's answer.
        EXPECT_EQ(client.statuses[1], c.expected);
    }
}

TEST(MqttConnection, UnreachableBrokerEndsAsUnavailableWithoutHanging)
{
    // A loopback port with no listener, and an empty host name.
    const std::pair<QString, quint16> cases[] = {
        {QStringLiteral("127.0.0.1"), freeLoopbackPort()}, // nothing listens there
        {QString(), 1883},                                 // no host at all
    };
    for (const auto& [host, port] : cases) {
        SCOPED_TRACE(host.toStdString() + ":" + std::to_string(port));
        Client client(host, port, QStringLiteral("nowhere"));
        client.mqtt->connectToBroker();
        ASSERT_TRUE(client.waitFor(MqttConnection::csConnectionRejected_ServerUnavailable));
        // Exactly two statuses: the failure is reported once, with no retry.
        EXPECT_EQ(client.statuses, (std::vector<Status>{MqttConnection::csConnecting,
                                                        MqttConnection::csConnectionRejected_ServerUnavailable}));
        EXPECT_FALSE(client.mqtt->publish(QStringLiteral("t"), "x"));
    }
}

TEST(MqttConnection, SilentServerTimesOutAndDestructionWhileConnectingIsPrompt)
{
    FakeBroker fake; // accepts TCP, never answers the CONNECT
    {
        Client client(QStringLiteral("127.0.0.1"), fake.port, QStringLiteral("silent"));
        // The short time-out keeps the wait well below kWaitMs, since this FakeBroker accepts the
        // connection but never sends CONNACK.
        client.mqtt->setConnectTimeout(std::chrono::milliseconds(300));
        client.mqtt->connectToBroker();
        // Read straight after the call, so the status is csConnecting before any network work has
        // finished.
        EXPECT_EQ(client.mqtt->status(), MqttConnection::csConnecting) << "connectToBroker must not wait";
        ASSERT_FALSE(fake.acceptConnect().isEmpty());
        ASSERT_TRUE(client.waitFor(MqttConnection::csConnectionRejected_ServerUnavailable));
        // After the time-out the client closes its socket, which the fake reads as end of file.
        EXPECT_TRUE(fake.clientClosed());
    }
    // A second listener, so the first client's closed connection cannot be mistaken for this
    // one's.
    FakeBroker second;
    auto client = std::make_unique<Client>(QStringLiteral("127.0.0.1"), second.port, QStringLiteral("doomed"));
    client->mqtt->connectToBroker();
    ASSERT_FALSE(second.acceptConnect().isEmpty()); // mid-handshake: CONNECT sent, no answer yet
    QElapsedTimer timer;
    timer.start();
    // Destroying the Client resets the connection while CONNECT is still unanswered; the timer
    // measures how long that takes on the owner's thread.
    client.reset();
    EXPECT_LT(timer.elapsed(), 3000) << "must not wait for the connect time-out";
    EXPECT_TRUE(second.clientClosed());
}

TEST(MqttConnection, KilledBrokerMeansConnectionLostAndTheNextConnectIsANewSession)
{
    BrokerFixture broker;
    broker.start();
    Client client(broker, QStringLiteral("survivor"));
    ASSERT_TRUE(client.connect());

    broker.kill();
    ASSERT_TRUE(client.waitFor(MqttConnection::csConnectionLost));
    // The last callback entry must be csConnectionLost paired with false, meaning it ran off the
    // main thread.
    EXPECT_EQ(client.callbackLog().back(), std::make_pair(MqttConnection::csConnectionLost, false))
        << "a drop is noticed on the network thread";
    // A lost session refuses new publications and keeps nothing queued for a later one.
    EXPECT_FALSE(client.mqtt->publish(QStringLiteral("t"), "x"));
    EXPECT_FALSE(client.mqtt->hasPendingOutgoing());

    broker.restart();
    ASSERT_TRUE(client.connect());
    // The second connect starts from csConnectionLost and goes through csConnecting again; no
    // status repeats or is skipped.
    EXPECT_EQ(client.statuses,
              (std::vector<Status>{MqttConnection::csConnecting, MqttConnection::csConnected,
                                   MqttConnection::csConnectionLost, MqttConnection::csConnecting,
                                   MqttConnection::csConnected}));
    // The filter and the probe are the same topic, so the probe matches; a working subscription
    // shows the new session is usable.
    EXPECT_TRUE(client.subscribeAndSync(QStringLiteral("again"), QStringLiteral("again")));
}

TEST(MqttConnection, WillIsPublishedOnlyWhenTheConnectionEndsWithoutDisconnect)
{
    struct Case {
        Ending ending;
        bool willExpected;
        const char* brokerSays;
        std::vector<Status> statusesAfterConnected;
    };
    // Only an orderly disconnect suppresses the will and adds csNotConnected after
    // csConnectionLost. A destroyed connection reports nothing more, since its Client no longer
    // receives signals.
    const Case cases[] = {
        {Ending::Orderly, false, "disconnected\\.", {MqttConnection::csConnectionLost, MqttConnection::csNotConnected}},
        {Ending::CloseSocket, true, "closed its connection\\.", {MqttConnection::csConnectionLost}},
        {Ending::Destruction, true, "closed its connection\\.", {}},
    };
    BrokerFixture broker;
    broker.start();
    Client observer(broker, QStringLiteral("observer"));
    ASSERT_TRUE(observer.connect());
    ASSERT_TRUE(observer.subscribeAndSync(QStringLiteral("will/#"), QStringLiteral("will/probe")));

    int n = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(n);
        // The ids leaver-1, leaver-2 and leaver-3 give each case its own will topic and its own
        // broker log line, so an earlier case's will cannot satisfy a later check.
        const QString id = QStringLiteral("leaver-%1").arg(++n);
        const QString willTopic = QStringLiteral("will/") + id;
        Client leaver(broker, id);
        leaver.mqtt->setWill(willTopic, "gone " + id.toUtf8());
        ASSERT_TRUE(leaver.connect());

        end(leaver, c.ending);
        if (leaver.mqtt) {
            EXPECT_FALSE(leaver.mqtt->isConnected());
            // The 2 counts this session's csConnecting and csConnected.
            ASSERT_TRUE(waitUntil([&] { return leaver.statuses.size() == 2 + c.statusesAfterConnected.size(); },
                                  kWaitMs));
            EXPECT_EQ(std::vector<Status>(leaver.statuses.begin() + 2, leaver.statuses.end()),
                      c.statusesAfterConnected);
        }
        // Once the broker has logged the end, a will (if any) is already queued ahead of our marker.
        ASSERT_TRUE(broker.waitForLog(QRegularExpression(QStringLiteral("Client %1 %2").arg(id, c.brokerSays)), kWaitMs));
        const QString marker = QStringLiteral("will/marker-") + id;
        // The marker matches will/#, so the observer receives it through its existing
        // subscription.
        ASSERT_TRUE(observer.mqtt->publish(marker, "m"));
        ASSERT_TRUE(observer.waitForMessage(marker));
        EXPECT_EQ(observer.received(willTopic), c.willExpected);
        if (c.willExpected) {
            const auto will = std::find_if(observer.messages.begin(), observer.messages.end(),
                                           [&](const auto& m) { return m.first == willTopic; });
            EXPECT_EQ(will->second, "gone " + id.toUtf8());
        }
    }
}

TEST(MqttConnection, PendingOutgoingHoldsWhileTheBrokerIsNotReadingFromSeveralThreads)
{
    BrokerFixture broker;
    broker.start();
    Client receiver(broker, QStringLiteral("receiver"));
    Client sender(broker, QStringLiteral("sender"));
    ASSERT_TRUE(receiver.connect());
    ASSERT_TRUE(receiver.subscribeAndSync(QStringLiteral("bulk/#"), QStringLiteral("bulk/probe")));
    ASSERT_TRUE(sender.connect());
    EXPECT_FALSE(sender.mqtt->hasPendingOutgoing());

    // Eight publications of 2.5 MB each.
    constexpr int kThreads = 4;
    constexpr int kPerThread = 2;
    constexpr qsizetype kSize = 2'500'000;
    broker.pause(); // 20 MB cannot fit in the socket buffers, so most of it must wait
    // Atomic because the four threads count into it at the same time.
    std::atomic<int> accepted{0};
    {
        std::vector<std::thread> threads;
        // Each thread publishes on its own topics. k = t * 2 + i runs from 0 to 7, and message k
        // is filled with 'A' + k, so bulk/3 carries 2.5 MB of 'D'.
        for (int t = 0; t < kThreads; ++t)
            threads.emplace_back([&, t] {
                for (int i = 0; i < kPerThread; ++i) {
                    const int k = t * kPerThread + i;
                    if (sender.mqtt->publish(QStringLiteral("bulk/%1").arg(k), filled(kSize, char('A' + k))))
                        ++accepted;
                }
            });
        for (auto& thread : threads)
            thread.join();
    }
    EXPECT_EQ(accepted, kThreads * kPerThread);
    // With the broker paused, data is still queued after every publish has returned, so publish
    // accepted it without waiting for the broker.
    EXPECT_TRUE(sender.mqtt->hasPendingOutgoing());

    broker.resume();
    // 30 s rather than kWaitMs, to give 20 MB time to drain.
    EXPECT_TRUE(waitUntil([&] { return !sender.mqtt->hasPendingOutgoing(); }, 30000));
    ASSERT_TRUE(waitUntil([&] { return receiver.messages.size() == 1 + kThreads * kPerThread; }, 30000));
    std::set<QString> topics;
    // The order across threads is not fixed, so each payload is checked against its own topic.
    // mid(5) drops "bulk/" to recover k.
    for (size_t i = 1; i < receiver.messages.size(); ++i) {
        const auto& [topic, payload] = receiver.messages[i];
        const int k = topic.mid(5).toInt();
        EXPECT_EQ(payload, filled(kSize, char('A' + k))) << topic.toStdString();
        topics.insert(topic);
    }
    // Eight distinct topics, so no publication was lost or delivered twice.
    EXPECT_EQ(topics.size(), size_t(kThreads * kPerThread));
}

TEST(MqttConnection, EndingNeverWaitsForTheBrokerAndWhatWasQueuedStillArrives)
{
    struct Case {
        Ending ending;
        const char* brokerSays;
        std::vector<Status> statusesAfterConnected;
    };
    // An orderly end and a destruction, each with 10 MB queued behind a paused broker.
    const Case cases[] = {
        {Ending::Orderly, "disconnected\\.", {MqttConnection::csConnectionLost, MqttConnection::csNotConnected}},
        {Ending::Destruction, "closed its connection\\.", {}},
    };
    BrokerFixture broker;
    broker.start();
    Client receiver(broker, QStringLiteral("receiver"));
    ASSERT_TRUE(receiver.connect());
    ASSERT_TRUE(receiver.subscribeAndSync(QStringLiteral("late/#"), QStringLiteral("late/probe")));

    constexpr int kMessages = 4;
    constexpr qsizetype kSize = 2'500'000;
    int n = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(n);
        const QString id = QStringLiteral("stuck-%1").arg(++n);
        Client sender(broker, id);
        // The will topic matches late/#. When a will is published after a non-orderly end, it
        // comes after the four messages, so the wait uses >= and checks only the first four.
        sender.mqtt->setWill(QStringLiteral("late/will-") + id, "gone");
        ASSERT_TRUE(sender.connect());
        // The index in receiver.messages where this case's messages start.
        const size_t before = receiver.messages.size();

        broker.pause(); // 10 MB cannot fit in the socket buffers: most of it stays queued
        for (int i = 0; i < kMessages; ++i)
            ASSERT_TRUE(sender.mqtt->publish(QStringLiteral("late/%1/%2").arg(id).arg(i), filled(kSize, char('a' + i))));
        ASSERT_TRUE(sender.mqtt->hasPendingOutgoing());
        QElapsedTimer timer;
        timer.start();
        // Timed on the owner's thread while the queued 10 MB are still unsent.
        end(sender, c.ending);
        const qint64 waited = timer.elapsed();
        // Printed to stderr so the measured figure appears in the test output.
        std::fprintf(stderr, "[ figure ] owner's thread waited %lld ms to end a session with 10 MB queued\n", waited);
        EXPECT_LT(waited, 1000) << "the owner's thread must not wait for the broker";
        if (sender.mqtt) {
            EXPECT_FALSE(sender.mqtt->isConnected());
            // Publishing after the end is refused, even while the older data is still on its way.
            EXPECT_FALSE(sender.mqtt->publish(QStringLiteral("late/refused"), "x"));
            ASSERT_TRUE(waitUntil([&] { return sender.statuses.size() == 2 + c.statusesAfterConnected.size(); }, kWaitMs));
            EXPECT_EQ(std::vector<Status>(sender.statuses.begin() + 2, sender.statuses.end()), c.statusesAfterConnected);
        }

        broker.resume();
        // Once the broker resumes, everything queued before the end is delivered in publish order,
        // at indexes before to before + 3.
        ASSERT_TRUE(waitUntil([&] { return receiver.messages.size() >= before + kMessages; }, 30000));
        for (int i = 0; i < kMessages; ++i) {
            EXPECT_EQ(receiver.messages[before + size_t(i)].first, QStringLiteral("late/%1/%2").arg(id).arg(i));
            EXPECT_EQ(receiver.messages[before + size_t(i)].second, filled(kSize, char('a' + i)));
        }
        // The broker log tells an orderly end ("disconnected.") from a dropped connection ("closed
        // its connection.").
        ASSERT_TRUE(broker.waitForLog(QRegularExpression(QStringLiteral("Client %1 %2").arg(id, c.brokerSays)), kWaitMs));
    }
}

TEST(MqttConnection, EndingDuringAHangingHostLookupReturnsAtOnceAndTheNextConnectGoesAhead)
{
    BrokerFixture broker;
    broker.start();
    // One listener kept across the three iterations, on whose port every abandoned attempt would
    // arrive.
    FakeBroker old; // where the abandoned attempt would go once its look-up answers
    for (const Ending ending : {Ending::CloseSocket, Ending::Orderly, Ending::Destruction}) {
        SCOPED_TRACE(int(ending));
        HangingLookup lookup;
        // The name is never resolved by the system, because the hanging look-up replaces
        // resolution.
        Client client(QStringLiteral("broker.example"), old.port, QStringLiteral("looking-up"));
        client.mqtt->setHostLookup(lookup.function());
        client.mqtt->connectToBroker();
        // Shows the session is blocked inside the look-up before the end is requested.
        ASSERT_TRUE(lookup.waitUntilEntered());

        QElapsedTimer timer;
        timer.start();
        end(client, ending);
        std::fprintf(stderr, "[ figure ] owner's thread waited %lld ms to end a session whose host look-up hangs\n",
                     timer.elapsed());
        EXPECT_LT(timer.elapsed(), 1000) << "the owner's thread must not wait for the look-up";
        if (client.mqtt) {
            // Even after closeSocket the status is csNotConnected, because no connection was ever
            // made.
            EXPECT_EQ(client.mqtt->status(), MqttConnection::csNotConnected);
            // A new attempt starts at once, to another broker, while the old look-up still hangs.
            client.mqtt->setHostLookup({});
            client.mqtt->setHost(broker.host());
            client.mqtt->setPort(broker.port());
            ASSERT_TRUE(client.connect());
        }
        // The abandoned look-up now answers with a loopback address, at which the fake's port
        // would be reachable.
        lookup.release({QStringLiteral("127.0.0.1")});
        // Nothing connects to the fake within 500 ms, so the answer reaching an ended attempt is
        // discarded.
        EXPECT_TRUE(old.acceptConnect(500).isEmpty()) << "the abandoned attempt must not connect";
        if (client.mqtt) {
            EXPECT_TRUE(client.mqtt->isConnected());
            EXPECT_EQ(client.statuses.back(), MqttConnection::csConnected);
        }
    }
}

TEST(MqttConnection, NothingOfAnEndedSessionReachesTheNextOne)
{
    BrokerFixture broker;
    broker.start();
    Client client(broker, QStringLiteral("again-and-again"));
    ASSERT_TRUE(client.connect());
    client.mqtt->closeSocket();
    // closeSocket has already set the status when it returns; there is no need to wait for a
    // signal.
    EXPECT_EQ(client.mqtt->status(), MqttConnection::csConnectionLost) << "the end is known when closeSocket returns";
    client.mqtt->connectToBroker(); // before the loss, already queued, reaches the owner
    // Waits from index 2, past the first session's statuses.
    ASSERT_TRUE(client.waitFor(MqttConnection::csConnected, 2));
    // csConnectionLost must be absent from the signalled statuses: the change queued by the ended
    // session is not delivered once the next connect has started.
    EXPECT_EQ(client.statuses, (std::vector<Status>{MqttConnection::csConnecting, MqttConnection::csConnected,
                                                    MqttConnection::csConnecting, MqttConnection::csConnected}));
    EXPECT_TRUE(client.subscribeAndSync(QStringLiteral("still"), QStringLiteral("still")));
}
