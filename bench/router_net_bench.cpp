// The real panora-router behind a real mosquitto on a loopback port, 1000 simulated clients in 10
// domains. Two MQTT connections stand in for all of them (the router knows a client by its topic,
// not by its connection): one publishes, one receives everything the router sends and only counts
// it, on libmosquitto's own thread, so that the measuring costs the shared CPUs as little as it
// can (the clients of a plant run elsewhere). Each round,
// with 1000 new clients in 10 domains of their own:
//  - registrations per second, end to end (every announcement and echo received);
//  - searches by client ID per second (10 000 in flight), one answer each;
//  - the two together: registrations plus searches per second;
//  - the broker alone forwarding as many messages of the same size, publisher to subscriber;
//  - the round trip of one search at a time.
// Prints the median of the rounds and their spread. Bounded in count and time; it starts and
// stops its own broker and router.
// Usage: router_net_bench [--rounds N] [--router PATH]
#include "messaging/mqtt_connection.h"
#include "messaging/prot_msg.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTimer>

#include <mosquitto.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <functional>
#include <random>
#include <stdexcept>
#include <vector>

using namespace panora;

namespace {

constexpr int kClients = 1000;
constexpr int kDomains = 10;
constexpr int kSearches = 10000;
constexpr int kLatencySamples = 500;
constexpr int kPhaseTimeoutMs = 60000;

quint16 freePort()
{
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof a;
    if (fd < 0 || ::bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0
        || ::getsockname(fd, reinterpret_cast<sockaddr*>(&a), &len) != 0)
        throw std::runtime_error("no free loopback port");
    ::close(fd);
    return ntohs(a.sin_port);
}

bool waitFor(QProcess& p, const QByteArray& text, int timeoutMs)
{
    QByteArray seen;
    QDeadlineTimer deadline(timeoutMs);
    while (!deadline.hasExpired() && p.state() != QProcess::NotRunning) {
        p.waitForReadyRead(50);
        seen += p.readAll();
        if (seen.contains(text))
            return true;
    }
    return false;
}

// Sleeps in the event loop until the condition holds: spinning would take the CPU from the router
// and the broker being measured.
bool waitUntil(const std::function<bool()>& done, int timeoutMs)
{
    QDeadlineTimer deadline(timeoutMs, Qt::PreciseTimer);
    QTimer wake;
    wake.setSingleShot(true);
    wake.setTimerType(Qt::PreciseTimer);
    while (!done()) {
        if (deadline.hasExpired())
            return false;
        // The wake-up is set again each time: the wait must never outlive the deadline.
        wake.start(std::max<qint64>(1, deadline.remainingTime()));
        QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents);
    }
    return true;
}

QByteArray envelope(const QString& from, const QString& acao, const QString& mensagem)
{
    TProtMsg m;
    InicializarProtMsg(m);
    m.IDOrigem = from;
    m.IDDestino = QStringLiteral("ROUTER");
    m.Controle = QStringLiteral("SFIM:0");
    m.Tipo = QStringLiteral("sys.router");
    m.Acao = acao;
    m.Mensagem = mensagem;
    return ProtMsgToStr(m).toUtf8();
}

void connectOrThrow(MqttConnection& c, quint16 port, const QString& id)
{
    c.setHost(QStringLiteral("127.0.0.1"));
    c.setPort(port);
    c.setClientId(id);
    c.connectToBroker();
    if (!waitUntil([&] { return c.isConnected(); }, 10000))
        throw std::runtime_error("cannot connect to the broker");
}

// CPU seconds a process has used so far (user and system), from /proc.
double cpuSeconds(qint64 pid)
{
    QFile stat(QStringLiteral("/proc/%1/stat").arg(pid));
    if (!stat.open(QIODevice::ReadOnly))
        return 0;
    const QByteArray text = stat.readAll();
    // Fields after the command name, which is in parentheses and may hold blanks.
    const QList<QByteArray> fields = text.mid(text.lastIndexOf(')') + 2).split(' ');
    if (fields.size() < 13)
        return 0;
    return double(fields[11].toLongLong() + fields[12].toLongLong()) / double(::sysconf(_SC_CLK_TCK));
}

// CPU seconds of the router, the broker and this program over a stretch of work.
struct CpuUse {
    double router = 0, broker = 0, bench = 0;
};

double median(std::vector<double> v)
{
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

// "median (lo-hi)" of per-round figures.
QString spread(std::vector<double> v, int precision = 0)
{
    std::sort(v.begin(), v.end());
    return QStringLiteral("%1 (%2-%3)")
        .arg(median(v), 0, 'f', precision)
        .arg(v.front(), 0, 'f', precision)
        .arg(v.back(), 0, 'f', precision);
}

// Counts what arrives on its subscriptions, on libmosquitto's network thread; wakes the main
// thread's event loop once the count it waits for is reached.
class CountingReceiver {
public:
    CountingReceiver(quint16 port)
    {
        mosquitto_lib_init();
        m_handle = mosquitto_new("BENCHSUB", true, this);
        if (!m_handle)
            throw std::runtime_error("cannot create the receiver");
        mosquitto_int_option(m_handle, MOSQ_OPT_TCP_NODELAY, 1);
        mosquitto_connect_callback_set(m_handle, [](mosquitto*, void* self, int rc) {
            static_cast<CountingReceiver*>(self)->m_connected = rc == 0;
            wake();
        });
        mosquitto_message_callback_set(m_handle, [](mosquitto*, void* self, const mosquitto_message*) {
            auto* r = static_cast<CountingReceiver*>(self);
            if (++r->m_count == r->m_target)
                wake();
        });
        if (mosquitto_connect(m_handle, "127.0.0.1", port, 60) != MOSQ_ERR_SUCCESS || mosquitto_loop_start(m_handle) != MOSQ_ERR_SUCCESS)
            throw std::runtime_error("the receiver cannot connect");
        if (!waitUntil([this] { return bool(m_connected); }, 10000))
            throw std::runtime_error("the receiver did not connect");
    }
    ~CountingReceiver()
    {
        mosquitto_disconnect(m_handle);
        mosquitto_loop_stop(m_handle, false);
        mosquitto_destroy(m_handle);
    }
    void subscribe(const char* filter) { mosquitto_subscribe(m_handle, nullptr, filter, 0); }
    // From zero; waitFor() returns once `target` more have arrived.
    void reset(qint64 target)
    {
        m_target = target;
        m_count = 0;
    }
    qint64 count() const { return m_count; }
    bool waitFor(int timeoutMs) const { return waitUntil([this] { return m_count >= m_target; }, timeoutMs); }

private:
    static void wake()
    {
        QMetaObject::invokeMethod(QCoreApplication::instance(), [] {}, Qt::QueuedConnection);
    }

    mosquitto* m_handle = nullptr;
    std::atomic<bool> m_connected{false};
    std::atomic<qint64> m_count{0};
    std::atomic<qint64> m_target{1};
};

struct Figures {
    std::vector<double> registrations, announcements, searches, together, broker, ratio, latencyMedian, latencyP99;
    CpuUse cpu; // registrations and searches of every round
};

class Bench {
public:
    Bench(quint16 port, qint64 routerPid, qint64 brokerPid)
        : m_routerPid(routerPid)
        , m_brokerPid(brokerPid)
        , m_receiver(port)
    {
        connectOrThrow(m_sender, port, QStringLiteral("BENCHPUB"));
        m_receiver.subscribe("/MSG/ROUTER/#");
        m_receiver.subscribe("/BENCH/#");
        // Subscriptions in place once a message to ourselves comes back.
        bool synced = false;
        m_receiver.reset(1);
        for (int attempt = 0; attempt < 50 && !synced; ++attempt) {
            m_sender.publish(QStringLiteral("/BENCH/sync"), "x");
            synced = m_receiver.waitFor(200);
        }
        if (!synced)
            throw std::runtime_error("no subscription");
        waitUntil([] { return false; }, 100); // late sync copies
    }

    // One round with clients and domains of its own.
    void round(int r, Figures& f)
    {
        const auto clientId = [r](int i) { return QStringLiteral("R%1C%2").arg(r, 3, 10, QLatin1Char('0')).arg(i, 11, 10, QLatin1Char('0')); };
        const auto topic = [&](int i) { return QStringLiteral("/MSG/%1/ROUTER").arg(clientId(i)); };

        // Registrations: the k-th client of a domain is echoed to itself and announced to k-1 others.
        std::vector<QByteArray> adds;
        for (int i = 0; i < kClients; ++i) {
            TProClienteDescricao d;
            InicializarDescricao(d);
            d.Grupo = QStringLiteral("ZOQ");
            d.SubGrupo = QStringLiteral("PANORA");
            d.Nome = QStringLiteral("ZOQPanora");
            d.NomeInstancia = QStringLiteral("terminal_%1").arg(i);
            d.ID = clientId(i);
            d.Dominio = QStringLiteral("R%1EMPRESA%2").arg(r).arg(i % kDomains);
            d.Disponibilidade = 1;
            adds.push_back(envelope(d.ID, QStringLiteral("add"), DescricaoToStr(d)));
        }
        // Searches by client ID within the asker's domain: one answer each.
        std::mt19937 rng(11 + r);
        std::uniform_int_distribution<int> pick(0, kClients - 1);
        std::vector<std::pair<QString, QByteArray>> searches;
        for (int i = 0; i < kSearches; ++i) {
            const int asker = pick(rng);
            const int target = (pick(rng) / kDomains) * kDomains + asker % kDomains;
            TProClienteDescricao q;
            InicializarDescricao(q);
            q.NomeInstancia = clientId(target);
            searches.emplace_back(topic(asker), envelope(clientId(asker), QStringLiteral("pesq"), DescricaoToStr(q)));
        }

        const qint64 perDomain = kClients / kDomains;
        const qint64 expectedRegistration = kDomains * perDomain * (perDomain + 1) / 2;
        const CpuUse before = cpuNow();
        const double regSeconds = timed(expectedRegistration, [&] {
            for (int i = 0; i < kClients; ++i)
                m_sender.publish(topic(i), adds[size_t(i)]);
        });
        const double searchSeconds = timed(kSearches, [&] {
            for (const auto& [t, payload] : searches)
                m_sender.publish(t, payload);
        });
        const CpuUse after = cpuNow();
        f.cpu.router += after.router - before.router;
        f.cpu.broker += after.broker - before.broker;
        f.cpu.bench += after.bench - before.bench;
        // The broker alone: as many messages of the answers' size, publisher to subscriber.
        const QByteArray raw(adds[0].size(), 'r');
        const double rawSeconds = timed(kSearches, [&] {
            for (int i = 0; i < kSearches; ++i)
                m_sender.publish(QStringLiteral("/BENCH/raw"), raw);
        });
        // One search at a time.
        std::vector<double> latencies;
        for (int i = 0; i < kLatencySamples; ++i) {
            QElapsedTimer t;
            t.start();
            timed(1, [&] { m_sender.publish(searches[size_t(i)].first, searches[size_t(i)].second); });
            latencies.push_back(double(t.nsecsElapsed()) / 1e3);
        }
        std::sort(latencies.begin(), latencies.end());

        f.registrations.push_back(kClients / regSeconds);
        f.announcements.push_back(double(expectedRegistration) / regSeconds);
        f.searches.push_back(kSearches / searchSeconds);
        f.together.push_back((kClients + kSearches) / (regSeconds + searchSeconds));
        f.broker.push_back(kSearches / rawSeconds);
        f.ratio.push_back(rawSeconds / searchSeconds);
        f.latencyMedian.push_back(latencies[latencies.size() / 2]);
        f.latencyP99.push_back(latencies[latencies.size() * 99 / 100]);
    }

private:
    CpuUse cpuNow() const
    {
        return {cpuSeconds(m_routerPid), cpuSeconds(m_brokerPid), cpuSeconds(::getpid())};
    }

    // Seconds until `expected` messages have been received after `send` started publishing.
    double timed(qint64 expected, const std::function<void()>& send)
    {
        m_receiver.reset(expected);
        QElapsedTimer t;
        t.start();
        send();
        if (!m_receiver.waitFor(kPhaseTimeoutMs))
            throw std::runtime_error(
                QStringLiteral("incomplete: %1 of %2 messages").arg(m_receiver.count()).arg(expected).toStdString());
        return double(t.nsecsElapsed()) / 1e9;
    }

    qint64 m_routerPid, m_brokerPid;
    MqttConnection m_sender;
    CountingReceiver m_receiver;
};

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    int rounds = 5;
    QString routerProgram = QStringLiteral(PANORA_ROUTER_EXE);
    const QStringList args = app.arguments();
    for (int i = 1; i + 1 < args.size(); i += 2) {
        if (args[i] == "--rounds")
            rounds = std::max(1, args[i + 1].toInt());
        else if (args[i] == "--router")
            routerProgram = args[i + 1];
    }
    const QString mosquitto = QStandardPaths::findExecutable(QStringLiteral("mosquitto"), {QStringLiteral("/usr/sbin"), QStringLiteral("/usr/bin")});
    if (mosquitto.isEmpty()) {
        std::puts("router_net_bench: mosquitto not found, nothing measured");
        return 0;
    }
    QTemporaryDir dir;
    const quint16 port = freePort();
    {
        QFile conf(dir.filePath(QStringLiteral("m.conf")));
        conf.open(QIODevice::WriteOnly);
        conf.write(QStringLiteral("listener %1 127.0.0.1\nallow_anonymous true\npersistence false\n"
                                  "max_queued_messages 0\nlog_dest stderr\nlog_type error\nlog_type information\n%2")
                       .arg(port)
                       .arg(::geteuid() == 0 ? QStringLiteral("user root\n") : QString())
                       .toUtf8());
    }
    QProcess broker;
    broker.setProcessChannelMode(QProcess::MergedChannels);
    broker.start(mosquitto, {QStringLiteral("-c"), dir.filePath(QStringLiteral("m.conf"))});
    if (!waitFor(broker, "running", 10000)) {
        std::puts("router_net_bench: mosquitto did not start");
        return 1;
    }
    QProcess router;
    router.setProcessChannelMode(QProcess::MergedChannels);
    router.start(routerProgram, {QStringLiteral("--host"), QStringLiteral("127.0.0.1"), QStringLiteral("--port"),
                                 QString::number(port), QStringLiteral("--probe-interval"), QStringLiteral("0")});
    if (!waitFor(router, "listening on", 10000)) {
        std::puts("router_net_bench: panora-router did not start");
        return 1;
    }
    // The router writes a log line per registration; keep its pipe drained.
    QObject::connect(&router, &QProcess::readyRead, &router, [&router] { router.readAll(); });

    Figures f;
    try {
        Bench bench(port, router.processId(), broker.processId());
        for (int r = 0; r < rounds; ++r)
            bench.round(r, f);
    } catch (const std::exception& e) {
        std::printf("router_net_bench: %s\n", e.what());
        return 1;
    }

    std::printf("router through mosquitto, %d clients in %d domains per round (loopback, 2 connections); "
                "median of %d rounds (lowest-highest)\n",
                kClients, kDomains, rounds);
    std::printf("  registrations:                    %s /s  (%s publications received /s)\n",
                qPrintable(spread(f.registrations)), qPrintable(spread(f.announcements)));
    std::printf("  searches by client ID:            %s /s  (%d in flight)\n", qPrintable(spread(f.searches)), kSearches);
    std::printf("  registrations plus searches:      %s /s  (%d + %d) [target >= 20000]\n",
                qPrintable(spread(f.together)), kClients, kSearches);
    std::printf("  broker alone, same size:          %s /s  ratio searches/broker %s\n", qPrintable(spread(f.broker)),
                qPrintable(spread(f.ratio, 2)));
    std::printf("  search round trip (%d samples):  median %s us, p99 %s us\n", kLatencySamples,
                qPrintable(spread(f.latencyMedian)), qPrintable(spread(f.latencyP99)));
    std::printf("  CPU during registrations and searches, all rounds: router %.2f s, broker %.2f s, this "
                "program (publisher and receiver) %.2f s\n",
                f.cpu.router, f.cpu.broker, f.cpu.bench);

    router.terminate();
    router.waitForFinished(5000);
    broker.terminate();
    broker.waitForFinished(5000);
    return 0;
}
