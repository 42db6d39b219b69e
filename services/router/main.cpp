// panora-router: the router service of the Panora messaging network. Connects to the broker,
// reads "/MSG/+/ROUTER" and answers through RouterCore. Reconnects by itself; on every connection
// it starts with an empty table and asks the clients to register again.
#include "messaging/mqtt_connection.h"
#include "messaging/prot_msg.h"
#include "messaging/wire.h"
#include "services/common/console.h"
#include "services/common/tls_options.h"
#include "services/router/router_core.h"

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QTimer>

#include <cstdio>

using namespace panora;
using panora::service::logLine;
using panora::service::printLine;

namespace {

// Wait before another connection attempt; also the default of --reconnect-delay.
constexpr int kDefaultReconnectDelayMs = 3000;
// Period of the core's tick, which expires held searches and probes silent clients.
constexpr int kTickMs = 1000;

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("panora-router"));
    // PANORA_ROUTER_VERSION must be defined at build time as a string literal. --version and the
    // startup log line both use it.
    QCoreApplication::setApplicationVersion(QStringLiteral(PANORA_ROUTER_VERSION));

    QCommandLineParser parser;
    parser.setApplicationDescription(QStringLiteral("Router service of the Panora messaging network."));
    parser.addHelpOption();
    parser.addVersionOption();
    const QCommandLineOption hostOption(QStringLiteral("host"), QStringLiteral("Broker host (default localhost)."),
                                        QStringLiteral("host"), QStringLiteral("localhost"));
    const QCommandLineOption portOption(QStringLiteral("port"), QStringLiteral("Broker port (default 1883)."),
                                        QStringLiteral("port"), QString::number(MqttConnection::kDefaultPort));
    const QCommandLineOption userOption(QStringLiteral("user"), QStringLiteral("Broker user name."), QStringLiteral("name"));
    const QCommandLineOption passwordOption(QStringLiteral("password"), QStringLiteral("Broker password."),
                                            QStringLiteral("password"));
    const QCommandLineOption clientIdOption(QStringLiteral("client-id"),
                                            QStringLiteral("MQTT client ID (default ROUTER- and a new identifier)."),
                                            QStringLiteral("id"));
    const QCommandLineOption probeOption(
        QStringLiteral("probe-interval"),
        QStringLiteral("Seconds of silence after which a client is pinged; 0 turns probing off (default 120)."),
        QStringLiteral("seconds"), QStringLiteral("120"));
    const QCommandLineOption maxRoutesOption(QStringLiteral("max-routes"),
                                             QStringLiteral("Most routes held (default 100000)."),
                                             QStringLiteral("count"), QStringLiteral("100000"));
    const QCommandLineOption reconnectOption(
        QStringLiteral("reconnect-delay"),
        QStringLiteral("Milliseconds between connection attempts (default %1).").arg(kDefaultReconnectDelayMs),
        QStringLiteral("ms"), QString::number(kDefaultReconnectDelayMs));
    parser.addOptions({hostOption, portOption, userOption, passwordOption, clientIdOption, probeOption, maxRoutesOption,
                       reconnectOption});
    // The TLS options join the same parser, so they are parsed together with the rest and read
    // back after process().
    const service::TlsOptions tlsOptions;
    tlsOptions.addTo(parser);
    // process() prints help or version and exits for --help and --version, and exits with an error
    // on unknown options.
    parser.process(app);
    // Every command-line error below exits with code 2 after one line on stderr.
    if (!parser.positionalArguments().isEmpty()) {
        std::fprintf(stderr, "panora-router: unexpected argument %s\n", qPrintable(parser.positionalArguments().first()));
        return 2;
    }

    bool ok = false;
    const int port = parser.value(portOption).toInt(&ok);
    // Rejects text that is not a number, such as "abc", and out-of-range ports, such as 70000.
    if (!ok || port < 1 || port > 65535) {
        std::fprintf(stderr, "panora-router: --port must be 1..65535\n");
        return 2;
    }
    // Zero is accepted here; RouterCore::tick treats a zero interval as probing off.
    const int probeSeconds = parser.value(probeOption).toInt(&ok);
    if (!ok || probeSeconds < 0) {
        std::fprintf(stderr, "panora-router: --probe-interval must be a whole number of seconds\n");
        return 2;
    }
    // Parsed as a 64-bit value and required to be at least 1 before it is narrowed to size_t for
    // the settings.
    const qlonglong maxRoutes = parser.value(maxRoutesOption).toLongLong(&ok);
    if (!ok || maxRoutes < 1) {
        std::fprintf(stderr, "panora-router: --max-routes must be a positive number\n");
        return 2;
    }

    QString tlsError;
    const MqttConnection::TlsSettings tls = tlsOptions.read(parser, tlsError);
    if (!tlsError.isEmpty()) {
        std::fprintf(stderr, "panora-router: %s\n", qPrintable(tlsError));
        return 2;
    }

    const int reconnectDelayMs = parser.value(reconnectOption).toInt(&ok);
    if (!ok || reconnectDelayMs < 1) {
        std::fprintf(stderr, "panora-router: --reconnect-delay must be a positive number of milliseconds\n");
        return 2;
    }

    RouterSettings settings;
    settings.probeInterval = std::chrono::seconds(probeSeconds);
    settings.maxRoutes = std::size_t(maxRoutes);
    RouterCore core(settings, logLine);

    const QString host = parser.value(hostOption);
    MqttConnection mqtt;
    mqtt.setHost(host);
    mqtt.setPort(port);
    mqtt.setTls(tls);
    mqtt.setUserName(parser.value(userOption));
    mqtt.setPassword(parser.value(passwordOption));
    // Without --client-id, each run connects under "ROUTER-" followed by the result of GerarID().
    mqtt.setClientId(parser.isSet(clientIdOption) ? parser.value(clientIdOption) : QStringLiteral("ROUTER-") + GerarID());

    // Set once a stop signal arrives. The handlers check it so that nothing reconnects, routes or
    // ticks during shutdown.
    bool stopping = false;
    // Publishes, in list order, what RouterCore returned; the core itself never touches the
    // connection.
    const auto publishAll = [&mqtt](const std::vector<RouterPublication>& publications) {
        for (const RouterPublication& p : publications)
            mqtt.publish(p.topic, p.payload);
    };

    QTimer reconnect;
    // Single-shot: each failure arms exactly one later attempt.
    reconnect.setSingleShot(true);
    reconnect.setInterval(reconnectDelayMs);
    const auto connectNow = [&] {
        // Skips the attempt during shutdown, while one is already under way, or when already
        // connected, so two connects never overlap.
        if (stopping || mqtt.status() == MqttConnection::csConnecting || mqtt.isConnected())
            return;
        try {
            mqtt.connectToBroker();
        } catch (const std::exception& e) {
            logLine(QStringLiteral("cannot connect: %1").arg(QString::fromLocal8Bit(e.what())));
            reconnect.start();
        }
    };
    QObject::connect(&reconnect, &QTimer::timeout, &app, connectNow);

    QObject::connect(&mqtt, &MqttConnection::statusChanged, &app, [&](MqttConnection::ConnectionStatus status) {
        switch (status) {
        case MqttConnection::csConnecting:
            return;
        case MqttConnection::csConnected:
            // Subscribes to the router inbox before core.start() broadcasts the credential
            // request, so the registrations that answer it arrive on a subscribed connection. If
            // the broker refuses, the socket is closed instead of running without an inbox.
            if (!mqtt.subscribe(wire::inboxFilter(wire::kRouter))) {
                logLine(QStringLiteral("subscription refused; reconnecting"));
                mqtt.closeSocket();
                return;
            }
            // core.start() empties every table, so each new connection begins with no routes and
            // asks all clients to register again.
            publishAll(core.start());
            logLine(QStringLiteral("connected to %1:%2 as %3").arg(host).arg(port).arg(mqtt.clientId()));
            printLine(QStringLiteral("panora-router: listening on %1:%2").arg(host).arg(port));
            return;
        // Any other status counts as a lost or failed connection and leads to a retry unless the
        // service is stopping.
        default:
            if (stopping)
                return;
            if (status == MqttConnection::csTlsFailed)
                logLine(QStringLiteral("Erro de TLS: ") + mqtt.lastTlsError());
            logLine(QStringLiteral("broker %1:%2: %3; trying again in %4 ms")
                        .arg(host).arg(port).arg(MqttConnection::statusName(status)).arg(reconnectDelayMs));
            // Starts the timer only when it is idle, so repeated failure statuses do not keep
            // pushing the next attempt back.
            if (!reconnect.isActive())
                reconnect.start();
        }
    });
    // Every incoming publication goes to the core, and its replies are published at once.
    QObject::connect(&mqtt, &MqttConnection::messageReceived, &app, [&](const QString& topic, const QByteArray& payload) {
        if (!stopping)
            publishAll(core.handlePublication(topic, payload));
    });

    QTimer ticker;
    ticker.setInterval(kTickMs);
    // Ticks only while connected, because the probes and departure notices a tick produces have to
    // be published.
    QObject::connect(&ticker, &QTimer::timeout, &app, [&] {
        if (mqtt.isConnected() && !stopping)
            publishAll(core.tick());
    });
    ticker.start();

    // On a stop signal, reconnecting stops, and the service waits until nothing is pending or
    // kStopDrainLimit passes, then disconnects and quits.
    service::StopSignals stopSignals([&] {
        stopping = true;
        logLine(QStringLiteral("stopping"));
        reconnect.stop();
        // What was already handed to the connection reaches the broker first, within a limit.
        service::whenIdle(
            &app, [&] { return !mqtt.hasPendingOutgoing(); }, service::kStopDrainLimit, [&](bool idle) {
                // idle is false when the limit ran out with messages still queued.
                if (!idle)
                    logLine(QStringLiteral("stopping with messages the broker has not taken"));
                mqtt.disconnectFromBroker();
                app.quit();
            });
    });

    logLine(QStringLiteral("panora-router %1 connecting to %2:%3%4")
                .arg(QCoreApplication::applicationVersion(), host)
                .arg(port)
                .arg(tls.enabled() ? QStringLiteral(" over TLS") : QString()));
    // The first attempt is made directly; later ones come only from the reconnect timer.
    connectNow();
    return app.exec();
}
