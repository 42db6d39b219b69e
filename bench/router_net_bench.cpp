// The real panora-router behind a real mosquitto on a loopback port, 1000 simulated clients.
// Two MQTT connections stand in for all of them (the router knows a client by its topic, not by
// its connection): one publishes, one receives everything the router sends. Figures:
//  - registrations per second, end to end (every announcement and echo received);
//  - searches by client ID per second (10 000 in flight) against the broker alone forwarding the
//    same number of messages of the same size (ratio);
//  - round-trip latency of one search at a time, median and 99th percentile.
// Bounded in count and time; it starts and stops its own broker and router.
#include "messaging/mqtt_connection.h"
#include "messaging/prot_msg.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QThread>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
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
constexpr int kLatencySamples = 300;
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

bool spin(const std::function<bool()>& done, int timeoutMs)
{
    QDeadlineTimer deadline(timeoutMs);
    while (!done()) {
        if (deadline.hasExpired())
            return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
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

QString clientId(int i) { return QStringLiteral("C%1").arg(i, 14, 10, QLatin1Char('0')); }

void connectOrThrow(MqttConnection& c, quint16 port, const QString& id)
{
    c.setHost(QStringLiteral("127.0.0.1"));
    c.setPort(port);
    c.setClientId(id);
    c.connectToBroker();
    if (!spin([&] { return c.isConnected(); }, 10000))
        throw std::runtime_error("cannot connect to the broker");
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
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
    router.start(QStringLiteral(PANORA_ROUTER_EXE), {QStringLiteral("--host"), QStringLiteral("127.0.0.1"), QStringLiteral("--port"),
                                                     QString::number(port), QStringLiteral("--probe-interval"), QStringLiteral("0")});
    if (!waitFor(router, "listening on", 10000)) {
        std::puts("router_net_bench: panora-router did not start");
        return 1;
    }
    // The router writes a log line per registration; keep its pipe drained.
    QObject::connect(&router, &QProcess::readyRead, &router, [&router] { router.readAll(); });

    MqttConnection sender, receiver;
    connectOrThrow(sender, port, QStringLiteral("BENCHPUB"));
    connectOrThrow(receiver, port, QStringLiteral("BENCHSUB"));
    qint64 received = 0;
    QObject::connect(&receiver, &MqttConnection::messageReceived, &receiver, [&](const QString&, const QByteArray&) { ++received; });
    receiver.subscribe(QStringLiteral("/MSG/ROUTER/#"));
    receiver.subscribe(QStringLiteral("/BENCH/#"));
    // Subscriptions in place once a message to ourselves comes back.
    sender.publish(QStringLiteral("/BENCH/sync"), "x");
    if (!spin([&] { return received == 1; }, 10000)) {
        std::puts("router_net_bench: no subscription");
        return 1;
    }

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
        d.Dominio = QStringLiteral("EMPRESA%1").arg(i % kDomains);
        d.Disponibilidade = 1;
        adds.push_back(envelope(d.ID, QStringLiteral("add"), DescricaoToStr(d)));
    }
    const qint64 perDomain = kClients / kDomains;
    const qint64 expectedRegistration = kDomains * perDomain * (perDomain + 1) / 2;
    received = 0;
    QElapsedTimer t;
    t.start();
    for (int i = 0; i < kClients; ++i)
        sender.publish(QStringLiteral("/MSG/%1/ROUTER").arg(clientId(i)), adds[size_t(i)]);
    if (!spin([&] { return received >= expectedRegistration; }, kPhaseTimeoutMs)) {
        std::printf("router_net_bench: registrations incomplete (%lld of %lld)\n", received, expectedRegistration);
        return 1;
    }
    const double regSeconds = t.nsecsElapsed() / 1e9;

    // Searches by client ID within the asker's domain: one answer each.
    std::mt19937 rng(11);
    std::uniform_int_distribution<int> pick(0, kClients - 1);
    std::vector<std::pair<QString, QByteArray>> searches;
    for (int i = 0; i < kSearches; ++i) {
        const int asker = pick(rng);
        const int target = (pick(rng) / kDomains) * kDomains + asker % kDomains;
        TProClienteDescricao q;
        InicializarDescricao(q);
        q.NomeInstancia = clientId(target);
        searches.emplace_back(QStringLiteral("/MSG/%1/ROUTER").arg(clientId(asker)),
                              envelope(clientId(asker), QStringLiteral("pesq"), DescricaoToStr(q)));
    }
    received = 0;
    t.restart();
    for (const auto& [topic, payload] : searches)
        sender.publish(topic, payload);
    if (!spin([&] { return received >= kSearches; }, kPhaseTimeoutMs)) {
        std::printf("router_net_bench: searches incomplete (%lld of %d)\n", received, kSearches);
        return 1;
    }
    const double searchSeconds = t.nsecsElapsed() / 1e9;

    // The broker alone: the same number of messages of the answers' size, publisher to subscriber.
    const QByteArray raw(adds[0].size(), 'r');
    received = 0;
    t.restart();
    for (int i = 0; i < kSearches; ++i)
        sender.publish(QStringLiteral("/BENCH/raw"), raw);
    if (!spin([&] { return received >= kSearches; }, kPhaseTimeoutMs)) {
        std::puts("router_net_bench: raw forwarding incomplete");
        return 1;
    }
    const double rawSeconds = t.nsecsElapsed() / 1e9;

    // One search at a time.
    std::vector<double> latencies;
    for (int i = 0; i < kLatencySamples; ++i) {
        const qint64 before = received;
        t.restart();
        sender.publish(searches[size_t(i)].first, searches[size_t(i)].second);
        if (!spin([&] { return received > before; }, 10000)) {
            std::puts("router_net_bench: a search went unanswered");
            return 1;
        }
        latencies.push_back(t.nsecsElapsed() / 1e3);
    }
    std::sort(latencies.begin(), latencies.end());

    std::printf("router through mosquitto, %d clients in %d domains (loopback, 2 connections)\n", kClients, kDomains);
    std::printf("  registrations:          %8.0f /s  (%lld publications received, %.0f /s)\n", kClients / regSeconds,
                expectedRegistration, double(expectedRegistration) / regSeconds);
    std::printf("  searches by client ID:  %8.0f /s  (%d in flight)\n", kSearches / searchSeconds, kSearches);
    std::printf("  broker alone, same size:%8.0f /s  ratio router/broker %.2f\n", kSearches / rawSeconds,
                (kSearches / searchSeconds) / (kSearches / rawSeconds));
    std::printf("  search round trip:      median %.0f us, p99 %.0f us (%d samples)\n", latencies[latencies.size() / 2],
                latencies[latencies.size() * 99 / 100], kLatencySamples);

    sender.disconnectFromBroker();
    receiver.disconnectFromBroker();
    router.terminate();
    router.waitForFinished(5000);
    broker.terminate();
    broker.waitForFinished(5000);
    return 0;
}
