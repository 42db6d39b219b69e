// The terminal program: the main window first, then the controller, then the message loop.
#include "app/dm_principal.h"
#include "app/register_log.h"
#include "app/zoq_ini.h"
#include "terminal/screen_report.h"
#include "ui/indicators/registration.h"
#include "ui/production/floor_plan_registration.h"
#include "ui/production/form_programacao_fabrica.h"
#include "ui/shell/form_principal.h"
#include "ui/shell/screenshot_writer.h"

#include <QApplication>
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
constexpr int kAtrasoFotoMs = 1500;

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
    explicit FirstFrameProbe(const QElapsedTimer& inicio)
        : FInicio(inicio)
    {
    }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (event->type() == QEvent::Paint && !FVisto) {
            FVisto = true;
            // The window's paint pass (children included) ends before queued calls run.
            QTimer::singleShot(0, this, [this] {
                const double ms = FInicio.nsecsElapsed() / 1e6;
                std::printf("startup_to_first_frame_ms=%.1f\nresident_memory_kb=%ld\n", ms, residentKb());
                std::fflush(stdout);
                QCoreApplication::exit(0);
            });
        }
        return QObject::eventFilter(watched, event);
    }

private:
    const QElapsedTimer& FInicio;
    bool FVisto = false;
};

} // namespace

int main(int argc, char** argv)
{
    QElapsedTimer inicio;
    inicio.start();

    // Headless machines run the terminal offscreen.
    if (qEnvironmentVariableIsEmpty("DISPLAY") && qEnvironmentVariableIsEmpty("WAYLAND_DISPLAY") &&
        qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");

    QApplication app(argc, argv);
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
    const QCommandLineOption portOption(QStringLiteral("broker-port"),
                                        QStringLiteral("Broker port (default 1883)."), QStringLiteral("port"),
                                        QStringLiteral("1883"));
    const QCommandLineOption reportOption(
        QStringLiteral("report-screens"),
        QStringLiteral("Print a line on stdout whenever what the current screen shows changes (checked every "
                       "second)."));
    parser.addOption(portOption);
    parser.addOption(sizeOption);
    parser.addOption(openOption);
    parser.addOption(reportOption);
    parser.process(app);

    TFormPrincipal janela;
    const bool offscreen = QGuiApplication::platformName() == u"offscreen";
    if (offscreen) {
        // Nobody can close a message box on a headless display.
        janela.SetMessageSink([](const QString& texto) {
            std::fprintf(stderr, "panora: %s\n", qPrintable(texto));
            TRegisterLog::i().Log(texto);
        });
    }

    // Shows the database-failure message itself and then asks the event loop to end.
    TDMPrincipalOptions opcoes;
    bool portaOk = false;
    opcoes.Mensageria.BrokerPort = parser.value(portOption).toInt(&portaOk);
    if (!portaOk || opcoes.Mensageria.BrokerPort < 1 || opcoes.Mensageria.BrokerPort > 65535) {
        std::fprintf(stderr, "panora: --broker-port must be 1..65535\n");
        return 2;
    }
    TDMPrincipal controlador(&janela, opcoes);
    janela.SetController(&controlador);
    RegistrarProgramacaoFabrica(janela, controlador);
    RegistrarTelasIndicadores(janela, controlador);
    RegistrarPlantaFabrica(janela, controlador);

    QTimer relatorio;
    QString ultimoResumo;
    if (parser.isSet(reportOption)) {
        relatorio.setInterval(1000);
        const auto informar = [&janela, &ultimoResumo] {
            const QString resumo = ResumoTelaAtual(janela);
            if (resumo == ultimoResumo)
                return;
            ultimoResumo = resumo;
            std::printf("panora: tela %s\n", qUtf8Printable(resumo));
            std::fflush(stdout);
        };
        QObject::connect(&relatorio, &QTimer::timeout, &janela, informar);
        QObject::connect(&janela, &TFormPrincipal::TelaAberta, &janela, informar);
        relatorio.start();
    }

    std::unique_ptr<TScreenshotWriter> fotos;
    if (parser.isSet(screenshotDir)) {
        fotos = std::make_unique<TScreenshotWriter>(&janela, parser.value(screenshotDir));
        // A moment after the opening: the bars have grown and the answers the screen asked for
        // have arrived.
        QObject::connect(&janela, &TFormPrincipal::TelaAberta, fotos.get(), [&fotos, &janela](ETelaAtual tela) {
            QTimer::singleShot(kAtrasoFotoMs, fotos.get(), [&fotos, &janela, tela] {
                if (janela.TelaAtual() == tela)
                    fotos->Gravar(NomeTelaAtual(tela));
            });
        });
        std::fprintf(stderr, "panora: screenshots in %s\n", qPrintable(fotos->Pasta()));
        // The first picture once the window has been laid out and painted.
        QTimer::singleShot(0, fotos.get(), [&fotos, &janela] { fotos->Gravar(NomeTelaAtual(janela.TelaAtual())); });
    }

    if (parser.isSet(openOption)) {
        if (parser.value(openOption) != u"programacao") {
            std::fprintf(stderr, "panora: --open takes programacao\n");
            return 2;
        }
        QTimer::singleShot(0, &janela, [&janela] { janela.IrParaProgramacaoFabrica(); });
    }

    FirstFrameProbe probe(inicio);
    if (parser.isSet(measureStartup))
        janela.installEventFilter(&probe);

    if (offscreen) {
        // The offscreen platform has no real screen: the window takes a plant display's size.
        const QStringList partes = parser.value(sizeOption).split(QLatin1Char('x'));
        bool okW = false, okH = false;
        const int largura = partes.size() == 2 ? partes[0].toInt(&okW) : 0;
        const int altura = partes.size() == 2 ? partes[1].toInt(&okH) : 0;
        if (!okW || !okH || largura < 320 || altura < 240 || largura > 7680 || altura > 4320) {
            std::fprintf(stderr, "panora: --size must be WIDTHxHEIGHT (320x240 to 7680x4320)\n");
            return 2;
        }
        janela.resize(largura, altura);
        janela.show();
    } else {
        janela.showFullScreen();
    }
    const int rc = app.exec();
    janela.removeEventFilter(&probe);
    // Program unload: the store's own connection and query go before the application.
    TZOQIni::Close();
    return rc;
}
