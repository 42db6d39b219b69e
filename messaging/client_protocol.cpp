// TClientProtocol: creation and destruction, properties, connection lifecycle and liveness.
#include "messaging/client_protocol.h"

#include "messaging/clock.h"
#include "messaging/error_text.h"
#include "messaging/messaging_settings.h"
#include "messaging/wire.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QThread>

#include <algorithm>
#include <limits>

namespace panora {

namespace {

// Deletes an MQTT connection on the thread it belongs to.
void deleteConnection(MqttConnection* connection)
{
    // A null pointer is accepted and nothing happens.
    if (!connection)
        return;
    // Deleted at once only on the connection's own thread. When the last holder lets go elsewhere,
    // for example a send task, deleteLater hands the destruction to that thread's event loop.
    if (QThread::currentThread() == connection->thread())
        delete connection;
    else
        connection->deleteLater();
}

} // namespace

// Only the two cloud lists come from MessagingSettings. Timings, limits, port and TLS keep their
// member defaults.
TClientProtocolOptions TClientProtocolOptions::defaults()
{
    TClientProtocolOptions options;
    const MessagingSettings settings = MessagingSettings::defaults();
    options.CloudEntries = settings.cloudEntries;
    options.CloudEntriesAlternate = settings.cloudEntriesAlternate;
    return options;
}

TClientProtocol::TClientProtocol(QObject* parent)
    : TClientProtocol(TClientProtocolOptions::defaults(), parent)
{
}

TClientProtocol::TClientProtocol(const TClientProtocolOptions& options, QObject* parent)
    : QObject(parent)
    , m_options(options)
    , m_brokerPort(options.BrokerPort)
    , m_brokerTls(options.BrokerTls)
    , m_sendQueue(std::numeric_limits<std::size_t>::max())
    , m_transfers(options.Limits.PoolThreads)
    , m_listenerDelivery(std::size_t(std::max(1, options.Limits.ListenerBacklog)))
{
    FAutoReconnect = true;
    // Needs m_brokerPort and m_brokerTls, set just above in the initializer list. It also draws
    // the first client ID through NovoClientID.
    CriarMQTTClient();
    LimparRotasEPendentes();
    // Both stamps are equal, so PingStrategy sees no unanswered ping until it has sent one.
    FPingRequestTime = FPingResponseTime = nowAsDayCount();
    FUltimoCodigoGUID.clear();
    FDtUltimoEnvio = 0.0;
    FConexaoExterna = true;
    // FTimerConnect runs TryConnect, and FTimerPing runs PingStrategy, at their configured
    // periods. StatusChanged and PingStrategy restart the connect timer, and csConnected restarts
    // the ping timer.
    FTimerConnect = std::make_unique<TTimerThread>(
        true, int(m_options.Timings.ConnectTimer.count()), [this](TTimerThread*) { TryConnect(); }, false);
    FTimerPing = std::make_unique<TTimerThread>(
        true, int(m_options.Timings.PingTimer.count()), [this](TTimerThread*) { PingStrategy(); }, false);
    {
        std::lock_guard lock(m_listasMutex);
        FListaConexao.clear();
        FListaConexaoExterna = m_options.CloudEntries;
    }
    // Goes through the setter, which only sends a registration while Connected().
    setDisponibilidade(50);
    setTipoComunicacao(TComunicationType::ctApenasPontoAPonto);
    setConhecerRotaAoReceberMensagem(false);
    setNomeDeInstanciaUnica(true);
    FNumeroConexao = 0;
}

TClientProtocol::~TClientProtocol()
{
    // Set first, so a timer callback, Submit or StatusChanged running during teardown does
    // nothing.
    FStopping = true;
    // The timers go before the queues, so neither TryConnect nor PingStrategy can post new work
    // after the queues close.
    FTimerConnect.reset();
    FTimerPing.reset();
    // Nothing new is started; what has not started is dropped (it would publish nothing once
    // FStopping is set) and a transfer sees FStopping in its waits and ends.
    m_sendQueue.close();
    m_transfers.close();
    {
        std::lock_guard lock(m_listenersMutex);
        // Cleared under its lock, so no delivery can iterate the vector while it is freed.
        FListeners.reset();
    }
    {
        std::lock_guard lock(m_transfMutex);
        FArquivosEmTransf.clear();
    }
    // Released last. A send task still holding a pointer obtained from mqtt() keeps the connection
    // alive until it lets go, and then deleteConnection runs.
    LiberarMQTTClient();
}

// --- Properties ------------------------------------------------------------------------------

#define PANORA_TEXT_PROPERTY(Name)                                                                 \
    QString TClientProtocol::Name() const                                                          \
    {                                                                                              \
        return readProps<QString>([](const PropsState& p) { return p.Name; });                   \
    }                                                                                              \
    void TClientProtocol::set##Name(const QString& value)                                          \
    {                                                                                              \
        writeProps([&](PropsState& p) { p.Name = value; });                                      \
    }

// Each expansion defines a getter that copies the field out under m_propsMutex, and a setter that
// writes it under the same lock.
PANORA_TEXT_PROPERTY(Grupo)
PANORA_TEXT_PROPERTY(SubGrupo)
PANORA_TEXT_PROPERTY(Nome)
PANORA_TEXT_PROPERTY(NomeInstancia)
PANORA_TEXT_PROPERTY(Versao)
PANORA_TEXT_PROPERTY(Descricao)
PANORA_TEXT_PROPERTY(Propriedades)
PANORA_TEXT_PROPERTY(Dominio)
PANORA_TEXT_PROPERTY(Metodos)
PANORA_TEXT_PROPERTY(Eventos)

#undef PANORA_TEXT_PROPERTY

int TClientProtocol::Disponibilidade() const
{
    return readProps<int>([](const PropsState& p) { return p.Disponibilidade; });
}

void TClientProtocol::setDisponibilidade(int value)
{
    // EnviarRegistro sends the whole descriptor from GetInformacoesCliente, so the router receives
    // the new value together with every other property.
    writeProps([&](PropsState& p) { p.Disponibilidade = value; });
    // The registration is dropped while not connected; skip the task that would find that out.
    if (Connected())
        EnviarRegistro();
}

TComunicationType TClientProtocol::TipoComunicacao() const
{
    return readProps<TComunicationType>([](const PropsState& p) { return p.TipoComunicacao; });
}

void TClientProtocol::setTipoComunicacao(TComunicationType value)
{
    writeProps([&](PropsState& p) { p.TipoComunicacao = value; });
}

bool TClientProtocol::ConhecerRotaAoReceberMensagem() const
{
    return readProps<bool>([](const PropsState& p) { return p.ConhecerRotaAoReceberMensagem; });
}

void TClientProtocol::setConhecerRotaAoReceberMensagem(bool value)
{
    writeProps([&](PropsState& p) { p.ConhecerRotaAoReceberMensagem = value; });
}

bool TClientProtocol::NomeDeInstanciaUnica() const
{
    return readProps<bool>([](const PropsState& p) { return p.NomeDeInstanciaUnica; });
}

void TClientProtocol::setNomeDeInstanciaUnica(bool value)
{
    writeProps([&](PropsState& p) { p.NomeDeInstanciaUnica = value; });
}

// Returns a copy taken under the lock, so Connect and TryConnect can walk it without holding
// m_listasMutex.
QStringList TClientProtocol::ListaConexao() const
{
    std::lock_guard lock(m_listasMutex);
    return FListaConexao;
}

void TClientProtocol::setListaConexao(const QStringList& value)
{
    std::lock_guard lock(m_listasMutex);
    FListaConexao = value;
}

QStringList TClientProtocol::ListaConexaoExterna() const
{
    std::lock_guard lock(m_listasMutex);
    return FListaConexaoExterna;
}

bool TClientProtocol::AutoReconnect() const
{
    // Atomic, so no lock is needed. StatusChanged and PingStrategy read it on every decision to
    // reconnect.
    return FAutoReconnect;
}

void TClientProtocol::setAutoReconnect(bool value)
{
    FAutoReconnect = value;
}

bool TClientProtocol::ConexaoExterna() const
{
    return FConexaoExterna;
}

void TClientProtocol::setConexaoExterna(bool value)
{
    // Ignored when the value is unchanged or while connected. With false, the cloud list stays
    // empty, so Connect and TryConnect fall back to ListaConexao alone. Switching back to true
    // installs CloudEntriesAlternate, not CloudEntries.
    if (value == FConexaoExterna || Connected())
        return;
    FConexaoExterna = value;
    std::lock_guard lock(m_listasMutex);
    FListaConexaoExterna.clear();
    if (value)
        FListaConexaoExterna = m_options.CloudEntriesAlternate;
}

QString TClientProtocol::BrokerHostNameConnected() const
{
    const auto c = mqtt();
    // Empty unless the current connection reports itself connected.
    return c && c->isConnected() ? c->host() : QString();
}

int TClientProtocol::BrokerPort() const
{
    return m_brokerPort;
}

void TClientProtocol::setBrokerPort(int port)
{
    // Values outside 1..65535 throw. An accepted port reaches the connection in the next
    // CriarMQTTClient or ConectarBroker.
    if (port < 1 || port > 65535)
        throw EClientProtocolError(QStringLiteral("Porta do broker inválida: %1").arg(port));
    m_brokerPort = port;
}

MqttConnection::TlsSettings TClientProtocol::BrokerTls() const
{
    // Shares m_listasMutex with the connection lists.
    std::lock_guard lock(m_listasMutex);
    return m_brokerTls;
}

void TClientProtocol::setBrokerTls(const MqttConnection::TlsSettings& tls)
{
    std::lock_guard lock(m_listasMutex);
    m_brokerTls = tls;
}

QString TClientProtocol::LastTlsError() const
{
    const auto c = mqtt();
    return c ? c->lastTlsError() : QString();
}

// --- Helpers ---------------------------------------------------------------------------------

void TClientProtocol::Log(TLogType type, const QString& message) const
{
    // The handler is copied under TClientEvent's lock, so a concurrent reassignment cannot destroy
    // it mid-call. With no handler assigned, no timestamp is formatted.
    const auto handler = OnLog.handler();
    if (!handler)
        return;
    (*handler)(type, Clock::now().toString(QStringLiteral("dd/MM/yyyy hh:mm:ss.zzz")) + QLatin1Char(' ') + message);
}

void TClientProtocol::Submit(std::function<void()> task, bool transfer)
{
    if (FStopping)
        return;
    // Counted before posting, so PodeResponder already sees this task as waiting. The count covers
    // both the send queue and the transfer threads.
    ++m_tarefasNaFila;
    auto run = [this, task = std::move(task)] {
        // Decremented when the task starts, not when it ends, so m_tarefasNaFila counts tasks not
        // yet started.
        --m_tarefasNaFila;
        try {
            task();
        } catch (const std::exception& e) {
            // A throw from the task, and even one from the OnLog handler while reporting it, is
            // swallowed so it never escapes the worker thread.
            try {
                Log(TLogType::ltError, QStringLiteral("[Task] Erro: ") + errorText(e));
            } catch (...) {
            }
        } catch (...) {
        }
    };
    const bool posted = transfer ? m_transfers.post(std::move(run)) : m_sendQueue.post(std::move(run));
    // A refused post, for example once the destructor has closed the queues, gives back the count
    // taken above.
    if (!posted)
        --m_tarefasNaFila;
}

int TClientProtocol::QueuedTaskCount() const
{
    return m_tarefasNaFila;
}

bool TClientProtocol::PodeResponder()
{
    // With QueuedReplies at 10000, 9999 waiting tasks still allow an answer, while 10000 drop it
    // and log the count.
    if (m_tarefasNaFila < m_options.Limits.QueuedReplies)
        return true;
    Log(TLogType::ltWarning, QStringLiteral("[TClientProtocol.ClientePublishReceived] %1 envios na fila; resposta "
                                            "descartada")
                                 .arg(int(m_tarefasNaFila)));
    return false;
}

void TClientProtocol::SendReply(const TProtMsg& msg)
{
    // Used for answers to peers. EnviarRegistro calls SendMessage directly, so the client's own
    // registration is never dropped here.
    if (PodeResponder())
        SendMessage(msg);
}

bool TClientProtocol::WaitForSendTasks(int timeoutMs)
{
    // A send task may start a transfer and a transfer may send: idle once both are, at one look.
    const QDeadlineTimer deadline(timeoutMs);
    for (;;) {
        // Each wait gets whatever is left of the one deadline, clamped at zero.
        const auto left = [&] { return std::chrono::milliseconds(std::max<qint64>(0, deadline.remainingTime())); };
        if (!m_sendQueue.waitIdle(left()) || !m_transfers.waitIdle(left()))
            return false;
        // Only the send queue is checked after both waits. A transfer that posted a send during
        // the second wait sends the loop around again.
        if (m_sendQueue.waiting() == 0)
            return true;
    }
}

bool TClientProtocol::WaitForOutgoing(int timeoutMs)
{
    const QDeadlineTimer deadline(timeoutMs);
    // One deadline covers both phases, so the connection only gets the time left after the tasks
    // drain.
    if (!WaitForSendTasks(timeoutMs))
        return false;
    const auto c = mqtt();
    // No connection counts as nothing outgoing.
    return !c || c->waitForOutgoing(std::chrono::milliseconds(std::max<qint64>(0, deadline.remainingTime())));
}

std::shared_ptr<MqttConnection> TClientProtocol::mqtt() const
{
    std::lock_guard lock(m_mqttMutex);
    // A copy of the shared pointer is taken under the lock. The caller keeps the connection alive
    // even if LiberarMQTTClient swaps it out meanwhile.
    return fTTMSMQTTClient;
}

QString TClientProtocol::NovoClientID()
{
    // Main thread only. Each call derives a new ID from the last one handed out and remembers it.
    FUltimoCodigoGUID = nextIdAfter(FUltimoCodigoGUID);
    return FUltimoCodigoGUID;
}

void TClientProtocol::CriarMQTTClient()
{
    // The deleter routes destruction through deleteConnection, whichever thread drops the last
    // reference.
    std::shared_ptr<MqttConnection> connection(new MqttConnection, &deleteConnection);
    connection->setPort(m_brokerPort);
    connection->setTls(BrokerTls());
    const QString id = NovoClientID();
    connection->setClientId(id);
    Log(TLogType::ltWarning, QStringLiteral("[CriarMQTTClient] novo ID: ") + id);
    // Connected with this as context, so the lambdas stop once this object is destroyed, and
    // emissions from the connection's network thread arrive queued on this object's thread. The
    // topic argument is dropped.
    connect(connection.get(), &MqttConnection::messageReceived, this,
            [this](const QString&, const QByteArray& payload) { ClientePublishReceived(payload); });
    connect(connection.get(), &MqttConnection::statusChanged, this,
            [this](TTMSMQTTConnectionStatus status) { StatusChanged(status); });
    std::lock_guard lock(m_mqttMutex);
    // Published under the lock only after being fully configured, so mqtt() never hands out a
    // half-set connection.
    fTTMSMQTTClient = std::move(connection);
}

void TClientProtocol::LiberarMQTTClient()
{
    std::shared_ptr<MqttConnection> old;
    {
        std::lock_guard lock(m_mqttMutex);
        // Swapped out under the lock. The signals are cut outside it, so no call into the
        // connection runs while m_mqttMutex is held.
        old = std::move(fTTMSMQTTClient);
    }
    if (!old)
        return;
    // Its destruction writes what it still holds, then closes without DISCONNECT; a send task may
    // still hold it for a moment.
    QObject::disconnect(old.get(), nullptr, this, nullptr);
}

TClientProtocol::Entrada TClientProtocol::LerEntrada(const QString& entrada)
{
    // An entry reads host:user:password, and missing pieces come back empty. Pieces after the
    // third are ignored, so "b:u:p:x" gives password "p".
    const QStringList pieces = entrada.split(QLatin1Char(':'));
    return {pieces.value(0), pieces.value(1), pieces.value(2)};
}

// --- Connection ------------------------------------------------------------------------------

void TClientProtocol::Connect()
{
    // Starting the counter at 1 means a later TryConnect continues with entry 2.
    FNumeroConexao = 1;
    Connect(1);
}

void TClientProtocol::Connect(int pNumeroConexao)
{
    const QStringList lista = ListaConexao();
    const QStringList externa = ListaConexaoExterna();
    Entrada entrada;
    // The cloud list is used only when ListaConexao is empty, and then always its first entry,
    // whatever pNumeroConexao is.
    if (!lista.isEmpty()) {
        if (pNumeroConexao < 1 || pNumeroConexao > lista.size())
            throw EClientProtocolError(QStringLiteral("Conexão %1 fora da lista de %2").arg(pNumeroConexao).arg(lista.size()));
        entrada = LerEntrada(lista.at(pNumeroConexao - 1));
    } else if (!externa.isEmpty()) {
        entrada = LerEntrada(externa.first());
    } else {
        throw EClientProtocolError(QStringLiteral("Nenhuma conexão definida"));
    }
    ConectarBroker(entrada.host, entrada.user, entrada.password);
}

void TClientProtocol::ConectarBroker(const QString& host, const QString& user, const QString& password)
{
    // The properties are copied once, so all the checks see one consistent state.
    const PropsState p = readProps<PropsState>([](const PropsState& props) { return props; });
    if (p.Nome.isEmpty())
        throw EClientProtocolError(QStringLiteral("Nome Obrigatorio"));
    if (p.NomeInstancia.isEmpty())
        throw EClientProtocolError(QStringLiteral("NomeInstancia Obrigatorio"));
    if (p.Grupo.isEmpty())
        throw EClientProtocolError(QStringLiteral("Grupo Obrigatorio"));
    if (p.SubGrupo.isEmpty())
        throw EClientProtocolError(QStringLiteral("SubGrupo Obrigatorio"));
    // SessionID is non-empty only when a connection object exists and has a client ID.
    if (SessionID().isEmpty())
        throw EClientProtocolError(QStringLiteral("SessionID Obrigatorio"));

    const auto c = mqtt();
    // A session still connecting counts as connected: its ID must not change under it.
    if (!c || c->isConnected() || c->status() == MqttConnection::csConnecting)
        return;

    // Every attempt gets a fresh client ID.
    const QString id = NovoClientID();
    c->setClientId(id);
    Log(TLogType::ltWarning, QStringLiteral("[Connect] novo ID: ") + id);
    c->setHost(host);
    c->setUserName(user);
    c->setPassword(password);
    c->setPort(m_brokerPort);
    c->setTls(BrokerTls());
    // Built after setClientId, so the descriptor's ID is the new one. The broker publishes this
    // removal to the router topic if the session ends without DISCONNECT.
    const TProtMsg will = MensagemRemoverRota(id, DescricaoToStr(GetInformacoesCliente()));
    c->setWill(wire::topic(id, wire::kRouter), ProtMsgToStr(will).toUtf8());
    // A session starts with an empty route table and without liveness checks; whatever the end of
    // the previous one would have reported no longer arrives once this one has started.
    {
        std::lock_guard lock(m_rotasMutex);
        FRotas.clear();
    }
    // Paused until csConnected restarts it, so PingStrategy does not act on a session that is not
    // up yet.
    FTimerPing->PauseThread();
    c->connectToBroker();
}

bool TClientProtocol::Connected() const
{
    const auto c = mqtt();
    // Requires exactly csConnected, so csConnecting and csReconnecting report false.
    return c && c->status() == MqttConnection::csConnected;
}

void TClientProtocol::Disconnect()
{
    // Routes and the pending queue are emptied before the socket closes.
    LimparRotasEPendentes();
    if (const auto c = mqtt())
        c->closeSocket();
}

QString TClientProtocol::SessionID() const
{
    const auto c = mqtt();
    // Changes on every connect attempt and after every connection loss.
    return c ? c->clientId() : QString();
}

TTMSMQTTConnectionStatus TClientProtocol::RetornarStatus() const
{
    const auto c = mqtt();
    return c ? c->status() : MqttConnection::csNotConnected;
}

QString TClientProtocol::GetStatusMessage(TTMSMQTTConnectionStatus AStatus)
{
    switch (AStatus) {
    case MqttConnection::csNotConnected:
        return QStringLiteral("Não conectado.");
    case MqttConnection::csConnectionRejected_InvalidProtocolVersion:
        return QStringLiteral("Conexão rejeitada: Versão de protocolo inválida.");
    case MqttConnection::csConnectionRejected_InvalidIdentifier:
        return QStringLiteral("Conexão rejeitada: Identificação inválida.");
    case MqttConnection::csConnectionRejected_ServerUnavailable:
        return QStringLiteral("Conexão rejeitada: Servidor indisponível.");
    case MqttConnection::csConnectionRejected_InvalidCredentials:
        return QStringLiteral("Conexão rejeitada: Credenciais inválidas.");
    case MqttConnection::csConnectionRejected_ClientNotAuthorized:
        return QStringLiteral("Conexão rejeitada: Cliente não autorizado.");
    case MqttConnection::csConnectionLost:
        return QStringLiteral("Conexão perdida.");
    case MqttConnection::csConnecting:
        return QStringLiteral("Conectando...");
    case MqttConnection::csReconnecting:
        return QStringLiteral("Reconectando...");
    case MqttConnection::csConnected:
        return QStringLiteral("Conectado.");
    case MqttConnection::csTlsFailed:
        return QStringLiteral("Conexão rejeitada: Erro de TLS.");
    }
    // Reached only for a value outside the listed enumerators.
    return {};
}

TProClienteDescricao TClientProtocol::GetInformacoesCliente() const
{
    TProClienteDescricao d;
    InicializarDescricao(d);
    const PropsState p = readProps<PropsState>([](const PropsState& props) { return props; });
    d.Grupo = p.Grupo;
    d.SubGrupo = p.SubGrupo;
    d.Nome = p.Nome;
    d.NomeInstancia = p.NomeInstancia;
    d.ID = SessionID();
    d.Versao = p.Versao;
    d.Descricao = p.Descricao;
    d.Propriedades = p.Propriedades;
    d.Dominio = p.Dominio;
    d.Metodos = p.Metodos;
    d.Eventos = p.Eventos;
    // Read from the atomic without a lock, as a send task may update it meanwhile.
    d.DtUltimaMsg = FDtUltimoEnvio;
    d.Disponibilidade = p.Disponibilidade;
    d.TipoComunicacao = p.TipoComunicacao;
    d.ConhecerRotaAoReceberMensagem = p.ConhecerRotaAoReceberMensagem;
    d.NomeDeInstanciaUnica = p.NomeDeInstanciaUnica;
    return d;
}

void TClientProtocol::KeepAlive()
{
    if (const auto c = mqtt())
        c->setKeepAliveSeconds(MqttConnection::kDefaultKeepAliveSeconds);
}

bool TClientProtocol::MQTTClientSessionHasOutgoingPackets() const
{
    const auto c = mqtt();
    return c && c->hasPendingOutgoing();
}

void TClientProtocol::LimparRotasEPendentes()
{
    {
        // The two locks are taken one after the other and never held together, so no lock order
        // arises with their other users.
        std::lock_guard lock(m_rotasMutex);
        FRotas.clear();
    }
    std::lock_guard lock(FCriticalMsgSemRota);
    FMsgsSemRota.clear();
}

bool TClientProtocol::DesconectarOrdenado()
{
    try {
        const auto c = mqtt();
        // Sends DISCONNECT only when connected, and still returns true when nothing was done.
        // False means only that the call threw.
        if (c && c->isConnected())
            c->disconnectFromBroker();
        return true;
    } catch (...) {
        return false;
    }
}

void TClientProtocol::AoConectar()
{
    const auto c = mqtt();
    if (!c)
        return;
    // Runs on every csConnected. The inbox filter uses the ID of the session that has just
    // connected.
    c->subscribe(wire::inboxFilter(c->clientId()));
    c->subscribe(wire::kCredentialTopic);
    EnviarRegistro();
}

void TClientProtocol::EnviarRegistro()
{
    SendMessage(wire::kRouter, wire::kTypeRouter, wire::kActionAdd, DescricaoToStr(GetInformacoesCliente()));
}

void TClientProtocol::StatusChanged(TTMSMQTTConnectionStatus status)
{
    if (FStopping)
        return;
    try {
        // Rejections for server, credentials or authorisation, and csNotConnected, only rearm the
        // connect timer. Rejections for protocol version or identifier, and csConnecting and
        // csReconnecting, fall to default and rearm nothing.
        switch (status) {
        case MqttConnection::csNotConnected:
        case MqttConnection::csConnectionRejected_ServerUnavailable:
        case MqttConnection::csConnectionRejected_InvalidCredentials:
        case MqttConnection::csConnectionRejected_ClientNotAuthorized:
            if (FAutoReconnect)
                FTimerConnect->RestartThread();
            break;
        case MqttConnection::csTlsFailed:
            // Like an unreachable broker: the next attempt may find the certificates in order.
            Log(TLogType::ltError, QStringLiteral("Erro de TLS: ") + LastTlsError());
            if (FAutoReconnect)
                FTimerConnect->RestartThread();
            break;
        case MqttConnection::csConnectionLost: {
            // Routes and pending messages belong to the lost session and are dropped before
            // anything else.
            LimparRotasEPendentes();
            FTimerPing->PauseThread();
            const auto c = mqtt();
            Log(TLogType::ltWarning, QStringLiteral("[StatusChanged] Conexão perdida, trocando ID: ") + SessionID());
            const QString id = NovoClientID();
            if (c)
                c->setClientId(id);
            Log(TLogType::ltWarning, QStringLiteral("[StatusChanged] ID trocado: ") + id);
            if (FAutoReconnect) {
                DesconectarOrdenado();
                // With zero, the next TryConnect discards and recreates the connection object,
                // then starts again at entry 1 of ListaConexao.
                FNumeroConexao = 0;
                FTimerConnect->RestartThread();
            }
            break;
        }
        case MqttConnection::csConnected:
            AoConectar();
            // Equal stamps mean the first ping goes out PingIdle whole seconds after connecting.
            FPingRequestTime = FPingResponseTime = nowAsDayCount();
            FTimerPing->RestartThread();
            break;
        default:
            break;
        }
        // Raised for every status once it has been handled, unless that handling threw.
        OnStatusChanged.raise(status);
    } catch (const std::exception& e) {
        Log(TLogType::ltError, QStringLiteral("[StatusChanged] Erro: ") + errorText(e));
    }
}

void TClientProtocol::TryConnect()
{
    // Paused first, so the timer does not fire again during the attempt. A failing status change
    // restarts it.
    FTimerConnect->PauseThread();
    if (FStopping)
        return;
    try {
        if (FNumeroConexao == 0) {
            Log(TLogType::ltInfo, QStringLiteral("Resetando componente fTTMSMQTTClient..."));
            LiberarMQTTClient();
            CriarMQTTClient();
            Log(TLogType::ltInfo, QStringLiteral("Componente fTTMSMQTTClient resetado com sucesso!"));
        }
        const QStringList lista = ListaConexao();
        const QStringList externa = ListaConexaoExterna();
        QString entrada;
        ++FNumeroConexao;
        // Round robin: ListaConexao in order, then the cloud entries, then back. With two list
        // entries and one cloud entry, calls go to list 1, list 2, cloud 1, then list 1 again.
        if (FNumeroConexao <= lista.size()) {
            entrada = lista.at(FNumeroConexao - 1);
        } else {
            ++FNumeroConexaoExterna;
            if (FNumeroConexaoExterna <= externa.size()) {
                entrada = externa.at(FNumeroConexaoExterna - 1);
            } else if (!lista.isEmpty()) {
                FNumeroConexao = 1;
                FNumeroConexaoExterna = 0;
                entrada = lista.first();
            } else {
                // With an empty ListaConexao, only the cloud index wraps back to 1, while
                // FNumeroConexao keeps growing.
                FNumeroConexaoExterna = 1;
                if (externa.isEmpty())
                    throw EClientProtocolError(QStringLiteral("Nenhuma conexão definida"));
                entrada = externa.first();
            }
        }
        const Entrada e = LerEntrada(entrada);
        ConectarBroker(e.host, e.user, e.password);
    } catch (const std::exception& e) {
        // Errors are only logged, so the connect timer stays paused until a status change or
        // PingStrategy restarts it.
        Log(TLogType::ltError, QStringLiteral("[Try Connect] Erro: ") + errorText(e));
    }
}

// --- Liveness --------------------------------------------------------------------------------

void TClientProtocol::PingStrategy()
{
    try {
        const auto& t = m_options.Timings;
        const auto c = mqtt();
        if (c && c->isConnected()) {
            const double now = nowAsDayCount();
            // Measured from the last ping sent, or from connecting, not from the last message. The
            // ping is addressed to the client's own session ID.
            if (wholeSecondsBetween(now, FPingRequestTime) >= t.PingIdle.count()) {
                Log(TLogType::ltStatus, QStringLiteral("PING"));
                FPingRequestTime = now;
                SendMessage(SessionID(), wire::kTypeRouter, wire::kActionPing, QString());
            }
            // Uses a fresh time. With PingIdle 60 and PingAnswer 30, a ping sent at second 60 that
            // is still unanswered at second 90 forces the disconnect.
            if (wholeSecondsBetween(nowAsDayCount(), FPingRequestTime) >= t.PingAnswer.count()
                && FPingRequestTime > FPingResponseTime) {
                Log(TLogType::ltWarning, QStringLiteral("[PingStrategy] Sem resposta do ping, forçando desconexão..."));
                if (DesconectarOrdenado())
                    Log(TLogType::ltWarning,
                        QStringLiteral("[PingStrategy] Sem resposta do ping, desconexão forçada com sucesso!"));
                else
                    Log(TLogType::ltError, QStringLiteral("[PingStrategy] Sem resposta do ping, desconexão forçada com "
                                                          "erro, forçando destruição do componente..."));
            }
        } else {
            Log(TLogType::ltWarning, QStringLiteral("[PingStrategy] Forçando desconexão..."));
            // When not connected, DesconectarOrdenado does nothing and returns true.
            if (DesconectarOrdenado())
                Log(TLogType::ltWarning, QStringLiteral("[PingStrategy] desconexão forçada com sucesso!"));
            else
                Log(TLogType::ltError,
                    QStringLiteral("[PingStrategy] desconexão forçada com erro, forçando destruição do componente..."));
            // Restarts a connect timer left paused, for example by a TryConnect whose error
            // produced no status change.
            if (FTimerConnect->IsPaused() && FAutoReconnect) {
                Log(TLogType::ltWarning, QStringLiteral("[PingStrategy] efetuando restart na thread FTimerConnect..."));
                FTimerConnect->RestartThread();
                Log(TLogType::ltWarning,
                    QStringLiteral("[PingStrategy] efetuado restart na thread FTimerConnect com sucesso!"));
            }
            Log(TLogType::ltWarning, QStringLiteral("[PingStrategy] desconexão forçada com sucesso!"));
        }
    } catch (const std::exception& e) {
        Log(TLogType::ltError, QStringLiteral("[PingStrategy] Erro: ") + errorText(e));
    }
}

} // namespace panora
