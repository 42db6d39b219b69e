// TClientProtocol: the route table and the client's side of the router protocol.
#include "messaging/client_protocol.h"

#include "messaging/clock.h"
#include "messaging/dataset.h"
#include "messaging/error_text.h"
#include "messaging/transport.h"
#include "messaging/wire.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QThread>

#include <algorithm>

namespace panora {

namespace {

// Used both when ExisteRota finds a second matching route and when TratarPesqResult gets more than
// one row, in both cases only in point-to-point mode.
const QString kPontoAPontoErro = QStringLiteral(
    "O seu tipo de comunicação permite enviar mensagem apenas para um único destinatário, sua consulta retornou "
    "mais que um!");

} // namespace

// --- Route table -----------------------------------------------------------------------------

void TClientProtocol::AdicionarRota(const QString& pInfo)
{
    // Routes are keyed by the ID parsed out of pInfo, not by pInfo itself. A description whose ID
    // is already in the table is ignored without a log line.
    TProClienteDescricao d;
    StrToDescricao(d, pInfo);
    {
        // The duplicate check and the push happen under one lock, so two threads adding the same
        // ID cannot both insert it.
        std::lock_guard lock(m_rotasMutex);
        for (const TProClienteDescricao& r : FRotas)
            if (r.ID == d.ID)
                return;
        // A negative Routes limit is clamped to zero, which refuses every new route. For example,
        // Routes = -1 gives size < 0, which is false, so the route is logged as refused.
        if (FRotas.size() < size_t(std::max(0, m_options.Limits.Routes))) {
            FRotas.push_back(std::move(d));
            return;
        }
    }
    // This is reached only when the table is full. `d` was not moved on this path, so d.ID is
    // still readable here, and the log runs after the lock is released.
    Log(TLogType::ltWarning, QStringLiteral("[AdicionarRota] Tabela de rotas cheia (%1); rota %2 recusada")
                                 .arg(m_options.Limits.Routes)
                                 .arg(d.ID.left(40)));
}

// Returns the first position whose ID matches, or -1. The lock is released on return, so the table
// may change before the index is used; this is why RemoverRota checks the range again.
int TClientProtocol::IndexOfRota(const QString& id) const
{
    std::lock_guard lock(m_rotasMutex);
    for (size_t i = 0; i < FRotas.size(); ++i)
        if (FRotas[i].ID == id)
            return int(i);
    return -1;
}

// A route matches on either NomeInstancia or ID. Outside point-to-point mode the first match
// returns true. In point-to-point mode a second match throws instead of returning, so callers must
// handle EClientProtocolError.
bool TClientProtocol::ExisteRota(const QString& dest) const
{
    const bool pontoAPonto = TipoComunicacao() == TComunicationType::ctApenasPontoAPonto;
    std::lock_guard lock(m_rotasMutex);
    bool found = false;
    for (const TProClienteDescricao& r : FRotas) {
        if (r.NomeInstancia != dest && r.ID != dest)
            continue;
        if (!pontoAPonto)
            return true;
        if (found)
            throw EClientProtocolError(kPontoAPontoErro);
        found = true;
    }
    return found;
}

// Out-of-range indices are ignored, including the -1 that IndexOfRota returns for an unknown ID.
void TClientProtocol::RemoverRota(int index)
{
    std::lock_guard lock(m_rotasMutex);
    if (index >= 0 && size_t(index) < FRotas.size())
        FRotas.erase(FRotas.begin() + index);
}

// The table is walked from the newest entry backwards. With todas false only the most recently
// added match is returned; with todas true every match is returned, newest first.
std::vector<TClientProtocol::RotaDestino> TClientProtocol::RotasPara(const QString& dest, bool todas) const
{
    std::vector<RotaDestino> found;
    std::lock_guard lock(m_rotasMutex);
    for (auto r = FRotas.rbegin(); r != FRotas.rend(); ++r) {
        if (r->NomeInstancia != dest && r->ID != dest)
            continue;
        found.push_back({r->ID, r->RouterID});
        if (!todas)
            break;
    }
    return found;
}

// Returns a copy taken under the lock, so callers can iterate without holding m_rotasMutex.
std::vector<TProClienteDescricao> TClientProtocol::Rotas() const
{
    std::lock_guard lock(m_rotasMutex);
    return FRotas;
}

// Works on a snapshot from Rotas(). Each route becomes a block of CRLF-prefixed lines followed by
// one extra CRLF. DtUltimaMsg is converted from a day count into local date-time text.
QString TClientProtocol::RetornarRotas() const
{
    const QString nl = QStringLiteral("\r\n");
    QString text;
    for (const TProClienteDescricao& r : Rotas()) {
        const QDateTime dt = fromDayCount(r.DtUltimaMsg);
        text += nl + QStringLiteral("   Grupo: ") + r.Grupo;
        text += nl + QStringLiteral("   SubGrupo: ") + r.SubGrupo;
        text += nl + QStringLiteral("   Nome: ") + r.Nome;
        text += nl + QStringLiteral("   ID: ") + r.ID;
        text += nl + QStringLiteral("   Versao: ") + r.Versao;
        text += nl + QStringLiteral("   Descricao: ") + r.Descricao;
        text += nl + QStringLiteral("   Propriedades: ") + r.Propriedades;
        text += nl + QStringLiteral("   Dominio: ") + r.Dominio;
        text += nl + QStringLiteral("   Metodos: ") + r.Metodos;
        text += nl + QStringLiteral("   Eventos: ") + r.Eventos;
        text += nl + QStringLiteral("   RouterID: ") + r.RouterID;
        text += nl + QStringLiteral("   Disponibilidade: ") + QString::number(r.Disponibilidade);
        text += nl + QStringLiteral("   DtUltimaMsg: ") + dt.toString(QStringLiteral("dd/MM/yyyy hh:mm:ss"));
        text += nl;
    }
    return text;
}

// Only builds the message and does not send it. The origin is the given id rather than
// SessionID(), so a removal can be issued on behalf of any route.
TProtMsg TClientProtocol::MensagemRemoverRota(const QString& id, const QString& descricao)
{
    TProtMsg msg;
    InicializarProtMsg(msg);
    msg.IDOrigem = id;
    msg.IDDestino = wire::kRouter;
    msg.ConfirmacaoEntrega = false;
    msg.Tipo = wire::kTypeRouter;
    msg.Acao = wire::kActionDel;
    msg.Mensagem = descricao;
    return msg;
}

// --- Searches --------------------------------------------------------------------------------

void TClientProtocol::PesquisaRota(const QString& pNome)
{
    // A search by instance name uses the single-result action; the group/subgroup overload below
    // uses the list action.
    TProClienteDescricao d;
    InicializarDescricao(d);
    d.NomeInstancia = pNome;
    EnviarPesquisa(wire::kActionSearch, d);
}

void TClientProtocol::PesquisaRota(const QString& pGrupo, const QString& pSubGrupo)
{
    TProClienteDescricao d;
    InicializarDescricao(d);
    d.Grupo = pGrupo;
    d.SubGrupo = pSubGrupo;
    EnviarPesquisa(wire::kActionSearchList, d);
}

// A search goes to the router at once, on the caller's thread.
void TClientProtocol::EnviarPesquisa(const QString& acao, const TProClienteDescricao& criterio)
{
    TProtMsg msg;
    InicializarProtMsg(msg);
    msg.IDOrigem = SessionID();
    msg.IDDestino = wire::kRouter;
    msg.Tipo = wire::kTypeRouter;
    msg.Acao = acao;
    msg.Mensagem = DescricaoToStr(criterio);
    SendMessageProc(msg, false, QString());
}

// Connects a temporary second client with the same broker settings and a "CheckName" suffix, and
// asks the router for pNome. Its received messages are fed to ChecarNomeRecebido, which sets
// FEncontrado. The temporary client is destroyed when the unique_ptr goes out of scope on any
// return.
bool TClientProtocol::ExisteNomeInstancia(const QString& pNome)
{
    const auto& t = m_options.Timings;
    // Both members are set before the temporary client exists, because ChecarNomeRecebido compares
    // against FNomeInstanciaChecar.
    FNomeInstanciaChecar = pNome;
    FEncontrado = false;

    auto temp = std::make_unique<TClientProtocol>(m_options, this);
    temp->setGrupo(Grupo());
    temp->setSubGrupo(SubGrupo());
    temp->setNome(Nome() + QStringLiteral("CheckName"));
    temp->setNomeInstancia(NomeInstancia() + QStringLiteral("CheckName"));
    // The router answers searches within the asker's domain only.
    temp->setDominio(Dominio());
    temp->setListaConexao(ListaConexao());
    temp->setBrokerPort(BrokerPort());
    temp->setBrokerTls(BrokerTls());
    temp->OnReciveMsg = [this](const TProtMsg& msg) { ChecarNomeRecebido(msg); };
    // Connected once its own status handler has subscribed, so that the answer can reach it.
    auto pronto = std::make_shared<std::atomic<bool>>(false);
    temp->OnStatusChanged = [pronto](TTMSMQTTConnectionStatus s) {
        if (s == MqttConnection::csConnected)
            *pronto = true;
    };
    temp->Connect();

    // If the connection is not up within InstanceCheckConnectLimit the result is false, even
    // though the name may exist. The event queue is pumped between sleeps so the connection can
    // progress while this call blocks.
    const QDeadlineTimer deadline(t.InstanceCheckConnectLimit);
    while (!*pronto) {
        if (deadline.hasExpired())
            return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, int(t.InstanceCheckPoll.count()));
        QThread::msleep(qulonglong(t.InstanceCheckPoll.count()));
    }

    temp->PesquisaRota(pNome);
    // Reset again after connecting, so add messages that arrived during the connection are not
    // counted as answers.
    FEncontrado = false;
    // The total wait after the search is about rounds × poll. For example, 10 rounds of 100 ms
    // give roughly one second before false is returned.
    for (int round = 0; round < t.InstanceCheckRounds; ++round) {
        QCoreApplication::processEvents();
        if (FEncontrado)
            return true;
        QThread::msleep(qulonglong(t.InstanceCheckPoll.count()));
    }
    return false;
}

void TClientProtocol::ChecarNomeRecebido(const TProtMsg& pMsg)
{
    // Only router add messages carry descriptions that count. A match needs the description's
    // NomeInstancia to equal the name being checked.
    if (pMsg.Acao != wire::kActionAdd)
        return;
    TProClienteDescricao d;
    StrToDescricao(d, pMsg.Mensagem);
    if (d.NomeInstancia == FNomeInstanciaChecar)
        FEncontrado = true;
}

// --- Router messages (main thread) -----------------------------------------------------------

void TClientProtocol::ResponderPing(const TProtMsg& ping)
{
    // The ping is copied, origin and destination are swapped, and this client's own description is
    // sent as the body.
    TProtMsg answer = ping;
    answer.IDDestino = answer.IDOrigem;
    answer.IDOrigem = SessionID();
    answer.Acao = wire::kActionPingResult;
    answer.Mensagem = DescricaoToStr(GetInformacoesCliente());
    // The marker of the ping has no meaning for the answer (and must never select file mode).
    answer.Controle.clear();
    SendReply(answer);
}

// The message body is a serialized dataset whose first column holds one description per row. Only
// rows with Disponibilidade > 0 become routes.
void TClientProtocol::TratarPesqResult(const TProtMsg& msg)
{
    try {
        Dataset rows;
        TZOQFDTransport::ConvertFromString(rows, msg.Mensagem);
        // In point-to-point mode, a result with more than one row is rejected as a whole, so no
        // row from it is added.
        if (TipoComunicacao() == TComunicationType::ctApenasPontoAPonto && rows.recordCount() > 1) {
            Log(TLogType::ltError, QStringLiteral("[TClientProtocol.ClientePublishReceived] ") + kPontoAPontoErro);
            return;
        }
        for (int row = 0; row < rows.recordCount(); ++row) {
            const QString text = rows.cell(row, 0).asString();
            TProClienteDescricao d;
            StrToDescricao(d, text);
            if (d.Disponibilidade > 0)
                AdicionarRota(text);
        }
    } catch (const std::exception& e) {
        Log(TLogType::ltError, QStringLiteral("[TClientProtocol.ClientePublishReceived] ") + errorText(e));
    }
}

// Credential and ping are handled and return early, so they are never delivered to the owner.
// Every other router action falls through to the route updates and is then delivered.
void TClientProtocol::TratarMensagemRouter(const TProtMsg& msg)
{
    const QString& acao = msg.Acao;
    // Receiving credentials empties the route table before registering again.
    if (acao == wire::kActionCredential) {
        {
            std::lock_guard lock(m_rotasMutex);
            FRotas.clear();
        }
        // The own registration is never dropped, however far behind the send tasks are.
        EnviarRegistro();
        return;
    }
    if (acao == wire::kActionPing) {
        ResponderPing(msg);
        return;
    }
    if (acao == wire::kActionPingResult) {
        FPingResponseTime = nowAsDayCount();
        Log(TLogType::ltStatus, QStringLiteral("PING - Response"));
    }
    if (acao == wire::kActionSearchResult)
        TratarPesqResult(msg);

    // The lookup is by the sender's ID. An add is applied only for an unknown sender, and
    // AdicionarRota checks the description's own ID again.
    const int i = IndexOfRota(msg.IDOrigem);
    if (acao == wire::kActionAdd && i == -1)
        AdicionarRota(msg.Mensagem);
    if (acao == wire::kActionDel && i != -1)
        RemoverRota(i);
    // A permanent deletion naming this instance is always warned about. When its ID is this
    // session, auto-reconnect and both timers are stopped before Disconnect so the session stays
    // down.
    if (acao == wire::kActionDel && msg.Parametro1 == wire::kPermanent) {
        TProClienteDescricao d;
        StrToDescricao(d, msg.Mensagem);
        if (d.NomeInstancia == NomeInstancia()) {
            Log(TLogType::ltWarning, QStringLiteral("Você ocasionou a derrubada de uma rota com o mesmo nome instância, "
                                                    "verifique se está tudo funcionando normalmente!"));
            if (d.ID == SessionID()) {
                setAutoReconnect(false);
                FTimerPing->PauseThread();
                FTimerConnect->PauseThread();
                Disconnect();
                Log(TLogType::ltError, QStringLiteral("Outra aplicação se conectou com o mesmo nome instância e esta "
                                                      "possui a configuração para nome de instância único!"));
            }
        }
    }
    // Every router message that reaches this point, including search results and route changes, is
    // passed to the owner after AgendarReenvio.
    AgendarReenvio();
    ExternarMensagem(msg);
}

} // namespace panora
