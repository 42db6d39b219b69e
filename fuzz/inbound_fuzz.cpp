// The terminal's inbound handling without a network or widgets: each input is a sequence of
// publication payloads (separated by the two bytes 00 FF) handed to the controller's messaging
// client, so every message passes the client's receive path, the controller's preparation and the
// whole dispatch table. The first byte chooses which screen counts as current and whether the
// screens exist. The screens are recorders that keep only what bounds the run's memory.
#include "app/dm_principal.h"
#include "app/register_log.h"
#include "app/zoq_ini.h"
#include "fuzz/support/null_screens.h"

#include <QCoreApplication>
#include <QDir>
#include <QTemporaryDir>

#include <cstdint>
#include <cstdio>
#include <cstdlib>

using namespace panora;

namespace {

struct Terminal {
    Terminal()
    {
        QDir::setCurrent(folder.path());
        ControllerOptions options;
        options.statusWait = std::chrono::milliseconds(0);
        options.logLocation = folder.filePath(QStringLiteral("Log/Panora"));
        options.requestTermination = [] {};
        controller = std::make_unique<TDMPrincipal>(&window, std::move(options));
    }

    QTemporaryDir folder;
    fuzzing::NullMainWindow window;
    std::unique_ptr<TDMPrincipal> controller;
};

Terminal& terminal()
{
    static int argc = 1;
    static char name[] = "inbound_fuzz";
    static char* argv[] = {name, nullptr};
    static QCoreApplication app(argc, argv);
    static Terminal* instance = [] {
        auto* t = new Terminal();
        // The store's connection goes before the application, as in the terminal program.
        std::atexit([] {
            delete instance;
            TZOQIni::Close();
        });
        return t;
    }();
    return *instance;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    Terminal& t = terminal();
    if (size == 0)
        return 0;
    t.window.Escolher(data[0]);
    const QByteArray input = QByteArray::fromRawData(reinterpret_cast<const char*>(data + 1), qsizetype(size - 1));
    static const QByteArray separator("\x00\xFF", 2);
    qsizetype start = 0;
    while (start <= input.size()) {
        qsizetype end = input.indexOf(separator, start);
        if (end < 0)
            end = input.size();
        t.controller->ClientProtocol().ClientePublishReceived(QByteArray(input.constData() + start, end - start));
        start = end + separator.size();
    }
    if (t.controller->FatosRelevantes().Count() > t.controller->AlertasQtde()) {
        std::fprintf(stderr, "fact list over its cap\n");
        std::abort();
    }
    t.window.Limpar();
    return 0;
}
