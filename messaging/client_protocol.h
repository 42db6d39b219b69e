#pragma once
// TClientProtocol: the terminal's part in the messaging network over one MQTT connection.
//
// It identifies itself with a route descriptor, registers with the router service, finds other
// participants by instance name through it, sends and receives envelopes (cut into packets and
// put together again, or as acknowledged binary file transfers) and watches its own connection
// with a ping through the broker.
//
// Threads:
//  - Main thread (the QCoreApplication's): every public call of the owner, the timer handlers
//    TryConnect and PingStrategy, status changes (the MQTT connection hands them over queued,
//    also a loss its network thread notices, and only those of its current session), the
//    receive path and everything it raises (OnReciveMsg, OnReciveMsg2, OnIsLiveRequest,
//    OnStatusChanged). No call waits on the network for more than about 100 ms.
//  - The send thread of the client's own: the asynchronous sends, the sweep of messages waiting for
//    a route and file acknowledgements run there one after the other, in the order they were
//    asked for, so messages leave in the order they were sent. A file transfer, which waits for
//    acknowledgements, runs on a thread of its own instead (at most Limits.PoolThreads at once).
//    They raise OnSendMsg, AoConcluirEnvioArquivo, AoAbortarEnvioArquivo and their own log lines.
//  - One thread of the client's own delivers each message to the listeners, in order, one message
//    after the other; at most Limits.ListenerBacklog messages wait for it. Destruction waits for
//    the call under way and drops the rest.
//  - OnLog is raised on whichever thread logs.
// The route table, the pending queue, the transfer table, the properties and the event handlers
// are guarded by locks, so reads from pool threads never race with the main thread.
//
// Own rules beyond the envelope protocol (docs/messaging.md):
//  - A payload is read by the envelope rule, also one that leaves off trailing fields. An
//    application envelope whose Controle is not a packet marker is logged and dropped, and so is
//    one without a marker that was cut short; a whole one with an empty Controle is delivered.
//  - Partial messages are bounded: one with no packet for PartialIdle is dropped, the bytes held
//    in partial messages are capped at PartialBytes and their number at PartialMessages (oldest
//    dropped first, each drop logged).
//  - The pending queue holds at most PendingMessages entries (oldest dropped first), the route
//    table at most Routes (further routes are refused). Answers a peer's message asks for (ping,
//    liveness, file acknowledgement) are dropped while more than QueuedReplies send tasks wait
//    for a thread; the client's own registration never is.
#include "messaging/mqtt_connection.h"
#include "messaging/prot_msg.h"
#include "messaging/serial_queue.h"
#include "messaging/task_threads.h"
#include "messaging/timer_thread.h"

#include <QByteArray>
#include <QObject>
#include <QString>
#include <QStringList>

#include <atomic>
#include <chrono>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <stdexcept>
#include <vector>

namespace panora {

using TTMSMQTTConnectionStatus = MqttConnection::ConnectionStatus;

// Error raised by the client's operations (missing configuration, routing rule broken).
class EClientProtocolError : public std::runtime_error {
public:
    explicit EClientProtocolError(const QString& message)
        : std::runtime_error(message.toStdString())
    {
    }
};

// A listener of delivered messages; called on the client's delivery thread, one message at a time.
class IZOQMensageriaListenerNewMsg {
public:
    virtual ~IZOQMensageriaListenerNewMsg() = default;
    virtual void NewMsg(const TProtMsg& pMsg) = 0;
};
using IZOQMensageriaListenerNewMsgPtr = std::shared_ptr<IZOQMensageriaListenerNewMsg>;

// A message waiting for a route, with the time it was queued (day count).
struct RMsgSemRota {
    TProtMsg Mensagem;
    double Data = 0.0;
};

// State of one outgoing binary transfer (day counts).
struct RArquivoEmTransf {
    double UltimoEnvio = 0.0;
    double UltimaConfimacao = 0.0;
    bool Cancelar = false;
};

// An assignable event handler, raised only when assigned. Assigning and raising may happen on
// different threads: a raise works on a copy of the handler taken under a lock.
template <typename Signature>
class TClientEvent;

template <typename R, typename... Args>
class TClientEvent<R(Args...)> {
public:
    using Function = std::function<R(Args...)>;

    TClientEvent& operator=(Function handler)
    {
        auto next = handler ? std::make_shared<const Function>(std::move(handler)) : nullptr;
        std::lock_guard lock(m_mutex);
        m_handler = std::move(next);
        return *this;
    }
    TClientEvent& operator=(std::nullptr_t) { return *this = Function(); }

    explicit operator bool() const { return handler() != nullptr; }

    std::shared_ptr<const Function> handler() const
    {
        std::lock_guard lock(m_mutex);
        return m_handler;
    }

    // Calls the handler when one is assigned; returns whether one was.
    template <typename... CallArgs>
    bool raise(CallArgs&&... args) const
    {
        const auto h = handler();
        if (!h)
            return false;
        (*h)(std::forward<CallArgs>(args)...);
        return true;
    }

private:
    mutable std::mutex m_mutex;
    std::shared_ptr<const Function> m_handler;
};

// Every timing of the client. The defaults are the shipped values; tests shorten them.
// Limits named "whole seconds" compare elapsed time truncated to whole seconds.
struct TClientProtocolTimings {
    std::chrono::milliseconds ConnectTimer{10000}; // period of the connect timer
    std::chrono::milliseconds PingTimer{10000};    // period of the ping timer
    std::chrono::seconds PingIdle{60};             // ping when this many whole seconds are quiet
    std::chrono::seconds PingAnswer{30};           // no answer this many whole seconds after a ping: disconnect
    std::chrono::seconds PendingExpiry{30};        // pending messages older than this (whole seconds) are dropped
    std::chrono::seconds FileAckTimeout{240};      // binary packet unacknowledged longer than this: abort
    std::chrono::milliseconds FileAckPoll{100};    // test of the acknowledgement
    std::chrono::milliseconds OutgoingPoll{50};    // test of the session's outgoing queue
    std::chrono::milliseconds InstanceCheckPoll{10};
    int InstanceCheckRounds = 501;
    std::chrono::milliseconds InstanceCheckConnectLimit{10000}; // wait for the temporary client
};

// Bounds on what peers can make the client hold.
struct TClientProtocolLimits {
    std::chrono::seconds PartialIdle{300};     // partial message without a packet this long: dropped
    qint64 PartialBytes = qint64(256) << 20;   // bytes held in partial messages, all together
    int PartialMessages = 4096;                // partial messages held at once
    int PendingMessages = 10000;               // messages waiting for a route
    int Routes = 100000;                       // routes in the table; further ones are refused
    int QueuedReplies = 10000;                 // send tasks waiting: beyond this, answers to peers are dropped
    int ListenerBacklog = 10000;               // messages waiting for the listeners; further ones skip them
    int PoolThreads = 64;                      // file transfers at once (each blocks a thread)
};

struct TClientProtocolOptions {
    TClientProtocolTimings Timings;
    TClientProtocolLimits Limits;
    int BrokerPort = MqttConnection::kDefaultPort;
    MqttConnection::TlsSettings BrokerTls; // off by default
    QStringList CloudEntries;          // FListaConexaoExterna at creation
    QStringList CloudEntriesAlternate; // installed by setConexaoExterna(true)

    // Shipped timings and limits, port 1883, the cloud entries of MessagingSettings::defaults().
    static TClientProtocolOptions defaults();
};

class TClientProtocol : public QObject {
    Q_OBJECT

public:
    explicit TClientProtocol(QObject* parent = nullptr);
    explicit TClientProtocol(const TClientProtocolOptions& options, QObject* parent = nullptr);
    // Stops both timers, waits for the send tasks (a file transfer waiting for its acknowledgement
    // ends at once) and for the listener call under way, and closes the connection without
    // DISCONNECT, so the broker publishes the will. What is queued for the broker is still
    // written first, in the background; the calling thread waits at most about 100 ms for it.
    ~TClientProtocol() override;

    TClientProtocol(const TClientProtocol&) = delete;
    TClientProtocol& operator=(const TClientProtocol&) = delete;

    // --- Properties -------------------------------------------------------------------------
    QString ID() const { return SessionID(); }
    QString Grupo() const;
    void setGrupo(const QString& value);
    QString SubGrupo() const;
    void setSubGrupo(const QString& value);
    QString Nome() const;
    void setNome(const QString& value);
    QString NomeInstancia() const;
    void setNomeInstancia(const QString& value);
    QString Versao() const;
    void setVersao(const QString& value);
    QString Descricao() const;
    void setDescricao(const QString& value);
    QString Propriedades() const;
    void setPropriedades(const QString& value);
    QString Dominio() const;
    void setDominio(const QString& value);
    QString Metodos() const;
    void setMetodos(const QString& value);
    QString Eventos() const;
    void setEventos(const QString& value);
    int Disponibilidade() const;
    // Also sends the router registration with the new value; dropped while not connected.
    void setDisponibilidade(int value);
    TComunicationType TipoComunicacao() const;
    void setTipoComunicacao(TComunicationType value);
    bool ConhecerRotaAoReceberMensagem() const;
    void setConhecerRotaAoReceberMensagem(bool value);
    QStringList ListaConexao() const;
    void setListaConexao(const QStringList& value);
    bool AutoReconnect() const;
    void setAutoReconnect(bool value);
    bool ConexaoExterna() const;
    // While not connected, a change empties the cloud list and, for true, installs the alternate set.
    void setConexaoExterna(bool value);
    QString BrokerHostNameConnected() const;
    bool NomeDeInstanciaUnica() const;
    void setNomeDeInstanciaUnica(bool value);
    // Broker port of every entry (entries carry none); used from the next connect on.
    int BrokerPort() const;
    void setBrokerPort(int port);
    // TLS of every entry; used from the next connect on. Settings that cannot be used end that
    // connect in csTlsFailed (MqttConnection::checkTls says why beforehand).
    MqttConnection::TlsSettings BrokerTls() const;
    void setBrokerTls(const MqttConnection::TlsSettings& tls);
    // Why the last connect ended in csTlsFailed; empty when it did not.
    QString LastTlsError() const;
    QStringList ListaConexaoExterna() const;
    const TClientProtocolOptions& Options() const { return m_options; }

    // --- Events -----------------------------------------------------------------------------
    TClientEvent<void(const TProtMsg& pMsg)> OnReciveMsg;
    TClientEvent<void(TClientProtocol* Sender, const TProtMsg& pMsg)> OnReciveMsg2;
    TClientEvent<void(TLogType pLogType, const QString& pLog)> OnLog;
    TClientEvent<void(const TProtMsg& pMsg)> OnSendMsg;
    TClientEvent<void(const TProtMsg& pMsg)> AoConcluirEnvioArquivo;
    TClientEvent<void(const TProtMsg& pMsg)> AoAbortarEnvioArquivo;
    TClientEvent<void(TTMSMQTTConnectionStatus AStatus)> OnStatusChanged;
    TClientEvent<void(QString& pMensagem, bool& pIsLive)> OnIsLiveRequest;

    // --- Connection (main thread) -----------------------------------------------------------
    void Connect();
    // Entry pNumeroConexao (1-based) of ListaConexao, or the first cloud entry when that list is
    // empty. Raises "Nenhuma conexão definida" without any entry and the "... Obrigatorio" errors
    // of a missing property.
    void Connect(int pNumeroConexao);
    bool Connected() const;
    // Empties routes and pending queue and closes the socket at once, without DISCONNECT (will
    // published). An attempt to connect that is under way is abandoned.
    void Disconnect();
    QString SessionID() const;
    TTMSMQTTConnectionStatus RetornarStatus() const;
    static QString GetStatusMessage(TTMSMQTTConnectionStatus AStatus);
    TProClienteDescricao GetInformacoesCliente() const;
    // Keep-alive of the MQTT connection on, at its default interval. Our MQTT connection has no
    // reconnect of its own; AutoReconnect of this client is the one reconnect.
    void KeepAlive();
    bool MQTTClientSessionHasOutgoingPackets() const;

    // --- Router protocol and route table ----------------------------------------------------
    void AdicionarRota(const QString& pInfo);
    void PesquisaRota(const QString& pNome);
    void PesquisaRota(const QString& pGrupo, const QString& pSubGrupo);
    // Main thread; processes events while it waits (up to about InstanceCheckRounds x poll).
    bool ExisteNomeInstancia(const QString& pNome);
    QString RetornarRotas() const;
    int IndexOfRota(const QString& id) const;
    // Raises the point-to-point error when ctApenasPontoAPonto finds a second matching route.
    bool ExisteRota(const QString& dest) const;
    static TProtMsg MensagemRemoverRota(const QString& id, const QString& descricao);
    std::vector<TProClienteDescricao> Rotas() const; // a copy of the table

    // --- Sending (any thread) ---------------------------------------------------------------
    void SendMessage(const TProtMsg& pMensagem);
    void SendMessage(const QString& pIDDestino, const QString& pTipo, const QString& pAcao, const QString& pMensagem);
    bool SendMessage(const QString& pNome, const QString& pParametro1, const QString& pTipo, const QString& pAcao,
                     const QString& pControle, const QString& pMensagem, bool pPesquisa, const QString& pParametro2,
                     const QString& pParametro3);
    // Returns the new envelope's ID.
    QString SendMessage(const QString& pNome, const QString& pParametro1, const QString& pTipo, const QString& pAcao,
                        const QString& pControle, const QString& pMensagem, const QString& pParametro2,
                        const QString& pParametro3);
    // Synchronous, on the caller's thread.
    void ReplyMessage(const QString& AID, const QString& ADestinatario, const QString& ATipo, const QString& AAcao,
                      const QString& AReservado1, const QString& AReservado2, const QString& AReservado3,
                      const QString& AConteudo);
    void AbortarEnvioArquivo(const QString& pId);

    void RegisterListener(const IZOQMensageriaListenerNewMsgPtr& pListener);
    void UnregisterListener(const IZOQMensageriaListenerNewMsgPtr& pListener);

    // --- Receiving (main thread) ------------------------------------------------------------
    // One received publication's payload. Also the entry for tests and fuzzing without a network.
    void ClientePublishReceived(const QByteArray& payload);

    // --- Timer handlers (main thread) -------------------------------------------------------
    void TryConnect();
    void PingStrategy();

    // --- Diagnostics ------------------------------------------------------------------------
    int PendingMessageCount() const;
    int PartialMessageCount() const;  // main thread
    qint64 PartialMessageBytes() const; // main thread
    int TransfersInProgress() const;
    int QueuedTaskCount() const; // send tasks not started yet
    // Waits until no send task runs (or the time is up); true when idle.
    bool WaitForSendTasks(int timeoutMs);
    // Waits until no send task runs and the connection has handed everything to the broker (or
    // the time is up); true when all is out. Blocks: not for a user interface thread.
    bool WaitForOutgoing(int timeoutMs);

private:
    struct PropsState {
        QString Grupo, SubGrupo, Nome, NomeInstancia, Versao, Descricao, Propriedades, Dominio, Metodos, Eventos;
        int Disponibilidade = 50;
        TComunicationType TipoComunicacao = TComunicationType::ctApenasPontoAPonto;
        bool ConhecerRotaAoReceberMensagem = false;
        bool NomeDeInstanciaUnica = true;
    };
    // One reassembly buffer and the time of its last packet.
    struct ArquivoParcial : TProClienteArquivo {
        double UltimoPacote = 0.0;
    };
    struct Entrada {
        QString host, user, password;
    };

    template <typename T, typename F>
    T readProps(F f) const
    {
        std::lock_guard lock(m_propsMutex);
        return f(m_props);
    }
    template <typename F>
    void writeProps(F f)
    {
        std::lock_guard lock(m_propsMutex);
        f(m_props);
    }

    std::shared_ptr<MqttConnection> mqtt() const;
    void CriarMQTTClient();
    void LiberarMQTTClient();
    QString NovoClientID();
    void ConectarBroker(const QString& host, const QString& user, const QString& password);
    static Entrada LerEntrada(const QString& entrada);
    void StatusChanged(TTMSMQTTConnectionStatus status);
    void AoConectar();
    bool DesconectarOrdenado(); // false when the disconnect failed
    void LimparRotasEPendentes();

    void Log(TLogType type, const QString& message) const;
    // A send task: on the send thread, in order; a file transfer on a thread of its own.
    void Submit(std::function<void()> task, bool transfer = false);
    bool PodeResponder(); // false (and logged) while the send tasks are too far behind
    void SendReply(const TProtMsg& msg);

    // Router protocol.
    void TratarMensagemRouter(const TProtMsg& msg);
    void TratarPesqResult(const TProtMsg& msg);
    void ResponderPing(const TProtMsg& ping);
    void ChecarNomeRecebido(const TProtMsg& pMsg);
    void EnviarRegistro();
    void EnviarPesquisa(const QString& acao, const TProClienteDescricao& criterio);
    void RemoverRota(int index);

    // Sending.
    struct RotaDestino {
        QString ID, RouterID;
    };
    // The routes answering to a name or ID, newest first; only the newest unless `todas`.
    std::vector<RotaDestino> RotasPara(const QString& dest, bool todas) const;
    void SendMessageProc(TProtMsg msg, bool direct, QString key);
    void AdicionarMsgSemRota(const TProtMsg& msg);
    void ReenviarMsgsSemRota();
    void AgendarReenvio();
    void EnviarTexto(TProtMsg msg, const QString& key);
    void EnviarArquivo(TProtMsg msg, const QString& key);
    bool EnviarPacoteBinario(TProtMsg& pkt, const QByteArray& slice, qint64& numero, qint64 lidos, bool last,
                             const QString& key);
    void SendMessageLocal(const TProtMsg& envelope, const QString& key);
    // Publishes one packet whose text, in UTF-8, is `payload`. When bodyAt >= 0 the envelope's
    // Mensagem is left empty and its text is the payload from bodyAt on.
    void SendMessageLocal(const TProtMsg& envelope, const QString& key, const QByteArray& payload, qsizetype bodyAt);
    void AbortarTransferencia(TProtMsg& pkt, const QString& motivo);

    // Receiving: the envelope lives in ClientePublishReceived's frame and is passed down, so a
    // handler that runs a nested event loop cannot have it replaced under the outer call.
    bool ResponderIsLive(const TProtMsg& pMsg);
    void TratarPacote(TProtMsg& m, QByteArrayView body);
    void ExternarMensagem(const TProtMsg& msg);
    void DescartarParciaisVencidos();
    int IndexOfArquivo(const QString& id) const;
    void RemoverArquivo(int index);
    bool ContarBytesParciais(int& index, qint64 bytes);

    const TClientProtocolOptions m_options;

    // Route table, guarded by m_rotasMutex.
    mutable std::mutex m_rotasMutex;
    std::vector<TProClienteDescricao> FRotas;

    // Reassembly buffers (main thread only) and the bytes they hold.
    std::vector<ArquivoParcial> FArquivos;
    qint64 m_bytesParciais = 0;

    mutable std::mutex m_transfMutex;
    std::map<QString, RArquivoEmTransf> FArquivosEmTransf;

    mutable std::mutex FCriticalMsgSemRota;
    std::vector<RMsgSemRota> FMsgsSemRota;
    std::atomic<bool> m_reenvioAgendado{false};

    QString FUltimoCodigoGUID; // main thread
    std::atomic<double> FDtUltimoEnvio{0.0};

    mutable std::mutex m_propsMutex;
    PropsState m_props;

    mutable std::mutex m_listasMutex;
    QStringList FListaConexao;
    QStringList FListaConexaoExterna;
    int FNumeroConexao = 0;         // main thread
    int FNumeroConexaoExterna = 0;  // main thread
    std::atomic<bool> FAutoReconnect{true};
    std::atomic<bool> FConexaoExterna{true};
    std::atomic<int> m_brokerPort;
    MqttConnection::TlsSettings m_brokerTls; // guarded by m_listasMutex

    std::unique_ptr<TTimerThread> FTimerConnect;
    std::unique_ptr<TTimerThread> FTimerPing;
    std::atomic<bool> FStopping{false};
    mutable std::mutex FCriticalOutgoing;

    double FPingRequestTime = 0.0;  // main thread
    double FPingResponseTime = 0.0; // main thread

    std::atomic<bool> FEncontrado{false};
    QString FNomeInstanciaChecar;

    mutable std::mutex m_mqttMutex;
    std::shared_ptr<MqttConnection> fTTMSMQTTClient;

    mutable std::mutex m_listenersMutex;
    std::unique_ptr<std::vector<IZOQMensageriaListenerNewMsgPtr>> FListeners;

    std::atomic<int> m_tarefasNaFila{0};
    SerialQueue m_sendQueue;
    TaskThreads m_transfers;
    SerialQueue m_listenerDelivery;
};

} // namespace panora
