/*
 * Implements the shell controller with a local database and configuration but no messaging
 * connection, so connecting only logs.
 */
#include "ui/shell/standalone_shell_controller.h"

#include "app/register_log.h"
#include "messaging/clock.h"

#include <cstdlib>

namespace panora {

// Starting a minute back makes MinutosInativos report 1 at once.
StandaloneShellController::StandaloneShellController()
    : FDataUltimaComunicacao(Clock::now().addSecs(-60))
{
}

void StandaloneShellController::Abrir()
{
    FConLocal.Open();
    FConfiguracao.CarregarConfiguracao();
}

void StandaloneShellController::MensageriaConectar()
{
    TRegisterLog::i().Log(QStringLiteral("Mensageria não disponível nesta versão: sem conexão com ") +
                          FConfiguracao.Mensageria().IP());
}

void StandaloneShellController::MensageriaDesconectar() {}

int StandaloneShellController::MinutosInativos() const
{
    // llabs keeps the result non-negative if the clock moves back; 119 seconds gives 1 minute.
    return static_cast<int>(std::llabs(FDataUltimaComunicacao.secsTo(Clock::now())) / 60);
}

} // namespace panora
