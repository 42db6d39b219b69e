#pragma once
// A plant display for measurements: the terminal's main window, controller and programming screen
// on a given broker, the programming screen opened at once.
#include "app/dm_principal.h"
#include "app/zoq_ini.h"
#include "ui/production/form_programacao_fabrica.h"
#include "ui/shell/form_principal.h"

#include <QGuiApplication>
#include <QTimer>
#include <memory>

namespace panora::bench {

struct PlantDisplay {
    std::unique_ptr<TFormPrincipal> mainWindow;
    std::unique_ptr<TDMPrincipal> controller;

    // Creates the window (shown full screen, or at `size` on the offscreen platform), connects to
    // 127.0.0.1:`port` and opens the programming screen.
    PlantDisplay(int port, QSize size)
    {
        mainWindow = std::make_unique<TFormPrincipal>();
        mainWindow->SetMessageSink([](const QString&) {});
        ControllerOptions o;
        o.brokerPort = port;
        o.messaging.CloudEntries.clear();
        o.messaging.CloudEntriesAlternate.clear();
        controller = std::make_unique<TDMPrincipal>(mainWindow.get(), o);
        controller->Configuracao().Mensageria().SetIP(QStringLiteral("127.0.0.1"));
        mainWindow->SetController(controller.get());
        RegistrarProgramacaoFabrica(*mainWindow, *controller);
        if (QGuiApplication::platformName() == u"offscreen") {
            mainWindow->resize(size);
            mainWindow->show();
        } else {
            mainWindow->showFullScreen();
        }
        QTimer::singleShot(0, mainWindow.get(), [this] { mainWindow->IrParaProgramacaoFabrica(); });
    }

    ~PlantDisplay()
    {
        controller.reset();
        mainWindow.reset();
        TZOQIni::Close();
    }

    TFormProgramacaoFabrica* Tela()
    {
        return dynamic_cast<TFormProgramacaoFabrica*>(mainWindow->ProgrammingScreen());
    }
};

} // namespace panora::bench
