// TDMPrincipal: construction, destruction, connection, handshake and the receive path.
#include "app/dm_principal.h"

#include "app/error_boundary.h"
#include "app/register_log.h"
#include "app/version.h"
#include "messaging/clock.h"
#include "messaging/transport.h"
#include "messaging/wire.h"

#include <QCoreApplication>
#include <QMetaObject>
#include <QRandomGenerator>

#include <cmath>
#include <thread>

namespace panora {

namespace {

// "00:01:00" as a fraction of a day.
constexpr double kOneMinute = 1.0 / (24.0 * 60.0);

// Message type of the terminal's own authentication and registration exchange.
const QString kPanora = QStringLiteral("panora");

// Without an application object nothing happens.
void defaultTermination()
{
    // The controller is built before the event loop runs, when exit() alone would be lost.
    if (QCoreApplication* app = QCoreApplication::instance())
        QMetaObject::invokeMethod(app, [] { QCoreApplication::exit(1); }, Qt::QueuedConnection);
}

} // namespace

// The client and both timers are created before DataModuleCreate because the destructor
// dereferences all three. DataModuleCreate runs last since it opens the database and loads the
// configuration.
TDMPrincipal::TDMPrincipal(IMainWindow* pMainWindow, ControllerOptions pOptions, QObject* parent)
    : QObject(parent)
    , FMainWindow(pMainWindow)
    , FOptions(std::move(pOptions))
{
    // Components, from their design-time settings.
    FConLocal = std::make_unique<LocalDatabase>(QStringLiteral("conLocal"));
    FClientProtocol = std::make_unique<TClientProtocol>(FOptions.messaging);
    ConfigureClient();

    FTimerPaginacao = std::make_unique<QTimer>();
    FTimerPaginacao->setInterval(FOptions.rotationInterval);
    connect(FTimerPaginacao.get(), &QTimer::timeout, this,
            guarded("TimerPaginacao", [this] { TimerPaginacaoTimer(); }));

    FTimerReconectar = std::make_unique<QTimer>();
    // The reconnect timer is not started here; only ClientProtocolStatusChanged starts it.
    FTimerReconectar->setInterval(FOptions.reconnectInterval);
    connect(FTimerReconectar.get(), &QTimer::timeout, this,
            guarded("TimerReconectar", [this] { TimerReconectarTimer(); }));

    DataModuleCreate();
}

// Callbacks are cleared first so the disconnect below does not call back into this object while it
// is being destroyed.
TDMPrincipal::~TDMPrincipal()
{
    FClientProtocol->OnReciveMsg = nullptr;
    FClientProtocol->OnStatusChanged = nullptr;
    FTimerReconectar->stop();
    FTimerPaginacao->stop();
    // Errors from the disconnect are logged rather than rethrown, since an exception leaving a
    // destructor would terminate the program.
    try {
        MensageriaDesconectar();
    } catch (const std::exception& e) {
        Log(QStringLiteral("Disconnect: ") + QString::fromUtf8(e.what()));
    }
    Log(QStringLiteral("Encerrando aplicação"));
    // The log is torn down after the last Log call above.
    DataModuleDestroy();

    FFatosRelevantes.reset();
    FInfoIndicadores.reset();
    FInfoGrafico.reset();
    FConfiguracao.reset();
    // Closes the connection without DISCONNECT: the broker publishes the will.
    FClientProtocol.reset();
    FTimerReconectar.reset();
    FTimerPaginacao.reset();
    FConLocal.reset();
}

// Auto-reconnect is off because reconnection is driven by FTimerReconectar from
// ClientProtocolStatusChanged. Both callbacks capture this, which is why the destructor clears
// them.
void TDMPrincipal::ConfigureClient()
{
    TClientProtocol& c = *FClientProtocol;
    c.setGrupo(QStringLiteral("grupo"));
    c.setSubGrupo(QStringLiteral("sub"));
    c.setNome(wire::kTerminalName);
    c.setDescricao(QStringLiteral("desc"));
    c.setDisponibilidade(50);
    c.setTipoComunicacao(TComunicationType::ctApenasPontoAPonto);
    c.setConhecerRotaAoReceberMensagem(false);
    c.setAutoReconnect(false);
    c.setConexaoExterna(true);
    c.setNomeDeInstanciaUnica(false);
    c.setVersao(QStringLiteral("1"));
    c.OnReciveMsg = [this](const TProtMsg& pMsg) { ClientProtocolReciveMsg(pMsg); };
    c.OnStatusChanged = [this](TTMSMQTTConnectionStatus AStatus) { ClientProtocolStatusChanged(AStatus); };
}

void TDMPrincipal::DataModuleCreate()
{
    // The log location is set before any Log call, including those made by a database failure
    // below.
    TRegisterLog::i().SetProperties(FOptions.logLocation.isEmpty() ? DefaultLogLocation() : FOptions.logLocation);
    FdataFatoRelevante = 0.0;
    FVERSAO = VersaoBuild();
    FHealth.started(Clock::currentMSecsSinceEpoch());
    // Set one minute back, so MinutosInativos reports 1 before the server has sent anything.
    FDataUltimaCominicacaoServer = nowAsDayCount() - kOneMinute;

    try {
        FConLocal->open();
    } catch (const std::exception& e) {
        // Construction continues after a failure; the store is made inert and the configuration
        // load below gets defaults.
        LocalDatabaseFailed(e);
    }

    FConfigTelaAtual = nullptr;
    FConfigTelaAtualIndex = -1;
    FEstaAutenticado = false;

    FConfiguracao = std::make_unique<TConfigPanora>();
    try {
        FConfiguracao->CarregarConfiguracao();
    } catch (const LocalStoreError& e) {
        // A store that reads but cannot be written (read-only, no GUID or no table yet).
        LocalDatabaseFailed(e);
        // A fresh object drops fields set before the throw. The second load runs on the store
        // LocalDatabaseFailed closed, outside any try, so an error there reaches the caller.
        FConfiguracao = std::make_unique<TConfigPanora>();
        FConfiguracao->CarregarConfiguracao();
    }

    // The default rotation; not stored, the server may replace it.
    auto& telas = FConfiguracao->Telas();
    // Four screens of 15 seconds each; tvDashBoard is not in the default rotation.
    for (const ETelaPanora tela : {ETelaPanora::tvGeral, ETelaPanora::tvProgramacaoFabrica, ETelaPanora::tvSetores,
                                   ETelaPanora::tvFatosRelevantes})
        telas.push_back(std::make_unique<TConfigTela>(tela, 15));

    FAlertasQtde = 10;
    FFatosRelevantes = std::make_unique<TFatosRelevantesModel>();
    FInfoIndicadores = std::make_unique<Dataset>();
    FInfoGrafico = std::make_unique<Dataset>();

    Log(QStringLiteral("Iniciando aplicação"));
}

// Both the open failure and the configuration failure come here. The store is closed every time,
// but FLocalDatabaseFailed makes the message and the termination request happen once.
void TDMPrincipal::LocalDatabaseFailed(const std::exception& pError)
{
    // The store stays inert: every read gives its default, nothing is written.
    TZOQIni::ClearConnectionDefinition();
    TZOQIni::Close();
    if (FLocalDatabaseFailed)
        return;
    FLocalDatabaseFailed = true;
    MostrarMensagem(QString::fromUtf8(kLocalDatabaseFailureMessage) + QString::fromUtf8(pError.what()));
    // Options may supply their own termination hook; otherwise the application is asked to exit
    // with code 1.
    if (FOptions.requestTermination)
        FOptions.requestTermination();
    else
        defaultTermination();
}

void TDMPrincipal::DataModuleDestroy()
{
    TRegisterLog::Destroy();
}

QString TDMPrincipal::GetVersaoDescritiva() const
{
    return QStringLiteral("Panora - ") + FVERSAO;
}

void TDMPrincipal::Log(const QString& pMensagem) const
{
    TRegisterLog::i().Log(pMensagem);
}

ETelaAtual TDMPrincipal::TelaAtual() const
{
    return FMainWindow ? FMainWindow->TelaAtual() : ETelaAtual::Nenhuma;
}

// Without a window the text goes to the warning output and the log instead.
void TDMPrincipal::MostrarMensagem(const QString& pMensagem)
{
    if (FMainWindow) {
        FMainWindow->MostrarMensagem(pMensagem);
    } else {
        qWarning("%s", qUtf8Printable(pMensagem));
        Log(pMensagem);
    }
}

// --- Connection ------------------------------------------------------------------------------

QString TDMPrincipal::GetServerQAVName() const
{
    // The server's instance name is derived from the company key, e.g. "ABC" gives
    // "ABC_serverqav". DoOnMensageriaReceber compares senders against it.
    return FConfiguracao->Mensageria().Chave() + QStringLiteral("_serverqav");
}

// Example: key "ABC", ID 7 and suffix 42 give "ZOQ_PANORA_ABC_7_42".
QString TDMPrincipal::NomeInstancia(int pSufixo) const
{
    return QStringLiteral("ZOQ_PANORA_%1_%2_%3")
        .arg(FConfiguracao->Mensageria().Chave())
        .arg(FConfiguracao->ID())
        .arg(pSufixo);
}

// Connection entry in the form host:user:password, with the credentials taken from the deployment
// options.
QString TDMPrincipal::EntradaConexao() const
{
    return FConfiguracao->Mensageria().IP() + QLatin1Char(':') + FOptions.deployment.terminalBrokerUser +
           QLatin1Char(':') + FOptions.deployment.terminalBrokerPassword;
}

// An explicit option overrides the stored MQTT port.
int TDMPrincipal::BrokerPort() const
{
    return FOptions.brokerPort.value_or(FConfiguracao->Mensageria().MqttPort());
}

MqttConnection::TlsSettings TDMPrincipal::BrokerTls() const
{
    const TConfigMensageria& stored = FConfiguracao->Mensageria();
    // Each TLS file is overridden separately, so options may replace only some of the stored
    // paths.
    return {FOptions.tlsCaFile.value_or(stored.TlsCaFile()), FOptions.tlsCertFile.value_or(stored.TlsCertFile()),
            FOptions.tlsKeyFile.value_or(stored.TlsKeyFile())};
}

void TDMPrincipal::MensageriaConectar()
{
    // Disconnecting first also clears FReconnect and stops the reconnect timer; the flag is raised
    // again just before Connect.
    MensageriaDesconectar();
    TClientProtocol& c = *FClientProtocol;
    // A random suffix from 0 to 99 gives each connection attempt a fresh instance name.
    c.setNomeInstancia(NomeInstancia(int(QRandomGenerator::global()->bounded(100))));
    c.setDominio(FConfiguracao->Mensageria().Chave());
    c.setTipoComunicacao(TComunicationType::ctApenasPontoAPonto);
    QStringList lista;
    // An empty host leaves the connection list empty.
    if (!FConfiguracao->Mensageria().IP().isEmpty())
        lista << EntradaConexao();
    c.setListaConexao(lista);
    c.setBrokerPort(BrokerPort());
    c.setBrokerTls(BrokerTls());
    c.setVersao(QStringLiteral("ZOQPanora - ") + QString::fromLatin1(VERSAO_TERMINAL));
    // Raised just before Connect so failure statuses from this attempt can start the reconnect
    // timer.
    FReconnect = true;
    c.Connect();
}

void TDMPrincipal::MensageriaDesconectar()
{
    // Cleared before Disconnect so the status change it causes does not start the reconnect timer.
    FReconnect = false;
    FTimerReconectar->stop();
    FHealth.disconnected();
    if (FClientProtocol->Connected()) {
        FClientProtocol->Disconnect();
        Log(QStringLiteral("Disconnect"));
    } else if (FClientProtocol->RetornarStatus() == MqttConnection::csConnecting) {
        FClientProtocol->Disconnect(); // abandons the attempt, so a new host is tried at once
    }
}

bool TDMPrincipal::IsConnected() const
{
    return FClientProtocol->Connected();
}

int TDMPrincipal::MinutosInativos() const
{
    // Whole milliseconds first: a difference of exactly one minute must not come out as 0.99...
    const qint64 ms = std::llround(std::abs(nowAsDayCount() - FDataUltimaCominicacaoServer) * kMsPerDay);
    // Example: 150000 ms of silence gives 2 minutes, because the division truncates.
    return int(ms / 60000);
}

void TDMPrincipal::TimerReconectarTimer()
{
    // The stop makes each tick act once; a later status change starts the timer again.
    FTimerReconectar->stop();
    // An attempt under way reports its outcome, which starts the timer again.
    if (!FReconnect || IsConnected() || FClientProtocol->RetornarStatus() == MqttConnection::csConnecting)
        return;
    Log(QStringLiteral("Tentando reconectar"));
    try {
        MensageriaConectar();
    } catch (const std::exception& e) {
        Log(QStringLiteral("Tentando reconectar: ") + QString::fromUtf8(e.what()));
    }
}

// --- Sending ---------------------------------------------------------------------------------

void TDMPrincipal::NotifySent(const TProtMsg& pMsg) const
{
    if (FSendObserver)
        FSendObserver(pMsg);
}

// The observer sees the message before it is sent, even if the send throws.
void TDMPrincipal::SendEnvelope(const TProtMsg& pMsg)
{
    NotifySent(pMsg);
    FClientProtocol->SendMessage(pMsg);
}

void TDMPrincipal::EnviarMensagem(const QString& pTipo, const QString& pAcao, const QString& pReservado1,
                                  const QString& pReservado2, const QString& pReservado3, const QString& pMensagem)
{
    TProtMsg msg;
    InicializarProtMsg(msg);
    msg.IDOrigem = FClientProtocol->NomeInstancia();
    // Every request goes to the server instance of the company key. Parametro5 carries the domain,
    // the same field AnswerHealthQuery checks on incoming queries.
    msg.IDDestino = GetServerQAVName();
    msg.Tipo = pTipo;
    msg.Acao = pAcao;
    msg.Parametro1 = pReservado1;
    msg.Parametro2 = pReservado2;
    msg.Parametro3 = pReservado3;
    msg.Parametro5 = FClientProtocol->Dominio();
    msg.Mensagem = pMensagem;
    SendEnvelope(msg);
}

// --- Client events ---------------------------------------------------------------------------

void TDMPrincipal::ClientProtocolStatusChanged(TTMSMQTTConnectionStatus AStatus)
{
    // Blocks the thread delivering the status for statusWait before acting on it.
    std::this_thread::sleep_for(FOptions.statusWait);

    // Only failure statuses leave this true and so can start the reconnect timer; csConnecting and
    // csReconnecting wait for their own outcome.
    bool notConnected = true;
    switch (AStatus) {
    case MqttConnection::csReconnecting:
        DoOnMensageriaReconectar();
        notConnected = false;
        break;
    case MqttConnection::csConnected:
        DoOnMensageriaAposConectar();
        Log(QStringLiteral("Connectado"));
        notConnected = false;
        break;
    case MqttConnection::csConnecting:
        Log(QStringLiteral("Connectando"));
        notConnected = false;
        break;
    case MqttConnection::csConnectionLost:
        Log(QStringLiteral("Queda de conexão"));
        break;
    case MqttConnection::csNotConnected:
        Log(QStringLiteral("Não connectado"));
        break;
    case MqttConnection::csConnectionRejected_InvalidProtocolVersion:
        Log(QStringLiteral("InvalidProtocolVersion"));
        break;
    case MqttConnection::csConnectionRejected_InvalidIdentifier:
        Log(QStringLiteral("csConnectionRejected_InvalidIdentifier"));
        break;
    case MqttConnection::csConnectionRejected_ServerUnavailable:
        Log(QStringLiteral("csConnectionRejected_ServerUnavailable"));
        break;
    case MqttConnection::csConnectionRejected_InvalidCredentials:
        Log(QStringLiteral("csConnectionRejected_InvalidCredentials"));
        break;
    case MqttConnection::csConnectionRejected_ClientNotAuthorized:
        Log(QStringLiteral("csConnectionRejected_ClientNotAuthorized"));
        break;
    case MqttConnection::csTlsFailed:
        Log(QStringLiteral("Erro de TLS: ") + FClientProtocol->LastTlsError());
        break;
    }

    if (AStatus == MqttConnection::csConnected) {
        FHealth.connected(Clock::currentMSecsSinceEpoch());
        FTimerReconectar->stop();
    } else {
        FHealth.disconnected();
        // The timer is not restarted if it is already running, or once a disconnect has cleared
        // FReconnect.
        if (notConnected && FReconnect && !IsConnected() && !FTimerReconectar->isActive())
            FTimerReconectar->start();
    }
}

void TDMPrincipal::DoOnMensageriaAposConectar()
{
    // Authentication goes first, with the terminal version in Parametro1; its answer is handled in
    // DoOnMensageriaReceber. The indicators request carrying the company key follows.
    EnviarMensagem(kPanora, QStringLiteral("autenticacao"), QString::fromLatin1(VERSAO_TERMINAL), QString(), QString(),
                   QString());
    EnviarMensagem(QStringLiteral("indicadores"), QStringLiteral("tkpi"), FConfiguracao->Mensageria().Chave(),
                   QString(), QString(), QString());
}

void TDMPrincipal::ClientProtocolReciveMsg(const TProtMsg& pMsg)
{
    DoOnMensageriaReceber(pMsg);
}

// Taken by value so the text can be rewritten before the handlers see it.
void TDMPrincipal::DoOnMensageriaReceber(TProtMsg Mensagem)
{
    // Only messages from the server instance refresh the inactivity clock; replies from others do
    // not.
    if (Mensagem.IDOrigem == GetServerQAVName())
        FDataUltimaCominicacaoServer = nowAsDayCount();

    // Escapes are converted before both the authentication check and the dispatch, so every
    // handler sees converted text.
    Mensagem.Mensagem = ConverterEscapesUnicode(Mensagem.Mensagem);

    if (Mensagem.Tipo == kPanora && Mensagem.Acao == u"autenticacao.result") {
        // The match is exact after trimming, so "true" fails. On success the terminal registers
        // with its ID, name and GUID; MensagemPanora stores the returned ID and saves the
        // configuration.
        if (Mensagem.Parametro2.trimmed() == u"True") {
            FEstaAutenticado = true;
            EnviarMensagem(kPanora, QStringLiteral("registrar"), QString::number(FConfiguracao->ID()),
                           FConfiguracao->Nome(), FConfiguracao->GUID(), QString());
        } else {
            // The disconnect clears FReconnect, so a rejected terminal does not retry on its own.
            MensageriaDesconectar();
            if (!Mensagem.Mensagem.trimmed().isEmpty())
                MostrarMensagem(Mensagem.Mensagem);
        }
    }

    // The authentication result is also offered to every handler.
    Dispatch(Mensagem);
}

} // namespace panora
