// Router core: one publication per input, into a router whose table persists across inputs.
// Input: the sender's client ID, a newline, then the payload.
#include "services/router/router_core.h"

#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static panora::RouterCore* router = [] {
        panora::RouterSettings settings;
        settings.maxRoutes = 2000; // keep the table small so the fuzzer's memory stays flat
        settings.maxStoredBytes = 4 << 20;
        auto* core = new panora::RouterCore(settings);
        core->start();
        return core;
    }();

    const QByteArray bytes(reinterpret_cast<const char*>(data), static_cast<qsizetype>(size));
    const qsizetype newline = bytes.indexOf('\n');
    const QString sender = newline < 0 ? QStringLiteral("FUZZ") : QString::fromUtf8(bytes.left(newline));
    const QByteArray payload = newline < 0 ? bytes : bytes.mid(newline + 1);

    const auto out = router->handlePublication(QStringLiteral("/MSG/") + sender + QStringLiteral("/ROUTER"), payload);
    for (const auto& publication : out)
        if (!publication.topic.startsWith(QLatin1String("/")))
            __builtin_trap(); // every publication goes to a topic of the network
    router->tick();
    return 0;
}
