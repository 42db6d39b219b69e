// The dispatch table and the controller's inbound handlers.
#include "app/dispatch.h"

#include "app/dm_principal.h"
#include "app/version.h"
#include "app/zoq_ini.h"

#include <array>

namespace panora {

namespace {

const std::array<MessageHandler, 8> kTable{{
    {"MensagemApontamentoMaquina", &TDMPrincipal::MensagemApontamentoMaquina},
    {"MensagemPanora", &TDMPrincipal::MensagemPanora},
    {"MensagemFatosRelevantes", &TDMPrincipal::MensagemFatosRelevantes},
    {"MensagemIndicadores", &TDMPrincipal::MensagemIndicadores},
    {"MensagemMaquinas", &TDMPrincipal::MensagemMaquinas},
    {"MensagemPlantaFabrica", &TDMPrincipal::MensagemPlantaFabrica},
    {"MensagemFotoFuncionario", &TDMPrincipal::MensagemFotoFuncionario},
    {"MensagemSuporte", &TDMPrincipal::MensagemSuporte},
}};

} // namespace

std::span<const MessageHandler> dispatchTable()
{
    return kTable;
}

void TDMPrincipal::Dispatch(const TProtMsg& pMsg)
{
    for (const MessageHandler& handler : kTable) {
        if (FDispatchObserver)
            FDispatchObserver(handler, pMsg);
        (this->*handler.handle)(pMsg);
    }
}

// "panora": the registration result. The rotation commands ("telas.result", "paginacao.*",
// "irpara.layout0N") arrive with the screen rotation.
void TDMPrincipal::MensagemPanora(const TProtMsg& pMsg)
{
    if (pMsg.Tipo != u"panora")
        return;
    if (pMsg.Acao == u"registrar.result") {
        bool ok = false;
        const int id = pMsg.Mensagem.toInt(&ok, 10);
        if (!ok)
            return;
        FConfiguracao->SetID(id);
        TZOQIni::SetValue(QLatin1String(kConfigSection), QStringLiteral("VERSAOINI"), QStringLiteral("2.0"));
        FConfiguracao->SalvarConfiguracao();
    }
}

// "indicadores": "tkpi.atualizar" and "grafico.result" for the OEE overview. Not handled yet:
// arrives with the OEE overview.
void TDMPrincipal::MensagemIndicadores(const TProtMsg& pMsg)
{
    Q_UNUSED(pMsg);
}

// "plantafabrica" / "planta.result": sectors and machine positions. Not handled yet: arrives
// with the floor plan.
void TDMPrincipal::MensagemPlantaFabrica(const TProtMsg& pMsg)
{
    Q_UNUSED(pMsg);
}

// "suporte" / "versao": answered at once, synchronously, to whoever asked.
void TDMPrincipal::MensagemSuporte(const TProtMsg& pMsg)
{
    if (pMsg.Tipo != u"suporte" || pMsg.Acao != u"versao")
        return;
    TProtMsg resposta;
    InicializarProtMsg(resposta);
    resposta.ID = pMsg.ID;
    resposta.IDDestino = pMsg.IDOrigem;
    resposta.Tipo = pMsg.Tipo;
    resposta.Acao = pMsg.Acao + QStringLiteral(".result");
    resposta.Parametro1 = pMsg.Parametro1;
    resposta.Parametro2 = pMsg.Parametro2;
    resposta.Parametro3 = pMsg.Parametro3;
    resposta.Mensagem = QString::fromLatin1(VERSAO_TERMINAL);
    NotifySent(resposta);
    FClientProtocol->ReplyMessage(resposta.ID, resposta.IDDestino, resposta.Tipo, resposta.Acao, resposta.Parametro1,
                                  resposta.Parametro2, resposta.Parametro3, resposta.Mensagem);
}

} // namespace panora
