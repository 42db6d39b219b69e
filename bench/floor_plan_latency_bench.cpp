// Floor-plan latency: from the simulator publishing a machine's sensor change to the floor-plan
// tile repainted in its new colour. The terminal's window, controller and screens run in this
// process (offscreen, 1920 x 1080) against a private mosquitto, the real panora-router and the
// real panora-plant-sim, which switches the first machine's sensor every --interval ms and prints
// "flip <code> <state> <epoch us>" as it publishes. Each change is matched with the first paint of
// the plan view, at or after its publication, that shows the tile in the new colour.
// Usage: floor_plan_latency_bench [--changes N] [--interval MS]
#include "app/dm_principal.h"
#include "app/zoq_ini.h"
#include "messaging/messaging_settings.h"
#include "tests/support/broker_fixture.h"
#include "tests/support/wait.h"
#include "ui/indicators/registration.h"
#include "ui/production/floor_plan_registration.h"
#include "ui/production/floor_plan_screen.h"
#include "ui/shell/form_principal.h"

#include <QApplication>
#include <QDateTime>
#include <QDir>
#include <QTemporaryDir>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <optional>
#include <vector>

using namespace panora;
using namespace panora::test;

namespace {

// Microseconds since the epoch, the clock the simulator prints.
qint64 nowUs()
{
    // The wall clock rather than a steady clock, because every paint time is subtracted from a
    // timestamp printed by another process on the same machine.
    return std::chrono::duration_cast<std::chrono::microseconds>(
               std::chrono::system_clock::now().time_since_epoch())
        .count();
}

// One repaint of the plan: when it happened and the sensor colour the machine's tile had then. It
// is recorded only while the tile exists.
struct Paint {
    qint64 atUs;
    QRgb sensor;
};

// One parsed simulator line: the machine code, the state it switched to and when it was published,
// in epoch microseconds.
struct Flip {
    int code;
    EStatusSensor state;
    qint64 atUs;
};

// Rescans the whole output each call and returns the flips in printed order, so an index into one
// result points at the same flip in any later result. Lines that are not whole flip lines are
// ignored because the pattern is anchored to line starts and ends.
std::vector<Flip> flipsIn(const QString& output)
{
    std::vector<Flip> flips;
    static const QRegularExpression line(QStringLiteral("^flip (\\d+) (\\S+) (\\d+)$"),
                                         QRegularExpression::MultilineOption);
    for (auto it = line.globalMatch(output); it.hasNext();) {
        const auto m = it.next();
        flips.push_back({m.captured(1).toInt(), TStatusSensorHelper::FromString(m.captured(2)),
                         m.captured(3).toLongLong()});
    }
    return flips;
}

// Takes the value at rank round(p × (n − 1)) in sorted order. With 200 values and p = 0.99, 0.99 ×
// 199 + 0.5 = 197.51 gives index 197; p = 1.0 gives index 199, the maximum. Callers pass only
// non-empty vectors.
double percentile(std::vector<double> values, double p)
{
    std::sort(values.begin(), values.end());
    const std::size_t i = std::min(values.size() - 1, std::size_t(p * double(values.size() - 1) + 0.5));
    return values[i];
}

// Reads "name value" pairs. The first match wins, a name in the last position is never read, and a
// non-numeric value yields 0.
int argument(int argc, char** argv, const char* name, int fallback)
{
    for (int i = 1; i + 1 < argc; ++i)
        if (qstrcmp(argv[i], name) == 0)
            return QByteArray(argv[i + 1]).toInt();
    return fallback;
}

} // namespace

int main(int argc, char** argv)
{
    // Set before QApplication exists, so the window renders offscreen without a display.
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    const int changes = argument(argc, argv, "--changes", 200);
    const int interval = argument(argc, argv, "--interval", 250);
    QLocale::setDefault(QLocale(QLocale::Portuguese, QLocale::Brazil));

    // Relative paths used by the terminal resolve inside this directory, which is removed when
    // `dir` goes out of scope.
    QTemporaryDir dir;
    QDir::setCurrent(dir.path());
    const MessagingSettings s = MessagingSettings::defaults();
    // The broker takes the terminal's default credentials; the router is started with the same
    // ones below.
    BrokerFixture broker(BrokerFixture::Credentials{s.terminalBrokerUser, s.terminalBrokerPassword});
    RouterProcess router(QStringLiteral(PANORA_ROUTER_EXE));
    ChildProcess simulator;
    try {
        broker.start();
        router.start(broker, {QStringLiteral("--user"), s.terminalBrokerUser, QStringLiteral("--password"),
                              s.terminalBrokerPassword});
        simulator.start(QStringLiteral(PANORA_PLANT_SIM_EXE),
                        {QStringLiteral("--host"), broker.host(), QStringLiteral("--port"),
                         QString::number(broker.port()), QStringLiteral("--db"),
                         dir.filePath(QStringLiteral("sim.sqlite")), QStringLiteral("--scenario"),
                         QStringLiteral("floor-plan"), QStringLiteral("--time"),
                         QStringLiteral("2024-03-05T10:00:00"), QStringLiteral("--live-ms"),
                         QStringLiteral("0"), QStringLiteral("--flip-ms"), QString::number(interval)});
        // Any start failure, including no "ready as" line within 20 s, ends the run with status 1.
        if (!simulator.waitForOutput(QRegularExpression(QStringLiteral("ready as ")), 20000))
            throw std::runtime_error("the simulator did not start");
    } catch (const std::exception& e) {
        std::fprintf(stderr, "floor_plan_latency_bench: %s\n", e.what());
        return 1;
    }

    // Held in optionals so they can be destroyed explicitly, the controller before the window,
    // while the broker and router are still up.
    std::optional<TFormPrincipal> mainWindow;
    mainWindow.emplace(dir.filePath(QStringLiteral("Log/Panora")));
    ControllerOptions options;
    options.brokerPort = broker.port();
    // No cloud entries, so the broker configured here is the only messaging endpoint left in the
    // options.
    options.messaging.CloudEntries.clear();
    options.messaging.CloudEntriesAlternate.clear();
    options.logLocation = dir.filePath(QStringLiteral("Log/Panora"));
    std::optional<TDMPrincipal> controller;
    controller.emplace(&*mainWindow, options);
    controller->Configuracao().Mensageria().SetIP(broker.host());
    mainWindow->SetController(&*controller);
    RegistrarTelasIndicadores(*mainWindow, *controller);
    RegistrarPlantaFabrica(*mainWindow, *controller);
    // Screen changes happen without a slide, so the plan becomes visible at once.
    mainWindow->tbcPrincipal()->SetSlideMs(0);
    mainWindow->resize(1920, 1080);
    mainWindow->show();

    int code = 0;
    TZOQFMXPlantaBaixa* planta = nullptr;
    std::vector<Paint> paints;
    // Polls for up to 30 s until the controller has an ID, the floor plan screen is current
    // (navigating to it on every poll until it is), the simulator has printed a flip, the map has
    // a tab, and the first plan has a tile for that flip's machine.
    const bool ready = waitUntil(
        [&] {
            if (controller->Configuracao().ID() == 0)
                return false; // not registered yet
            if (mainWindow->TelaAtual() != ETelaAtual::PlantaFabrica)
                mainWindow->IrParaPlantaFabrica();
            const std::vector<Flip> flips = flipsIn(simulator.output());
            auto* tela = dynamic_cast<TFormPlantaFabrica*>(mainWindow->FloorPlanScreen());
            if (flips.empty() || !tela || tela->ZOQFMXMapaFabrica1()->QtdeAbas() == 0)
                return false;
            // Automatic paging stays off so the first plan stays on screen and its tile keeps
            // being repainted.
            tela->ZOQFMXMapaFabrica1()->SetPaginacaoAutomatica(false);
            code = flips.front().code;
            planta = tela->ZOQFMXMapaFabrica1()->Planta(0);
            return planta->Maquina(code) != nullptr;
        },
        30000);
    if (!ready) {
        std::fprintf(stderr, "floor_plan_latency_bench: the floor plan did not show the machine\n%s\n",
                     qPrintable(simulator.output()));
        return 1;
    }
    // When each status message reaches the controller's handlers, to split the time in two.
    std::vector<qint64> arrivals;
    // Records when the controller's handler sees each status result for this machine, so the total
    // latency can be split into delivery and painting.
    controller->SetDispatchObserver([&](const MessageHandler& h, const TProtMsg& m) {
        if (qstrcmp(h.name, "MensagemApontamentoMaquina") == 0 && m.Acao == u"status.result" &&
            m.Parametro1.toInt() == code)
            arrivals.push_back(nowUs());
    });
    // Parented to the plan, so the connection ends when the plan is destroyed.
    QObject::connect(planta, &TZOQFMXPlantaBaixa::Pintado, planta, [&] {
        if (TZOQFMXInfoMaquina* tile = planta->Maquina(code))
            paints.push_back({nowUs(), tile->CorSensor().rgba()});
    });

    // Flips printed before the observers were connected have no paints to match and are left out.
    const std::size_t skip = flipsIn(simulator.output()).size();
    // Waits for one flip beyond those measured, which leaves the last measured change a full
    // interval to be painted. With 200 changes every 250 ms the timeout is 220 × 250 + 30 000 = 85
    // 000 ms. On timeout, whatever flips were printed are still measured.
    waitUntil([&] { return flipsIn(simulator.output()).size() >= skip + std::size_t(changes) + 1; },
              (changes + 20) * interval + 30000);
    const std::vector<Flip> flips = flipsIn(simulator.output());
    std::vector<double> latencies, delivery;
    // Stops after `changes` latencies. Flips of other machines are skipped.
    for (std::size_t i = skip; i < flips.size() && latencies.size() < std::size_t(changes); ++i) {
        const Flip& f = flips[i];
        if (f.code != code)
            continue;
        const QRgb expected = *CorStatusSensor(f.state);
        // Paints are stored in time order, so this finds the earliest paint at or after the
        // publication that shows the new colour. A flip with no such paint is dropped rather than
        // counted.
        const auto painted = std::find_if(paints.begin(), paints.end(), [&](const Paint& p) {
            return p.atUs >= f.atUs && p.sensor == expected;
        });
        if (painted == paints.end())
            continue;
        // A flip at 1 000 000 µs painted at 1 023 400 µs gives 23.4 ms.
        latencies.push_back(double(painted->atUs - f.atUs) / 1000.0);
        const auto arrived =
            std::find_if(arrivals.begin(), arrivals.end(), [&](qint64 t) { return t >= f.atUs; });
        // An arrival later than the paint belongs to a later flip, so it is not paired with this
        // one.
        if (arrived != arrivals.end() && *arrived <= painted->atUs)
            delivery.push_back(double(*arrived - f.atUs) / 1000.0);
    }
    // Everything that talks to the broker goes away before the simulator and router are stopped;
    // the ini store is closed last.
    controller.reset();
    mainWindow.reset();
    simulator.terminate();
    router.stop();
    TZOQIni::Close();
    // Reports the paints recorded and the flips seen after the skipped ones, then exits with
    // status 1.
    if (latencies.empty()) {
        std::fprintf(stderr,
                     "floor_plan_latency_bench: no change was seen on the tile (%zu paints, %zu changes)\n",
                     paints.size(), flips.size() - skip);
        return 1;
    }
    std::printf("floor plan: sensor change published -> tile repainted, %zu changes every %d ms: "
                "median %.1f ms, p99 %.1f ms, max %.1f ms (target p99 <= 50 ms)\n",
                latencies.size(), interval, percentile(latencies, 0.5), percentile(latencies, 0.99),
                percentile(latencies, 1.0));
    // Printed only when at least one arrival was paired with a painted change.
    if (!delivery.empty())
        std::printf("  of which published -> handled by the controller: median %.1f ms, p99 %.1f ms\n",
                    percentile(delivery, 0.5), percentile(delivery, 0.99));
    return 0;
}
