// programming_display: the terminal on its programming screen for CPU and memory measurements
// (bench/kiosk_compare.sh, bench/memory_growth.sh). Besides what the server sends, it hands the
// screen a relevant fact every --fact-every seconds, so that the notification strip keeps
// scrolling whatever facts the plant raises.
#include "bench/plant_display.h"
#include "messaging/clock.h"

#include <QApplication>
#include <QCommandLineParser>
#include <cstdio>

using namespace panora;

int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    QCommandLineParser parser;
    // The value is read with toInt, so a non-numeric port becomes 0.
    const QCommandLineOption port(QStringLiteral("broker-port"), QStringLiteral("Broker port on 127.0.0.1."),
                                  QStringLiteral("port"), QStringLiteral("1883"));
    const QCommandLineOption factEvery(
        QStringLiteral("fact-every"), QStringLiteral("Seconds between facts handed to the screen (0: none)."),
        QStringLiteral("s"), QStringLiteral("20"));
    const QCommandLineOption screenshot(
        QStringLiteral("screenshot"),
        QStringLiteral("Write a PNG of the window to FILE after --screenshot-after seconds, then quit."),
        QStringLiteral("file"));
    const QCommandLineOption screenshotAfter(QStringLiteral("screenshot-after"),
                                             QStringLiteral("Seconds before the screenshot (default 15)."),
                                             QStringLiteral("s"), QStringLiteral("15"));
    parser.addOptions({port, factEvery, screenshot, screenshotAfter});
    parser.addHelpOption();
    parser.process(app);

    // The display switches to the programming screen from a zero-delay timer, so Tela() can be
    // null until the event loop has run; newFact checks for that.
    bench::PlantDisplay display(parser.value(port).toInt(), QSize(1920, 1080));
    QTimer fatos;
    int n = 0;
    // Each call hands the screen one fact whose text starts with the current time, naming machine
    // numbers that cycle through 101 to 109 as `n` grows.
    const auto newFact = [&] {
        if (TFormProgramacaoFabrica* tela = display.Tela()) {
            TFatoRelevante fact(
                QStringLiteral("M44"), nowAsDayCount(), 2,
                Clock::now().toString(QStringLiteral("HH:mm")) +
                    QStringLiteral(" Máquina %1 parada por falta de material — setup acima do previsto")
                        .arg(101 + n++ % 9));
            fact.COD_MAQUINA = 101 + n % 9;
            tela->AtualizarFatoRelevante(fact);
        }
    };
    QObject::connect(&fatos, &QTimer::timeout, &app, newFact);
    const int seconds = parser.value(factEvery).toInt();
    // Zero or a negative value disables facts. Otherwise the first fact comes after 3 s and the
    // rest every `seconds` seconds.
    if (seconds > 0) {
        fatos.start(seconds * 1000);
        QTimer::singleShot(3000, &app, newFact);
    }
    if (parser.isSet(screenshot)) {
        // After the delay the window is grabbed and saved, and app.exit ends app.exec with status
        // 0 on success or 1 if the save failed.
        QTimer::singleShot(parser.value(screenshotAfter).toInt() * 1000, &app, [&] {
            const bool ok = display.mainWindow->grab().save(parser.value(screenshot), "PNG");
            std::fprintf(stderr, "programming_display: screenshot %s\n", ok ? "written" : "failed");
            app.exit(ok ? 0 : 1);
        });
    }
    // The pid goes to stderr so the measuring scripts can find this process.
    std::fprintf(stderr, "programming_display: pid %lld\n", qint64(QCoreApplication::applicationPid()));
    return app.exec();
}
