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
    std::unique_ptr<TFormPrincipal> janela;
    std::unique_ptr<TDMPrincipal> controlador;

    // Creates the window (shown full screen, or at `size` on the offscreen platform), connects to
    // 127.0.0.1:`port` and opens the programming screen.
    PlantDisplay(int port, QSize size)
    {
        janela = std::make_unique<TFormPrincipal>();
        janela->SetMessageSink([](const QString&) {});
        ControllerOptions o;
        o.messaging.BrokerPort = port;
        o.messaging.CloudEntries.clear();
        o.messaging.CloudEntriesAlternate.clear();
        controlador = std::make_unique<TDMPrincipal>(janela.get(), o);
        controlador->Configuracao().Mensageria().SetIP(QStringLiteral("127.0.0.1"));
        janela->SetController(controlador.get());
        RegistrarProgramacaoFabrica(*janela, *controlador);
        if (QGuiApplication::platformName() == u"offscreen") {
            janela->resize(size);
            janela->show();
        } else {
            janela->showFullScreen();
        }
        QTimer::singleShot(0, janela.get(), [this] { janela->IrParaProgramacaoFabrica(); });
    }

    ~PlantDisplay()
    {
        controlador.reset();
        janela.reset();
        TZOQIni::Close();
    }

    TFormProgramacaoFabrica* Tela()
    {
        return dynamic_cast<TFormProgramacaoFabrica*>(janela->ProgrammingScreen());
    }
};

} // namespace panora::bench
