// status_latency_bench: time from the simulator publishing a sensor change of a machine to that
// machine's row repainted in its new colour on the programming screen, through broker and router.
// Run by bench/status_latency.sh, which starts the plant with --flip-ms and hands over its log.
#include "bench/plant_display.h"
#include "ui/production/maquina_normal.h"

#include <QApplication>
#include <QCommandLineParser>
#include <QFile>
#include <QRegularExpression>
#include <algorithm>
#include <chrono>
#include <cstdio>

using namespace panora;

namespace {

// Wall-clock microseconds since the epoch; the flip times in the simulator's log are compared on
// this same scale.
qint64 nowUs()
{
    return std::chrono::duration_cast<std::chrono::microseconds>(
               std::chrono::system_clock::now().time_since_epoch())
        .count();
}

// One recorded paint: its time from nowUs and the ARGB fill of the first row's sensor stripe.
struct Pintura {
    qint64 Quando;
    quint32 Cor;
};

// Notes each paint of the chart's view in which the first row's sensor stripe shows a colour it
// did not show in the paint before.
class Observador : public QObject {
public:
    explicit Observador(TFormProgramacaoFabrica& tela) : m_screen(tela) {}
    std::vector<Pintura> paints;
    // Time of the first paint that found a row; while it is zero the poll loop reads no log.
    qint64 prontoDesde = 0;

protected:
    // Always returns false, so every paint still reaches the viewport and this filter only
    // watches.
    bool eventFilter(QObject*, QEvent* event) override
    {
        if (event->type() != QEvent::Paint)
            return false;
        const std::vector<TZOQFMXMaquinaNormal*> rows = m_screen.Chart().LinhasNormais();
        if (rows.empty())
            return false;
        const quint32 colour = rows.front()->RecStatusSensor().fill();
        if (!prontoDesde)
            prontoDesde = nowUs();
        // m_last starts at 0, so the first paint with a non-zero fill is recorded; further paints
        // in the same colour add nothing.
        if (colour != m_last) {
            paints.push_back({nowUs(), colour});
            m_last = colour;
        }
        return false;
    }

private:
    TFormProgramacaoFabrica& m_screen;
    quint32 m_last = 0;
};

} // namespace

int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    QCommandLineParser parser;
    const QCommandLineOption port(QStringLiteral("broker-port"), QStringLiteral("Broker port on 127.0.0.1."),
                                  QStringLiteral("port"));
    const QCommandLineOption simLog(QStringLiteral("sim-log"), QStringLiteral("The simulator's output."),
                                    QStringLiteral("file"));
    const QCommandLineOption changes(QStringLiteral("changes"),
                                     QStringLiteral("Changes to measure (default 200)."), QStringLiteral("n"),
                                     QStringLiteral("200"));
    parser.addOptions({port, simLog, changes});
    parser.process(app);
    const int target = parser.value(changes).toInt();

    bench::PlantDisplay display(parser.value(port).toInt(), QSize(1920, 1080));
    std::unique_ptr<Observador> observer;
    QTimer pollTimer;
    const QRegularExpression rowFlip(QStringLiteral("^flip (\\d+) (\\w+) (\\d+)$"),
                                       QRegularExpression::MultilineOption);
    std::vector<std::pair<qint64, quint32>> flips; // publication time, expected colour
    // Runs every 200 ms: attaches the observer once the screen exists, then rereads the whole
    // simulator log and rebuilds flips from scratch.
    QObject::connect(&pollTimer, &QTimer::timeout, &app, [&] {
        TFormProgramacaoFabrica* tela = display.Tela();
        if (tela && !observer) {
            // Automatic paging is turned off so pages do not turn on their own while the first row
            // is compared across paints.
            tela->Chart().SetPaginacaoAutomatica(false);
            observer = std::make_unique<Observador>(*tela);
            tela->ScaledLayout1().viewport()->installEventFilter(observer.get());
        }
        if (!observer || !observer->prontoDesde)
            return;
        QFile log(parser.value(simLog));
        if (!log.open(QIODevice::ReadOnly))
            return;
        flips.clear();
        auto it = rowFlip.globalMatch(QString::fromUtf8(log.readAll()));
        while (it.hasNext()) {
            const auto m = it.next();
            const qint64 quando = m.captured(3).toLongLong();
            // Changes published before the first observed paint could never be matched to a paint,
            // so they are dropped.
            if (quando > observer->prontoDesde)
                flips.emplace_back(quando, m.captured(2) == u"mstWorking" ? 0xFF008000u : 0xFFFF0000u);
        }
        // One change more than target is needed, so that each measured change has a later one
        // closing its matching window.
        if (int(flips.size()) > target)
            app.quit();
    });
    pollTimer.start(200);
    // A run that has not gathered enough changes in ten minutes exits with 1, which is reported as
    // too few changes.
    QTimer::singleShot(10 * 60 * 1000, &app, [&] { app.exit(1); });
    if (app.exec() != 0 || !observer) {
        std::fprintf(stderr, "status_latency_bench: not enough changes seen\n");
        return 1;
    }

    // Each change is matched with the first paint in its colour after it, before the next change.
    std::vector<double> latencias;
    int perdidas = 0;
    std::size_t p = 0;
    for (std::size_t i = 0; i < std::size_t(target); ++i) {
        // The window of change i ends at the next change's publication.
        const qint64 next = i + 1 < flips.size() ? flips[i + 1].first : std::numeric_limits<qint64>::max();
        // p only moves forward: paints before this change cannot belong to it or to any later one.
        while (p < observer->paints.size() && observer->paints[p].Quando < flips[i].first)
            ++p;
        std::size_t q = p;
        while (q < observer->paints.size() && observer->paints[q].Quando < next &&
               observer->paints[q].Cor != flips[i].second)
            ++q;
        if (q < observer->paints.size() && observer->paints[q].Quando < next) {
            latencias.push_back(double(observer->paints[q].Quando - flips[i].first) / 1000.0);
            // Moving p past the matched paint keeps it from answering a later change; a miss
            // leaves p where it was. Example: a change at 5,000,000 us matched by a paint at
            // 5,018,400 us gives 18.4 ms.
            p = q + 1;
        } else {
            ++perdidas;
        }
    }
    std::sort(latencias.begin(), latencias.end());
    // Nearest-rank pick on the sorted latencies, clamped to the last index: with 200 latencies, f
    // = 0.99 reads index 198 and f = 0.5 index 100; an empty list gives 0.
    const auto quantil = [&](double f) {
        return latencias.empty()
                   ? 0.0
                   : latencias[std::min(latencias.size() - 1, std::size_t(f * latencias.size()))];
    };
    std::printf("status_latency: changes=%d repainted=%zu missed=%d median_ms=%.2f p99_ms=%.2f max_ms=%.2f\n",
                target, latencias.size(), perdidas, quantil(0.5), quantil(0.99),
                latencias.empty() ? 0.0 : latencias.back());
    return 0;
}
