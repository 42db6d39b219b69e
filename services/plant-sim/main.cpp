// panora-plant-sim: a stand-in for the production server. Registers with the router as
// "<company key>_serverqav" in the company's domain and answers the terminals' requests from a
// simulated plant (PlantServer). Survives broker restarts (the client's automatic reconnection);
// SIGINT and SIGTERM end it, closing the connection so that the router drops its route.
#include "messaging/client_protocol.h"
#include "messaging/clock.h"
#include "messaging/messaging_settings.h"
#include "messaging/wire.h"
#include "services/common/console.h"
#include "services/common/tls_options.h"
#include "services/plant-sim/display_script.h"
#include "services/plant-sim/plant_floor.h"
#include "services/plant-sim/plant_model.h"
#include "services/plant-sim/plant_programming.h"
#include "services/plant-sim/plant_server.h"
#include "services/plant-sim/terminal_registry.h"

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QDateTime>
#include <QElapsedTimer>
#include <QTimer>

#include <chrono>
#include <cstdio>
#include <memory>

using namespace panora;
using panora::service::logLine;
using panora::service::printLine;
using namespace panora::plantsim;

namespace {

// Exit status 2 marks a bad command line; startup failures further down return 1.
int usageError(const QString& message)
{
    std::fprintf(stderr, "panora-plant-sim: %s\n", qPrintable(message));
    return 2;
}

} // namespace

int main(int argc, char** argv)
{
    // The application must exist before the parser processes its arguments.
    QCoreApplication app(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("panora-plant-sim"));
    QCoreApplication::setApplicationVersion(QStringLiteral(PANORA_PLANT_SIM_VERSION));
    // Supplies the default broker user and password shown in the options below.
    const MessagingSettings settings = MessagingSettings::defaults();

    QCommandLineParser parser;
    parser.setApplicationDescription(QStringLiteral("Simulator of the Panora production server."));
    parser.addHelpOption();
    parser.addVersionOption();
    const QCommandLineOption companyOption(QStringLiteral("company"),
                                           QStringLiteral("Company key: domain and route name prefix (default 000.000.000)."),
                                           QStringLiteral("key"), QStringLiteral("000.000.000"));
    const QCommandLineOption hostOption(QStringLiteral("host"), QStringLiteral("Broker host (default localhost)."),
                                        QStringLiteral("host"), QStringLiteral("localhost"));
    const QCommandLineOption portOption(QStringLiteral("port"), QStringLiteral("Broker port (default 1883)."),
                                        QStringLiteral("port"), QString::number(MqttConnection::kDefaultPort));
    const QCommandLineOption userOption(QStringLiteral("user"),
                                        QStringLiteral("Broker user (default %1).").arg(settings.terminalBrokerUser),
                                        QStringLiteral("name"), settings.terminalBrokerUser);
    const QCommandLineOption passwordOption(QStringLiteral("password"),
                                            QStringLiteral("Broker password (default: the terminal's)."),
                                            QStringLiteral("password"), settings.terminalBrokerPassword);
    const QCommandLineOption seedOption(QStringLiteral("seed"), QStringLiteral("Seed of the simulated plant (default 1)."),
                                        QStringLiteral("number"), QStringLiteral("1"));
    const QCommandLineOption scenarioOption(
        QStringLiteral("scenario"),
        QStringLiteral("Plant scenario: %1 (a lively plant), or a scripted one: %2 (default standard).")
            .arg(PlantScenario::names().join(QStringLiteral(", ")), DisplayScript::scriptedNames().join(QStringLiteral(", "))),
        QStringLiteral("name"), QStringLiteral("standard"));
    const QCommandLineOption dbOption(QStringLiteral("db"),
                                      QStringLiteral("SQLite file of the terminal IDs (default plant-sim.sqlite)."),
                                      QStringLiteral("file"), QStringLiteral("plant-sim.sqlite"));
    const QCommandLineOption refuseOption(QStringLiteral("refuse-auth"),
                                          QStringLiteral("Refuse every authentication with this reason."),
                                          QStringLiteral("reason"));
    // A named instance is asked on queryTimer once the server is ready; "*" is handled by the
    // server at each authentication.
    const QCommandLineOption queryOption(
        QStringLiteral("query-version"),
        QStringLiteral("Ask this terminal instance for its version on a timer; \"*\" asks every terminal once, "
                       "when it authenticates."),
        QStringLiteral("instance"));
    const QCommandLineOption queryIntervalOption(QStringLiteral("query-interval"),
                                                 QStringLiteral("Seconds between version queries (default 60)."),
                                                 QStringLiteral("seconds"), QStringLiteral("60"));
    const QCommandLineOption reconnectOption(
        QStringLiteral("reconnect-ms"),
        QStringLiteral("Milliseconds between connection attempts after the broker is lost (default %1).")
            .arg(TClientProtocolTimings().ConnectTimer.count()),
        QStringLiteral("ms"), QString::number(TClientProtocolTimings().ConnectTimer.count()));
    const QCommandLineOption verboseOption(QStringLiteral("verbose"),
                                           QStringLiteral("Also print the messaging client's own log lines."));
    const QCommandLineOption machinesOption(
        QStringLiteral("machines"),
        QStringLiteral("A generated plant of this many machines (1..2000) instead of --scenario."),
        QStringLiteral("count"));
    const QCommandLineOption timeOption(
        QStringLiteral("time"),
        QStringLiteral("Start the plant's clock at this local time (ISO 8601); it then runs at the real pace. "
                       "With --seed and a scenario, the plant is the same on every run."),
        QStringLiteral("iso"));
    const QCommandLineOption liveOption(
        QStringLiteral("live-ms"),
        QStringLiteral("Milliseconds between live pushes to the plant displays (default 5000; 0: none)."),
        QStringLiteral("ms"), QStringLiteral("5000"));
    const QCommandLineOption flipOption(
        QStringLiteral("flip-ms"),
        QStringLiteral("Every this many ms, switch the sensor state of the first machine and push it; each "
                       "switch is printed as \"flip <code> <state> <epoch us>\" (0: never, the default)."),
        QStringLiteral("ms"), QStringLiteral("0"));
    const QCommandLineOption flipMachineOption(
        QStringLiteral("flip-machine"),
        QStringLiteral("Index in the machine list of the machine --flip-ms switches (default 0)."),
        QStringLiteral("index"), QStringLiteral("0"));
    // QCommandLineParser lists options in the order they are added, so these come first in --help
    // and the TLS options last.
    parser.addOptions({machinesOption, timeOption, liveOption, flipOption, flipMachineOption});
    parser.addOptions({companyOption, hostOption, portOption, userOption, passwordOption, seedOption, scenarioOption,
                       dbOption, refuseOption, queryOption, queryIntervalOption, reconnectOption, verboseOption});
    const service::TlsOptions tlsOptions;
    tlsOptions.addTo(parser);
    // process() handles --help and --version itself and ends the program on unknown options.
    parser.process(app);
    if (!parser.positionalArguments().isEmpty())
        return usageError(QStringLiteral("unexpected argument %1").arg(parser.positionalArguments().first()));

    bool ok = false;
    const int port = parser.value(portOption).toInt(&ok);
    if (!ok || port < 1 || port > 65535)
        return usageError(QStringLiteral("--port must be 1..65535"));
    QString tlsError;
    const MqttConnection::TlsSettings tls = tlsOptions.read(parser, tlsError);
    if (!tlsError.isEmpty())
        return usageError(tlsError);
    // Parsed as unsigned, so a negative seed fails here.
    const quint64 seed = parser.value(seedOption).toULongLong(&ok);
    if (!ok)
        return usageError(QStringLiteral("--seed must be a whole number"));
    const int queryInterval = parser.value(queryIntervalOption).toInt(&ok);
    if (!ok || queryInterval < 1)
        return usageError(QStringLiteral("--query-interval must be a positive number of seconds"));
    const int reconnectMs = parser.value(reconnectOption).toInt(&ok);
    if (!ok || reconnectMs < 1)
        return usageError(QStringLiteral("--reconnect-ms must be a positive number of milliseconds"));
    // A scripted name gets its own script on the standard plant. Any other name is treated as a
    // plant for the lively script; for example, "small" gives lively("small") and byName("small").
    const std::optional<DisplayScript> scripted = DisplayScript::scripted(parser.value(scenarioOption));
    const DisplayScript script = scripted ? *scripted : DisplayScript::lively(parser.value(scenarioOption));
    // An unknown name has no scripted entry and no plant, so it fails here.
    std::optional<PlantScenario> scenario = PlantScenario::byName(script.plant);
    if (!scenario)
        return usageError(QStringLiteral("unknown scenario %1").arg(parser.value(scenarioOption)));
    // --machines replaces the plant but keeps the display script chosen from --scenario.
    if (parser.isSet(machinesOption)) {
        const int machines = parser.value(machinesOption).toInt(&ok);
        if (!ok || machines < 1 || machines > PlantScenario::kMaxMachines)
            return usageError(QStringLiteral("--machines must be 1..%1").arg(PlantScenario::kMaxMachines));
        scenario = PlantScenario::generated(machines);
    }
    if (parser.isSet(timeOption)) {
        const QDateTime start = QDateTime::fromString(parser.value(timeOption), Qt::ISODate);
        if (!start.isValid())
            return usageError(QStringLiteral("--time must be an ISO 8601 date-time"));
        // The offset is fixed once, so the plant's clock runs at real pace from `start`. For
        // example, a --time one hour ahead gives an offset of 3600000 ms, and every later
        // Clock::now() reads one hour ahead.
        const qint64 offset = QDateTime::currentDateTime().msecsTo(start);
        Clock::setSource([offset] { return QDateTime::currentDateTime().addMSecs(offset); });
    }
    const int liveMs = parser.value(liveOption).toInt(&ok);
    if (!ok || liveMs < 0)
        return usageError(QStringLiteral("--live-ms must be 0 or more"));
    const int flipMs = parser.value(flipOption).toInt(&ok);
    if (!ok || flipMs < 0)
        return usageError(QStringLiteral("--flip-ms must be 0 or more"));
    const int flipMachine = parser.value(flipMachineOption).toInt(&ok);
    if (!ok || flipMachine < 0)
        return usageError(QStringLiteral("--flip-machine must be 0 or more"));
    // Trimmed before the checks, so a key of spaces alone counts as empty.
    const QString company = parser.value(companyOption).trimmed();
    if (company.isEmpty() || company.contains(QLatin1Char('|')))
        return usageError(QStringLiteral("--company must be a non-empty key without '|'"));
    const QString host = parser.value(hostOption);
    const QString user = parser.value(userOption);
    const QString password = parser.value(passwordOption);
    // The client reads its connection entry as host:user:password.
    if (host.isEmpty() || host.contains(QLatin1Char(':')) || user.contains(QLatin1Char(':'))
        || password.contains(QLatin1Char(':')))
        return usageError(QStringLiteral("--host must be set, and host, user and password cannot hold ':'"));

    PlantServerOptions serverOptions;
    serverOptions.companyKey = company;
    if (parser.isSet(refuseOption))
        serverOptions.refuseReason = parser.value(refuseOption);
    // Empty when --query-version is not given.
    serverOptions.versionQueryTarget = parser.value(queryOption);
    serverOptions.version = QStringLiteral("panora-plant-sim ") + QCoreApplication::applicationVersion();

    // Held by pointer so it can be built inside the try and still outlive it; an unopenable
    // database ends the program with status 1.
    std::unique_ptr<TerminalRegistry> registry;
    try {
        registry = std::make_unique<TerminalRegistry>(parser.value(dbOption));
    } catch (const std::exception& e) {
        std::fprintf(stderr, "panora-plant-sim: %s\n", e.what());
        return 1;
    }
    // Made after Clock::setSource, so with --time the plant starts at that time.
    PlantModel model(*scenario, seed, nowAsDayCount());
    PlantServer server(serverOptions, model, *registry, logLine);
    ProgrammingFeed programming(server, model);
    FloorPlanFeed floorPlan(server, model, script.floorFaults);
    // Must come after the server, whose registrar handler it wraps.
    DisplayScriptPlayer displays(server, model, script);
    const QString instance = server.instanceName();
    // The arg calls fill the lowest placeholders first. The two-string arg takes %1 and %2, the
    // next two take %3 and %4, and the last pair takes %5 and %6, so %6 is the script name.
    logLine(QStringLiteral("panora-plant-sim %1: scenario %2 (displays: %6), seed %3, %4 machines, terminal IDs in %5")
                .arg(QCoreApplication::applicationVersion(), scenario->nome)
                .arg(seed)
                .arg(model.machines().size())
                .arg(registry->path(), script.name));

    TClientProtocolOptions clientOptions = TClientProtocolOptions::defaults();
    clientOptions.BrokerPort = port;
    clientOptions.BrokerTls = tls;
    clientOptions.Timings.ConnectTimer = std::chrono::milliseconds(reconnectMs);
    // Both cloud entry lists are emptied; the broker entry is set with setListaConexao below.
    clientOptions.CloudEntries.clear();
    clientOptions.CloudEntriesAlternate.clear();
    TClientProtocol client(clientOptions);
    client.setGrupo(QStringLiteral("panora"));
    client.setSubGrupo(QStringLiteral("servidor"));
    client.setNome(QStringLiteral("ZOQ_SERVERQAV"));
    client.setNomeInstancia(instance);
    client.setDominio(company);
    client.setVersao(serverOptions.version);
    client.setDescricao(QStringLiteral("Simulador do servidor de produção"));
    // Several terminals may share an instance name for a moment (a stale route beside a new
    // one): the newest route wins instead of the send being refused.
    client.setTipoComunicacao(TComunicationType::ctMaiorDisponibilidade);
    client.setNomeDeInstanciaUnica(true);
    // Auto-reconnect keeps the program running across broker restarts; the stop callback turns it
    // off.
    client.setAutoReconnect(true);
    client.setListaConexao({host + QLatin1Char(':') + user + QLatin1Char(':') + password});

    const bool verbose = parser.isSet(verboseOption);
    // Error lines are always printed; other client lines only with --verbose.
    client.OnLog = [verbose](TLogType type, const QString& text) {
        if (verbose || type == TLogType::ltError)
            logLine(QStringLiteral("[mensageria] ") + text);
    };

    // Each message is sent in its own try, so one failed send is logged and the rest of a batch
    // still goes out.
    const auto send = [&client](const TProtMsg& m) {
        try {
            client.ReplyMessage(m.ID, m.IDDestino, m.Tipo, m.Acao, m.Parametro1, m.Parametro2, m.Parametro3, m.Mensagem);
        } catch (const std::exception& e) {
            logLine(QStringLiteral("erro ao enviar %1/%2 para %3: %4")
                        .arg(m.Tipo, m.Acao, m.IDDestino, QString::fromUtf8(e.what())));
        }
    };

    QTimer liveTimer;
    liveTimer.setInterval(liveMs);
    // While disconnected, programming.tick is not called for that interval.
    QObject::connect(&liveTimer, &QTimer::timeout, &app, [&] {
        if (!client.Connected())
            return;
        try {
            for (const TProtMsg& m : programming.tick(nowAsDayCount()))
                send(m);
        } catch (const std::exception& e) {
            logLine(QStringLiteral("erro nos envios ao vivo: ") + QString::fromUtf8(e.what()));
        }
    });
    // A QTimer with interval 0 would fire on every pass of the event loop, so the timer only
    // starts when the interval is positive.
    if (liveMs > 0)
        liveTimer.start();

    // The displays' scripts, on a monotonic clock of their own.
    QElapsedTimer scriptClock;
    scriptClock.start();
    QTimer scriptTimer;
    scriptTimer.setInterval(DisplayScriptPlayer::kTickMs);
    QObject::connect(&scriptTimer, &QTimer::timeout, &app, [&] {
        try {
            // The script advances even while disconnected. Messages due then are dropped, not
            // queued for later.
            const std::vector<TProtMsg> due = displays.tick(scriptClock.elapsed());
            if (!client.Connected())
                return;
            for (const TProtMsg& m : due)
                send(m);
        } catch (const std::exception& e) {
            logLine(QStringLiteral("erro no roteiro das telas: ") + QString::fromUtf8(e.what()));
        }
    });
    scriptTimer.start();

    QTimer flipTimer;
    flipTimer.setInterval(flipMs);
    QObject::connect(&flipTimer, &QTimer::timeout, &app, [&] {
        // Flips only when some terminal subscribes to the programming feed.
        if (!client.Connected() || programming.subscribers(nowAsDayCount()).isEmpty())
            return;
        // A starting value only; flipSensor writes the new state through the pointer.
        EStatusSensor state = EStatusSensor::ssParado;
        const std::vector<TProtMsg> out = programming.flipSensor(flipMachine, &state);
        // Taken on the system clock, not on Clock, so --time does not shift the printed epoch.
        const qint64 at = std::chrono::duration_cast<std::chrono::microseconds>(
                              std::chrono::system_clock::now().time_since_epoch())
                              .count();
        for (const TProtMsg& m : out)
            send(m);
        // Prints nothing when the flip produced no message; the first message's Parametro1 is
        // printed as the machine code.
        if (!out.empty())
            printLine(QStringLiteral("flip %1 %2 %3").arg(out.front().Parametro1, TStatusSensorHelper::ToString(state)).arg(at));
    });
    if (flipMs > 0)
        flipTimer.start();

    const QString queryTarget = serverOptions.versionQueryTarget;
    QTimer queryTimer;
    // Seconds become ms; for example, 60 gives 60000.
    queryTimer.setInterval(queryInterval * 1000);
    // Shared by the timer and by the first query made when the server becomes ready.
    const auto queryVersion = [&] {
        if (!client.Connected())
            return;
        logLine(QStringLiteral("versao solicitada a %1").arg(queryTarget));
        send(server.versionQuery(queryTarget));
    };
    QObject::connect(&queryTimer, &QTimer::timeout, &app, queryVersion);

    // Registered once the router has echoed our own route; said once per session.
    QString readySession;
    client.OnReciveMsg = [&](const TProtMsg& msg) {
        // Requests are answered before the readiness check, so a router message is also passed to
        // the server.
        for (const TProtMsg& out : server.handle(msg))
            send(out);
        const QString session = client.SessionID();
        // A reconnect brings a new SessionID, so "ready" is printed again and the version query
        // restarts for each session. QTimer::start on a running timer restarts it.
        if (msg.Tipo == wire::kTypeRouter && session != readySession && client.Connected()
            && client.IndexOfRota(session) >= 0) {
            readySession = session;
            printLine(QStringLiteral("panora-plant-sim: ready as %1").arg(instance));
            // "*" is left to the server, so no timer runs for it.
            if (!queryTarget.isEmpty() && queryTarget != QLatin1String(PlantServer::kEveryTerminal)) {
                queryVersion();
                queryTimer.start();
            }
        }
    };
    client.OnStatusChanged = [&](TTMSMQTTConnectionStatus status) {
        // Connecting states are not logged; every other status is.
        if (status == MqttConnection::csConnected)
            logLine(QStringLiteral("connected to %1:%2 as %3").arg(host).arg(port).arg(client.SessionID()));
        else if (status == MqttConnection::csTlsFailed)
            logLine(QStringLiteral("broker %1:%2: Erro de TLS: %3").arg(host).arg(port).arg(client.LastTlsError()));
        else if (status != MqttConnection::csConnecting)
            logLine(QStringLiteral("broker %1:%2: %3").arg(host).arg(port).arg(MqttConnection::statusName(status)));
    };

    // Runs once on the first SIGINT or SIGTERM: every timer stops first, so nothing new is queued
    // while sends drain.
    service::StopSignals stopSignals([&] {
        logLine(QStringLiteral("stopping"));
        queryTimer.stop();
        liveTimer.stop();
        flipTimer.stop();
        scriptTimer.stop();
        // Turned off so that the Disconnect below stays final.
        client.setAutoReconnect(false);
        client.OnReciveMsg = nullptr; // no new requests are served
        // Answers already sent reach the broker first, within a limit.
        service::whenIdle(
            &app, [&] { return client.WaitForSendTasks(0) && !client.MQTTClientSessionHasOutgoingPackets(); },
            service::kStopDrainLimit, [&](bool idle) {
                if (!idle)
                    logLine(QStringLiteral("stopping with answers the broker has not taken"));
                // Without DISCONNECT: the broker publishes the will and the router drops the route now.
                client.Disconnect();
                // Ends app.exec() below with status 0.
                app.quit();
            });
    });

    logLine(QStringLiteral("connecting to %1:%2 as %3 in domain %4").arg(host).arg(port).arg(instance, company));
    try {
        // A failure to start connecting ends the program with status 1 before the event loop runs.
        client.Connect();
    } catch (const std::exception& e) {
        std::fprintf(stderr, "panora-plant-sim: %s\n", e.what());
        return 1;
    }
    const int rc = app.exec();
    // The callbacks capture locals declared after client by reference, and those are destroyed
    // first. Clearing the callbacks keeps any later call from reaching them.
    client.OnReciveMsg = nullptr;
    client.OnStatusChanged = nullptr;
    return rc;
}
