// The simulated production server's request handling: each input is a sequence of received
// envelopes (texts separated by the two bytes 00 FF) handed to the server with every area of the
// plant registered, with a plant tick after each. Answers must go back to the requester from the
// server's own route, and nothing may throw out of the server.
#include "services/plant-sim/plant_programming.h"
#include "services/plant-sim/plant_server.h"

#include <QCoreApplication>
#include <QTemporaryDir>

#include <cstdint>
#include <cstdio>
#include <cstdlib>

using namespace panora;
using namespace panora::plantsim;

namespace {

struct Simulator {
    Simulator()
        : model(PlantScenario::small(), 1, 46368.4)
        , registry(folder.filePath(QStringLiteral("plant-sim.sqlite")))
        , server(PlantServerOptions{}, model, registry)
        , programming(server, model)
    {
    }

    QTemporaryDir folder;
    PlantModel model;
    TerminalRegistry registry;
    PlantServer server;
    ProgrammingFeed programming;
    double now = 46368.4;
};

Simulator& simulator()
{
    static int argc = 1;
    static char name[] = "simulator_fuzz";
    static char* argv[] = {name, nullptr};
    static QCoreApplication app(argc, argv);
    static Simulator* instance = [] {
        auto* s = new Simulator();
        std::atexit([] { delete instance; });
        return s;
    }();
    return *instance;
}

void require(bool condition, const char* what)
{
    if (!condition) {
        std::fprintf(stderr, "simulator invariant broken: %s\n", what);
        std::abort();
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    Simulator& s = simulator();
    const QByteArray input = QByteArray::fromRawData(reinterpret_cast<const char*>(data), qsizetype(size));
    static const QByteArray separator("\x00\xFF", 2);
    qsizetype start = 0;
    while (start <= input.size()) {
        qsizetype end = input.indexOf(separator, start);
        if (end < 0)
            end = input.size();
        TProtMsg request;
        StrToProtMsg(request, QString::fromUtf8(input.constData() + start, end - start));
        for (const TProtMsg& out : s.server.handle(request)) {
            require(out.IDOrigem == s.server.instanceName(), "an answer not from the server's route");
            require(out.IDDestino == request.IDOrigem, "an answer to someone who did not ask");
        }
        start = end + separator.size();
    }
    // Plant time moves a minute per input; the pushes go only to subscribed terminals.
    s.now += 1.0 / 1440.0;
    const QStringList subscribers = s.programming.subscribers(s.now);
    for (const TProtMsg& push : s.programming.tick(s.now))
        require(subscribers.contains(push.IDDestino), "a push to a terminal that did not subscribe");
    return 0;
}
