#pragma once
// A stand-in controller for running the shell before the real controller exists: it keeps the
// configuration in the local store of the working folder and has no messaging connection.
#include "app/config_panora.h"
#include "app/screen_interfaces.h"
#include "app/zoq_ini.h"

#include <QDateTime>

namespace panora {

class StandaloneShellController : public IShellController {
public:
    StandaloneShellController();

    // Opens the local database in the working folder and loads the configuration.
    // Throws LocalStoreError when the database cannot be opened.
    void Abrir();

    TConfigPanora& Configuracao() override { return FConfiguracao; }
    // Logs that this build has no messaging connection.
    void MensageriaConectar() override;
    void MensageriaDesconectar() override;
    bool IsConnected() const override { return false; }
    // Whole minutes since the start minus one minute: nothing ever arrives here.
    int MinutosInativos() const override;

private:
    TLocalDatabase FConLocal;
    TConfigPanora FConfiguracao;
    QDateTime FDataUltimaComunicacao;
};

} // namespace panora
