#pragma once
// The inbound dispatch: every application message the controller receives is offered to one
// handler per area, always to all of them and always in the order of this table. Each handler
// looks at Tipo and Acao itself; a message may be acted on by more than one. An error in a
// handler ends the message's handling: the handlers after it are not called.
#include "messaging/prot_msg.h"

#include <span>

namespace panora {

class TDMPrincipal;

struct MessageHandler {
    const char* name;
    void (TDMPrincipal::*handle)(const TProtMsg& pMsg);
};

// MensagemApontamentoMaquina, MensagemPanora, MensagemFatosRelevantes, MensagemIndicadores,
// MensagemMaquinas, MensagemPlantaFabrica, MensagemFotoFuncionario, MensagemSuporte.
std::span<const MessageHandler> dispatchTable();

} // namespace panora
