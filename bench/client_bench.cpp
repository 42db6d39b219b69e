// Messaging client figures against a private mosquitto, each with its reference measured in the
// same run, in rounds that alternate the two:
//  1. a 5 000 000-byte message from one TClientProtocol to another (three packets, reassembled)
//     vs the same number of payload bytes from mosquitto_pub to mosquitto_sub;
//  2. small request/answer round trips between two clients (median, 99th percentile) vs the same
//     ping-pong over bare MqttConnections;
//  3. small messages one client sends per second, delivered, vs mosquitto_pub -l -> mosquitto_sub.
// Each figure prints the median ratio of the rounds and their spread. Routes are handed to the
// clients directly, so no router is on the hot path.
// Usage: client_bench [--rounds N] [--roundtrips N per round] [--messages N per round]
//                     [--only large|trip|rate]
#include "messaging/client_protocol.h"
#include "messaging/mqtt_connection.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QThread>
#include <QTimer>

#include <algorithm>
#include <arpa/inet.h>
#include <atomic>
#include <cstdio>
#include <netinet/in.h>
#include <stdexcept>
#include <sys/socket.h>
#include <unistd.h>
#include <vector>

using namespace panora;

namespace {

// Sleeps in the event loop until an event arrives: spinning would take the CPU from the threads
// being measured.
bool waitUntil(const std::function<bool()>& condition, int timeoutMs)
{
    // Returns true as soon as the condition holds, and false once timeoutMs has passed. The
    // condition is checked before the deadline, so one that holds at expiry still counts. A
    // timeout of 0 with a false condition returns false at once.
    QDeadlineTimer deadline(timeoutMs, Qt::PreciseTimer);
    QTimer wake;
    wake.setSingleShot(true);
    wake.setTimerType(Qt::PreciseTimer);
    while (!condition()) {
        if (deadline.hasExpired())
            return false;
        // The wake-up is set again each time: the wait must never outlive the deadline.
        wake.start(std::max<qint64>(1, deadline.remainingTime()));
        // WaitForMoreEvents blocks until an event arrives; the wake timer supplies that event when
        // nothing else comes.
        QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents);
    }
    return true;
}

quint16 freePort()
{
    // Binding port 0 lets the kernel pick a free loopback port, which getsockname reads back; the
    // socket is closed so the broker can bind that port.
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof a;
    ::bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a);
    ::getsockname(fd, reinterpret_cast<sockaddr*>(&a), &len);
    ::close(fd);
    return ntohs(a.sin_port);
}

QString program(const QString& name)
{
    // The PATH search comes first, then /usr/sbin; an empty search result is skipped.
    for (const QString& p : {QStandardPaths::findExecutable(name), QStringLiteral("/usr/sbin/") + name})
        if (!p.isEmpty() && QFile::exists(p))
            return p;
    throw std::runtime_error(name.toStdString() + " not found");
}

double median(std::vector<double> v)
{
    std::sort(v.begin(), v.end());
    // Upper median on even sizes: {1, 2, 3, 4} gives index 2, value 3. An empty vector gives 0.
    return v.empty() ? 0 : v[v.size() / 2];
}

double percentile(std::vector<double> v, double p)
{
    std::sort(v.begin(), v.end());
    // Index floor(p * n), capped at the last element: 500 values at p = 0.99 give index 495.
    return v.empty() ? 0 : v[std::min(v.size() - 1, size_t(p * double(v.size())))];
}

struct Broker {
    QTemporaryDir dir;
    QProcess process;
    // Picked when the Broker is built, before the constructor body writes it into the
    // configuration.
    quint16 port = freePort();

    Broker()
    {
        QFile conf(dir.filePath("mosquitto.conf"));
        conf.open(QIODevice::WriteOnly);
        // The broker listens on loopback only, keeps nothing on disk and takes clients without
        // credentials.
        QByteArray text = QStringLiteral("listener %1 127.0.0.1\npersistence false\nallow_anonymous true\n").arg(port).toUtf8();
        // When run as root, the configuration keeps the broker under the root user.
        if (::geteuid() == 0)
            text += "user root\n";
        conf.write(text);
        conf.close();
        process.setProcessChannelMode(QProcess::MergedChannels);
        process.start(program("mosquitto"), {"-c", conf.fileName()});
        process.waitForStarted();
        // Ready once it accepts a connection.
        for (int i = 0; i < 200; ++i) {
            const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
            sockaddr_in a{};
            a.sin_family = AF_INET;
            a.sin_port = htons(port);
            a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
            const bool ok = ::connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0;
            ::close(fd);
            if (ok)
                return;
            QThread::msleep(20);
        }
        throw std::runtime_error("mosquitto did not start");
    }
    ~Broker()
    {
        process.terminate();
        process.waitForFinished(3000);
    }
};

// mosquitto_sub printing one line (the payload length) per message received.
struct RawSub {
    QProcess process;
    QByteArray pending;
    int lines = 0;

    RawSub(quint16 port, const QString& topic)
    {
        process.start(program("mosquitto_sub"),
                      {"-h", "127.0.0.1", "-p", QString::number(port), "-t", topic, "-F", "%l"});
        process.waitForStarted();
        // Subscribed once a probe comes through; each probe has reached the broker before the next.
        for (int attempt = 0; attempt < 100; ++attempt) {
            QProcess probe;
            probe.start(program("mosquitto_pub"), {"-h", "127.0.0.1", "-p", QString::number(port), "-t", topic, "-m", "p"});
            probe.waitForFinished();
            // Each probe gets 200 ms for its line. The count is reset once one arrives, so probes
            // don't count as received messages.
            if (waitLines(1, 200)) {
                lines = 0;
                return;
            }
        }
        throw std::runtime_error("mosquitto_sub did not subscribe");
    }
    ~RawSub()
    {
        // mosquitto_sub runs until stopped, so it is killed.
        process.kill();
        process.waitForFinished();
    }
    bool waitLines(int n, int timeoutMs)
    {
        QDeadlineTimer deadline(timeoutMs);
        for (;;) {
            pending += process.readAllStandardOutput();
            // Only complete lines are counted, and a partial line stays in pending. Example:
            // pending "5\n12" counts one line and keeps "12".
            const qsizetype last = pending.lastIndexOf('\n');
            if (last >= 0) {
                lines += int(pending.left(last + 1).count('\n'));
                pending.remove(0, last + 1);
            }
            if (lines >= n)
                return true;
            if (deadline.hasExpired())
                return false;
            // Blocks until output arrives or the deadline passes, waiting at least 1 ms.
            process.waitForReadyRead(int(std::max<qint64>(1, deadline.remainingTime())));
        }
    }
};

struct Client {
    TClientProtocol protocol;
    std::vector<TProtMsg> received;
    std::function<void(const TProtMsg&)> onMessage;
    bool connected = false;

    Client(const Broker& broker, const QString& name)
        : protocol([&] {
            // Default options with the private broker's port and no cloud entries.
            TClientProtocolOptions o = TClientProtocolOptions::defaults();
            o.BrokerPort = broker.port;
            o.CloudEntries.clear();
            return o;
        }())
    {
        protocol.setNome("BENCH");
        protocol.setNomeInstancia(name);
        protocol.setGrupo("g");
        protocol.setSubGrupo("s");
        protocol.setAutoReconnect(false);
        protocol.setListaConexao({"127.0.0.1::"});
        // Router messages, including those learn feeds in, are dropped. Other messages go to
        // onMessage when one is set, otherwise into received.
        protocol.OnReciveMsg = [this](const TProtMsg& m) {
            if (m.Tipo == QLatin1String("sys.router"))
                return;
            if (onMessage)
                onMessage(m);
            else
                received.push_back(m);
        };
        protocol.OnStatusChanged = [this](TTMSMQTTConnectionStatus s) {
            if (s == MqttConnection::csConnected)
                connected = true;
        };
        protocol.Connect();
        // Waits up to 10 s for the connected status.
        if (!waitUntil([&] { return connected; }, 10000))
            throw std::runtime_error("client did not connect");
        // Subscribed once a message to itself comes back.
        learn(*this);
        // Learning its own route lets the client address itself. A warm-up to its own instance
        // name is resent every 100 ms, up to 100 times, until one returns.
        for (int attempt = 0; attempt < 100 && received.empty(); ++attempt) {
            protocol.SendMessage(name, "bench", "warm-up", "");
            waitUntil([&] { return !received.empty(); }, 100);
        }
        if (received.empty())
            throw std::runtime_error("client did not subscribe");
        waitUntil([] { return false; }, 50); // late warm-up copies
        // Cleared so that measurements start from an empty list.
        received.clear();
    }
    // Tells this client where `other` is, as a router announcement would.
    void learn(Client& other)
    {
        // A router "add" announcement carrying the other client's session and description. It is
        // fed straight into the receive path, as if the broker had delivered it.
        TProtMsg add;
        InicializarProtMsg(add);
        add.IDOrigem = other.protocol.SessionID();
        add.Tipo = "sys.router";
        add.Acao = "add";
        add.Mensagem = DescricaoToStr(other.protocol.GetInformacoesCliente());
        add.Controle = "SFIM:0";
        protocol.ClientePublishReceived(ProtMsgToStr(add).toUtf8());
    }
};

// Per-round figures of the client and its reference, measured alternately (which goes first
// changes every round) so that both see the same load of a shared machine.
struct Rounds {
    std::vector<double> client, reference;

    void add(double c, double r)
    {
        client.push_back(c);
        reference.push_back(r);
    }
    // `rounds` of each, which one goes first changing every round.
    void measure(int rounds, const std::function<double()>& c, const std::function<double()>& r)
    {
        for (int i = 0; i < rounds; ++i) {
            if (i % 2 == 0) {
                const double first = c();
                add(first, r());
            } else {
                // The first result is held in a variable because the order in which function
                // arguments are evaluated is unspecified: add(c(), r()) would not fix which one
                // runs first.
                const double first = r();
                add(c(), first);
            }
        }
    }
    // "ratio M (N rounds lo-hi)" of client / reference.
    QString ratio() const
    {
        // Each ratio pairs the figures of one round. Above 1 means the client took longer, or, for
        // rates, delivered more per second.
        std::vector<double> ratios;
        for (size_t i = 0; i < client.size(); ++i)
            ratios.push_back(client[i] / reference[i]);
        std::sort(ratios.begin(), ratios.end());
        return QStringLiteral("ratio %1 (%2 rounds %3-%4)")
            .arg(median(ratios), 0, 'f', 2)
            .arg(ratios.size())
            .arg(ratios.front(), 0, 'f', 2)
            .arg(ratios.back(), 0, 'f', 2);
    }
};

void largeMessage(const Broker& broker, int rounds)
{
    Client a(broker, "A");
    Client b(broker, "B");
    a.learn(b);
    // Every 100th character is é, 50 000 of the 5 000 000; each takes two bytes in UTF-8, so the
    // text is not plain ASCII.
    QString text(5'000'000, QChar(u'x'));
    for (qsizetype i = 0; i < text.size(); i += 100)
        text[i] = QChar(u'é');
    QTemporaryDir dir;
    const QString payload = dir.filePath("payload");
    {
        // The same text, as UTF-8, is what mosquitto_pub sends from the file.
        QFile f(payload);
        f.open(QIODevice::WriteOnly);
        f.write(text.toUtf8());
    }
    // Subscribed once, before the rounds, so the reference times only publishing and delivery.
    RawSub sub(broker.port, "/raw/big");

    const auto client = [&] {
        b.received.clear();
        QElapsedTimer t;
        t.start();
        // Timed from the send to arrival at B, with up to 30 s to arrive; the check compares
        // lengths in characters.
        a.protocol.SendMessage("B", "bench", "big", text);
        if (!waitUntil([&] { return !b.received.empty(); }, 30000))
            throw std::runtime_error("large message not delivered");
        const double ms = double(t.nsecsElapsed()) / 1e6;
        if (b.received[0].Mensagem.size() != text.size())
            throw std::runtime_error("large message arrived damaged");
        return ms;
    };
    // The same bytes as one publication, mosquitto_pub -> mosquitto_sub (already waiting).
    const auto reference = [&] {
        const int before = sub.lines;
        QElapsedTimer t;
        // The timer starts before mosquitto_pub is launched, so its start-up is part of the
        // reference time.
        t.start();
        QProcess pub;
        pub.start(program("mosquitto_pub"),
                  {"-h", "127.0.0.1", "-p", QString::number(broker.port), "-t", "/raw/big", "-f", payload});
        if (!sub.waitLines(before + 1, 30000))
            throw std::runtime_error("mosquitto_sub did not receive");
        const double ms = double(t.nsecsElapsed()) / 1e6;
        // Waited for only after the time is taken.
        pub.waitForFinished();
        return ms;
    };
    // One untimed client transfer first.
    client(); // warm-up
    Rounds r;
    r.measure(rounds, client, reference);
    std::printf("large message 5000000 bytes: client %.1f ms, mosquitto_pub->mosquitto_sub %.1f ms (medians), %s "
                "[target <= 1.0]\n",
                median(r.client), median(r.reference), qPrintable(r.ratio()));
}

void roundTrips(const Broker& broker, int rounds, int count)
{
    Client a(broker, "A");
    Client b(broker, "B");
    a.learn(b);
    b.learn(a);
    // B answers each request with the same text under the action plus ".result". Both clients
    // learn each other because the answer goes back to A.
    b.onMessage = [&](const TProtMsg& m) {
        b.protocol.ReplyMessage(m.ID, m.IDOrigem, m.Tipo, m.Acao + ".result", "", "", "", m.Mensagem);
    };
    // The same ping-pong over two bare MQTT connections.
    MqttConnection x, y;
    for (auto* c : {&x, &y}) {
        c->setHost("127.0.0.1");
        c->setPort(broker.port);
        c->connectToBroker();
    }
    waitUntil([&] { return x.isConnected() && y.isConnected(); }, 10000);
    x.subscribe("/raw/pong");
    y.subscribe("/raw/ping");
    int pongs = 0;
    // y echoes every ping as a pong, and x counts the pongs.
    QObject::connect(&y, &MqttConnection::messageReceived, &y,
                     [&](const QString&, const QByteArray& p) { y.publish("/raw/pong", p); });
    QObject::connect(&x, &MqttConnection::messageReceived, &x, [&](const QString&, const QByteArray&) { ++pongs; });
    // Both subscriptions are active once a warm-up ping comes back.
    for (int i = 0; i < 100 && pongs == 0; ++i) {
        x.publish("/raw/ping", "warm-up");
        waitUntil([&] { return pongs > 0; }, 100);
    }
    waitUntil([] { return false; }, 50); // late warm-up pongs

    // A trip ends when A gets B's answer; times are in microseconds (nanoseconds / 1000).
    const auto clientTrip = [&] {
        a.received.clear();
        QElapsedTimer t;
        t.start();
        a.protocol.SendMessage("B", "bench", "req", "0123456789abcdef0123456789abcdef");
        if (!waitUntil([&] { return !a.received.empty(); }, 10000))
            throw std::runtime_error("no answer");
        return double(t.nsecsElapsed()) / 1e3;
    };
    const auto referenceTrip = [&] {
        // A trip ends when the pong count rises above its value from before the ping.
        const int before = pongs;
        QElapsedTimer t;
        t.start();
        x.publish("/raw/ping", "0123456789abcdef0123456789abcdef");
        if (!waitUntil([&] { return pongs > before; }, 10000))
            throw std::runtime_error("no raw pong");
        return double(t.nsecsElapsed()) / 1e3;
    };
    // Trip by trip, alternately, so that both see the same moments of a shared machine.
    std::vector<double> all, allRaw;
    Rounds r;
    // Each round stores the medians of its trips as one pair for the ratio, and pools every trip
    // for the overall median and 99th percentile.
    for (int round = 0; round < rounds; ++round) {
        std::vector<double> c, w;
        for (int i = 0; i < count; ++i) {
            if (i % 2 == 0) {
                c.push_back(clientTrip());
                w.push_back(referenceTrip());
            } else {
                w.push_back(referenceTrip());
                c.push_back(clientTrip());
            }
        }
        r.add(median(c), median(w));
        all.insert(all.end(), c.begin(), c.end());
        allRaw.insert(allRaw.end(), w.begin(), w.end());
    }
    std::printf("round trip (%d x %d): client median %.0f us p99 %.0f us; bare MQTT median %.0f us p99 %.0f us; "
                "medians %s [target <= 1.2]\n",
                rounds, count, median(all), percentile(all, 0.99), median(allRaw), percentile(allRaw, 0.99),
                qPrintable(r.ratio()));
}

void sendRate(const Broker& broker, int rounds, int count)
{
    Client a(broker, "A");
    Client b(broker, "B");
    a.learn(b);
    int got = 0;
    b.onMessage = [&](const TProtMsg&) { ++got; };
    RawSub sub(broker.port, "/raw/rate");
    QByteArray lines;
    // One message per line for mosquitto_pub -l: count lines of 32 characters each.
    for (int i = 0; i < count; ++i)
        lines += "0123456789abcdef0123456789abcdef\n";
    QTemporaryDir dir;
    QFile input(dir.filePath("lines"));
    input.open(QIODevice::WriteOnly);
    input.write(lines);
    input.close();

    const auto client = [&] {
        got = 0;
        QElapsedTimer t;
        t.start();
        // All messages are sent back to back, then the wait allows up to 60 s for every one to
        // arrive.
        for (int i = 0; i < count; ++i)
            a.protocol.SendMessage("B", "bench", "msg", "0123456789abcdef0123456789abcdef");
        if (!waitUntil([&] { return got >= count; }, 60000))
            throw std::runtime_error("small messages not all delivered");
        // Messages delivered per second: 20 000 messages in 0.5 s give 40 000 msg/s.
        return double(got) / (double(t.nsecsElapsed()) / 1e9);
    };
    // mosquitto_pub -l publishes one message per input line.
    const auto reference = [&] {
        const int before = sub.lines;
        QElapsedTimer t;
        t.start();
        QProcess pub;
        pub.setStandardInputFile(input.fileName());
        pub.start(program("mosquitto_pub"),
                  {"-h", "127.0.0.1", "-p", QString::number(broker.port), "-t", "/raw/rate", "-l"});
        if (!sub.waitLines(before + count, 60000))
            throw std::runtime_error("mosquitto_sub did not receive every line");
        // The launch time of mosquitto_pub is included, as for the large message.
        const double rate = double(count) / (double(t.nsecsElapsed()) / 1e9);
        pub.waitForFinished();
        return rate;
    };
    Rounds r;
    r.measure(rounds, client, reference);
    std::printf("send rate (%d x %d small messages, delivered): client %.0f msg/s; mosquitto_pub -l -> "
                "mosquitto_sub %.0f msg/s (medians); %s [target >= 0.8]\n",
                rounds, count, median(r.client), median(r.reference), qPrintable(r.ratio()));
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    // Defaults: 5 rounds, 500 trips per round, 20 000 messages per round.
    int rounds = 5, trips = 500, messages = 20000;
    QString only;
    const QStringList args = app.arguments();
    // Options are read as flag/value pairs. An unknown flag is skipped together with its value,
    // and a last flag without a value is ignored. A count that is not a number, or is below 1,
    // becomes 1.
    for (int i = 1; i + 1 < args.size(); i += 2) {
        if (args[i] == "--rounds")
            rounds = std::max(1, args[i + 1].toInt());
        else if (args[i] == "--roundtrips")
            trips = std::max(1, args[i + 1].toInt());
        else if (args[i] == "--messages")
            messages = std::max(1, args[i + 1].toInt());
        else if (args[i] == "--only")
            only = args[i + 1];
    }
    try {
        // One broker serves all three figures; --only with any other word runs none of them.
        Broker broker;
        if (only.isEmpty() || only == "large")
            largeMessage(broker, rounds);
        if (only.isEmpty() || only == "trip")
            roundTrips(broker, rounds, trips);
        if (only.isEmpty() || only == "rate")
            sendRate(broker, rounds, messages);
    } catch (const std::exception& e) {
        // Any failure, such as a missing program or an undelivered message, ends the run with
        // status 1.
        std::fprintf(stderr, "client_bench: %s\n", e.what());
        return 1;
    }
    return 0;
}
