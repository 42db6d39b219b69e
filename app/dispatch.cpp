// The dispatch table and the controller's inbound handlers.
#include "app/dispatch.h"

#include "app/dm_principal.h"
#include "app/version.h"
#include "app/zoq_ini.h"
#include "messaging/clock.h"
#include "messaging/transport.h"
#include "messaging/wire.h"

#include <QLoggingCategory>

#include <array>

namespace panora {

namespace {

// Off unless enabled (QT_LOGGING_RULES="panora.health.debug=true"): anyone on the broker can send
// queries, so they must not fill the log file.
Q_LOGGING_CATEGORY(lcHealth, "panora.health", QtInfoMsg)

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

// "panora": the registration result and the rotation commands (app/rotation.cpp).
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
        return;
    }
    TratarComLog("MensagemPanora", pMsg, [&] { MensagemPaginacao(pMsg); });
}

// "suporte" / "versao": answered at once, synchronously, to whoever asked. "suporte" / "saude"
// is our own health query (AnswerHealthQuery).
void TDMPrincipal::MensagemSuporte(const TProtMsg& pMsg)
{
    if (pMsg.Tipo == wire::kTypeSupport && pMsg.Acao == wire::kActionHealth) {
        AnswerHealthQuery(pMsg);
        return;
    }
    if (pMsg.Tipo != u"suporte" || pMsg.Acao != u"versao")
        return;
    AnswerSupportQuery(pMsg, QString::fromLatin1(VERSAO_TERMINAL));
}

// The answer to a "suporte" query, synchronously to whoever asked: the query's ID and parameters,
// its action + ".result", and `pConteudo`.
void TDMPrincipal::AnswerSupportQuery(const TProtMsg& pMsg, const QString& pConteudo)
{
    TProtMsg resposta;
    InicializarProtMsg(resposta);
    resposta.ID = pMsg.ID;
    resposta.IDDestino = pMsg.IDOrigem;
    resposta.Tipo = pMsg.Tipo;
    resposta.Acao = pMsg.Acao + wire::kResultSuffix;
    resposta.Parametro1 = pMsg.Parametro1;
    resposta.Parametro2 = pMsg.Parametro2;
    resposta.Parametro3 = pMsg.Parametro3;
    resposta.Mensagem = pConteudo;
    NotifySent(resposta);
    FClientProtocol->ReplyMessage(resposta.ID, resposta.IDDestino, resposta.Tipo, resposta.Acao, resposta.Parametro1,
                                  resposta.Parametro2, resposta.Parametro3, resposta.Mensagem);
}

HealthReport TDMPrincipal::Health() const
{
    HealthReport report;
    report.version = QString::fromLatin1(VERSAO_TERMINAL);
    FHealth.fill(report, Clock::currentMSecsSinceEpoch(), IsConnected());
    report.screen = screenName(TelaAtual());
    report.rotation = FTimerPaginacao->isActive() ? QStringLiteral("running") : QStringLiteral("stopped");
    report.residentBytes = residentMemoryBytes();
    return report;
}

void TDMPrincipal::NoteArrival(DataKind pKind)
{
    FHealth.dataArrived(pKind, Clock::currentMSecsSinceEpoch());
}

void TDMPrincipal::AnswerHealthQuery(const TProtMsg& pMsg)
{
    // The asker states its domain as the terminal's own requests do. The router only finds routes
    // within a domain, so this is the terminal's side of the same rule.
    const QString dominio = FClientProtocol->Dominio();
    if (dominio.isEmpty() || pMsg.Parametro5 != dominio) {
        qCDebug(lcHealth, "saude: consulta de %s do domínio \"%s\" ignorada (domínio próprio \"%s\")",
                qUtf8Printable(pMsg.IDOrigem.left(80)), qUtf8Printable(pMsg.Parametro5.left(80)),
                qUtf8Printable(dominio));
        return;
    }
    Dataset table = healthReportTable(Health());
    AnswerSupportQuery(pMsg, TZOQFDTransport::ConvertToString(table));
}

} // namespace panora
