// The terminal program: the main window first, then the controller, then the message loop.
// SIGINT and SIGTERM end it as its close button does.
#include "app/dm_principal.h"
#include "app/error_boundary.h"
#include "app/freeze_trigger.h"
#include "app/register_log.h"
#include "app/service_watchdog.h"
#include "app/zoq_ini.h"
#include "services/common/console.h"
#include "terminal/screen_report.h"
#include "ui/indicators/registration.h"
#include "ui/production/floor_plan_registration.h"
#include "ui/production/form_programacao_fabrica.h"
#include "ui/shell/form_principal.h"
#include "ui/shell/screenshot_writer.h"
#include "ui/shell/terminal_application.h"

#include <QCommandLineParser>
#include <QElapsedTimer>
#include <QTimer>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <memory>

using namespace panora;

namespace {

// Delay of the picture taken when a screen opens.
constexpr int kScreenshotDelayMs = 1500;

// Resident memory of this process in kB (VmRSS of /proc/self/status), or -1.
long residentKb()
{
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line)) {
        if (line.rfind("VmRSS:", 0) == 0)
            return std::strtol(line.c_str() + 6, nullptr, 10);
    }
    return -1;
}

// Reports the first completed paint of the watched window, then quits.
class FirstFrameProbe : public QObject {
public:
    explicit FirstFrameProbe(const QElapsedTimer& start)
        : m_start(start)
    {
    }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (event->type() == QEvent::Paint && !m_seen) {
            m_seen = true;
            // The window's paint pass (children included) ends before queued calls run.
            QTimer::singleShot(0, this, [this] {
                const double ms = m_start.nsecsElapsed() / 1e6;
                std::printf("startup_to_first_frame_ms=%.1f\nresident_memory_kb=%ld\n", ms, residentKb());
                std::fflush(stdout);
                QCoreApplication::exit(0);
            });
        }
        return QObject::eventFilter(watched, event);
    }

private:
    const QElapsedTimer& m_start;
    bool m_seen = false;
};

} // namespace

int main(int argc, char** argv)
{
    QElapsedTimer start;
    start.start();

    // Headless machines run the terminal offscreen.
    if (qEnvironmentVariableIsEmpty("DISPLAY") && qEnvironmentVariableIsEmpty("WAYLAND_DISPLAY") &&
        qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");

    TerminalApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("ZOQPanora"));

    QCommandLineParser parser;
    parser.setApplicationDescription(QStringLiteral("ZOQPanora factory-floor display terminal"));
    parser.addHelpOption();
    const QCommandLineOption screenshotDir(
        QStringLiteral("screenshot-dir"),
        QStringLiteral("Write a PNG of the window into DIR each time a screen is opened and every 30 s."),
        QStringLiteral("DIR"));
    const QCommandLineOption measureStartup(
        QStringLiteral("measure-startup"),
        QStringLiteral("Print the time to the first painted frame and the resident memory, then exit."));
    const QCommandLineOption sizeOption(
        QStringLiteral("size"),
        QStringLiteral("Window size WIDTHxHEIGHT on the offscreen platform (default 1920x1080, a plant display)."),
        QStringLiteral("WxH"), QStringLiteral("1920x1080"));
    parser.addOption(screenshotDir);
    parser.addOption(measureStartup);
    const QCommandLineOption openOption(
        QStringLiteral("open"),
        QStringLiteral("Open this screen once the window is shown: programacao (the factory programming)."),
        QStringLiteral("screen"));
    const QCommandLineOption portOption(
        QStringLiteral("broker-port"),
        QStringLiteral("MQTT port of the broker; overrides PORTA_MQTT of the store (default 1883), not stored."),
        QStringLiteral("port"));
    const QCommandLineOption caFileOption(
        QStringLiteral("cafile"),
        QStringLiteral("TLS to the broker: CA certificates (PEM) its certificate must chain to; overrides "
                       "MQTT_CAFILE of the store."),
        QStringLiteral("file"));
    const QCommandLineOption certOption(
        QStringLiteral("cert"), QStringLiteral("TLS client certificate (PEM), with --key; overrides MQTT_CERT."),
        QStringLiteral("file"));
    const QCommandLineOption keyOption(QStringLiteral("key"),
                                       QStringLiteral("Private key of the TLS client certificate (PEM); overrides "
                                                      "MQTT_KEY."),
                                       QStringLiteral("file"));
    const QCommandLineOption reconnectOption(
        QStringLiteral("reconnect-interval"),
        QStringLiteral("Seconds between attempts to connect again after a lost connection (default 30)."),
        QStringLiteral("seconds"), QStringLiteral("30"));
    const QCommandLineOption reportOption(
        QStringLiteral("report-screens"),
        QStringLiteral("Print a line on stdout whenever what the current screen shows changes (checked every "
                       "second)."));
    parser.addOption(portOption);
    parser.addOptions({caFileOption, certOption, keyOption});
    parser.addOption(reconnectOption);
    parser.addOption(sizeOption);
    parser.addOption(openOption);
    parser.addOption(reportOption);
    parser.process(app);

    TFormPrincipal window;
    const bool offscreen = QGuiApplication::platformName() == u"offscreen";
    if (offscreen) {
        // Nobody can close a message box on a headless display.
        window.SetMessageSink([](const QString& text) {
            std::fprintf(stderr, "panora: %s\n", qPrintable(text));
            TRegisterLog::i().Log(text);
        });
    }

    // Under a service manager: ready once painted, keep-alive from this thread, stopping at the end.
    ServiceWatchdog watchdog(ServiceWatchdog::Settings::fromEnvironment());
    watchdog.readyAfterFirstPaint(&window);
    std::unique_ptr<FreezeTrigger> freeze;
    if (FreezeTrigger::allowed())
        freeze = std::make_unique<FreezeTrigger>();

    // SIGINT and SIGTERM take the close button's way out: the window closes, the event loop ends
    // and everything below unwinds in order (the controller's closing lines included).
    bool databaseFailed = false;
    const service::StopSignals stopSignals(guarded("StopSignals", [&window, &databaseFailed] {
        window.close();
        QCoreApplication::exit(databaseFailed ? 1 : 0);
    }));

    // The controller shows the database-failure message itself and then asks for termination:
    // the window is not shown and the program ends once the message is closed.
    ControllerOptions options;
    options.requestTermination = [&databaseFailed] { databaseFailed = true; };
    if (parser.isSet(portOption)) {
        int port = 0;
        if (!ParseMqttPort(parser.value(portOption), port)) {
            std::fprintf(stderr, "panora: --broker-port must be a port number 1..65535, not \"%s\"\n",
                         qPrintable(parser.value(portOption)));
            return 2;
        }
        options.brokerPort = port;
    }
    if (parser.isSet(certOption) != parser.isSet(keyOption)) {
        std::fprintf(stderr, "panora: --cert and --key go together\n");
        return 2;
    }
    if (parser.isSet(caFileOption))
        options.tlsCaFile = parser.value(caFileOption);
    if (parser.isSet(certOption)) {
        options.tlsCertFile = parser.value(certOption);
        options.tlsKeyFile = parser.value(keyOption);
    }
    bool intervalOk = false;
    const int reconnectSeconds = parser.value(reconnectOption).toInt(&intervalOk);
    if (!intervalOk || reconnectSeconds < 1 || reconnectSeconds > 3600) {
        std::fprintf(stderr, "panora: --reconnect-interval must be 1..3600 seconds\n");
        return 2;
    }
    options.reconnectInterval = std::chrono::seconds(reconnectSeconds);
    TDMPrincipal controller(&window, options);
    window.SetController(&controller);
    // Every connect fails then, logged as "Erro de TLS: ..."; said here once for whoever started it.
    if (const QString problem = MqttConnection::checkTls(controller.BrokerTls()); !problem.isEmpty())
        std::fprintf(stderr, "panora: Erro de TLS: %s\n", qPrintable(problem));
    RegistrarProgramacaoFabrica(window, controller);
    RegistrarTelasIndicadores(window, controller);
    RegistrarPlantaFabrica(window, controller);

    QTimer report;
    QString lastSummary;
    if (parser.isSet(reportOption)) {
        report.setInterval(1000);
        const auto tell = [&window, &lastSummary] {
            const QString summary = ResumoTelaAtual(window);
            if (summary == lastSummary)
                return;
            lastSummary = summary;
            std::printf("panora: tela %s\n", qUtf8Printable(summary));
            std::fflush(stdout);
        };
        QObject::connect(&report, &QTimer::timeout, &window, guarded("ScreenReport", tell));
        QObject::connect(&window, &TFormPrincipal::ScreenOpened, &window, guarded("ScreenReport", tell));
        report.start();
    }

    std::unique_ptr<ScreenshotWriter> screenshots;
    if (parser.isSet(screenshotDir)) {
        screenshots = std::make_unique<ScreenshotWriter>(&window, parser.value(screenshotDir));
        // A moment after the opening: the bars have grown and the answers the screen asked for
        // have arrived.
        QObject::connect(&window, &TFormPrincipal::ScreenOpened, screenshots.get(),
                         [&screenshots, &window](ETelaAtual screen) {
                             QTimer::singleShot(kScreenshotDelayMs, screenshots.get(),
                                                guarded("ScreenshotWriter", [&screenshots, &window, screen] {
                                                    if (window.TelaAtual() == screen)
                                                        screenshots->write(screenName(screen));
                                                }));
                         });
        std::fprintf(stderr, "panora: screenshots in %s\n", qPrintable(screenshots->folder()));
        // The first picture once the window has been laid out and painted.
        QTimer::singleShot(0, screenshots.get(), guarded("ScreenshotWriter", [&screenshots, &window] {
                               screenshots->write(screenName(window.TelaAtual()));
                           }));
    }

    if (parser.isSet(openOption)) {
        if (parser.value(openOption) != u"programacao") {
            std::fprintf(stderr, "panora: --open takes programacao\n");
            return 2;
        }
        QTimer::singleShot(0, &window, guarded("--open", [&window] { window.IrParaProgramacaoFabrica(); }));
    }

    FirstFrameProbe probe(start);
    if (parser.isSet(measureStartup))
        window.installEventFilter(&probe);

    if (databaseFailed) {
        window.QuitWhenMessagesClosed(1);
    } else if (offscreen) {
        // The offscreen platform has no real screen: the window takes a plant display's size.
        const QStringList parts = parser.value(sizeOption).split(QLatin1Char('x'));
        bool okW = false, okH = false;
        const int width = parts.size() == 2 ? parts[0].toInt(&okW) : 0;
        const int height = parts.size() == 2 ? parts[1].toInt(&okH) : 0;
        if (!okW || !okH || width < 320 || height < 240 || width > 7680 || height > 4320) {
            std::fprintf(stderr, "panora: --size must be WIDTHxHEIGHT (320x240 to 7680x4320)\n");
            return 2;
        }
        window.resize(width, height);
        window.show();
    } else {
        window.showFullScreen();
    }
    const int rc = app.exec();
    watchdog.stopping();
    window.removeEventFilter(&probe);
    // Program unload: the store's own connection and query go before the application.
    TZOQIni::Close();
    return rc;
}
