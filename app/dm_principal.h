#pragma once
// TDMPrincipal: the terminal's controller. It owns the messaging client, the terminal
// configuration, the data received from the production server and the rotation timer; it
// performs the handshake with the server route and offers every received message to the
// dispatch table (app/dispatch.h).
//
// Threads: everything runs on the thread that created the controller (the Qt main thread). The
// messaging client raises its status changes there too, also a loss its network thread notices,
// so the status handler shares the configuration with the setup screen without a lock.
//
// Reconnection: after any non-connected outcome of a connection made by MensageriaConectar (a
// lost connection, a broker that cannot be reached or refuses the session) the controller
// reconnects by itself every IntervaloReconectar until connected. MensageriaDesconectar, and so
// a refused authentication, switches that off until the next MensageriaConectar.
#include "app/config_panora.h"
#include "app/dispatch.h"
#include "app/fact_list_model.h"
#include "app/health.h"
#include "app/screen_interfaces.h"
#include "app/zoq_ini.h"
#include "messaging/client_protocol.h"
#include "messaging/dataset.h"
#include "messaging/messaging_settings.h"
#include "messaging/prot_msg.h"

#include <QObject>
#include <QString>
#include <QTimer>

#include <chrono>
#include <exception>
#include <functional>
#include <memory>
#include <optional>

namespace panora {

// Blocking message shown when the local database cannot be used; the error text follows it.
inline constexpr char kLocalDatabaseFailureMessage[] =
    "Não foi possível criar o arquivo de configuração.\r"
    "Sem permissão de acesso para criação de arquivo na pasta atual.\r"
    "A aplicação será encerrada.\r";

// Every timing and outside seam of the controller. The defaults are the shipped values.
struct ControllerOptions {
    static constexpr std::chrono::milliseconds kStatusWait{50};
    static constexpr std::chrono::milliseconds kReconnectInterval{30000};
    static constexpr std::chrono::milliseconds kRotationInterval{1000};
    static constexpr std::chrono::milliseconds kAlertSoundInterval{10000};

    // The messaging client's timings, limits and cloud entries. Its broker port and TLS settings
    // are replaced at every connect by those below.
    TClientProtocolOptions messaging = TClientProtocolOptions::defaults();
    // Broker port and TLS files that override the stored PORTA_MQTT, MQTT_CAFILE, MQTT_CERT and
    // MQTT_KEY (the terminal's command line); never stored.
    std::optional<int> brokerPort;
    std::optional<QString> tlsCaFile;
    std::optional<QString> tlsCertFile;
    std::optional<QString> tlsKeyFile;
    // Where the broker user and password of the terminal's own entry come from.
    MessagingSettings deployment = MessagingSettings::defaults();
    // Wait at the start of every status change.
    std::chrono::milliseconds statusWait = kStatusWait;
    // Period of TimerReconectar.
    std::chrono::milliseconds reconnectInterval = kReconnectInterval;
    // Period of TimerPaginacao.
    std::chrono::milliseconds rotationInterval = kRotationInterval;
    // The alert sound is requested at most once in this time.
    std::chrono::milliseconds alertSoundInterval = kAlertSoundInterval;
    // Log location (folder + base name); empty: DefaultLogLocation().
    QString logLocation;
    // Asks the program to end after the local database failed; empty: QCoreApplication::exit(1)
    // once the event loop runs.
    std::function<void()> requestTermination;
};

class TDMPrincipal : public QObject, public IShellController {
    Q_OBJECT

public:
    // Called before each handler of the dispatch table with the message it is given.
    using DispatchObserver = std::function<void(const MessageHandler& pHandler, const TProtMsg& pMsg)>;
    // Called with every envelope the controller hands to the messaging client.
    using SendObserver = std::function<void(const TProtMsg& pMsg)>;

    // The main window must exist before the controller (it receives the blocking messages);
    // it may be null where no window exists, the messages then go to the log only.
    // A local database that cannot be opened, read or written takes the handled path: the
    // message kLocalDatabaseFailureMessage with the error's text, termination requested, and the
    // store inert (defaults, nothing written) for the rest of the run.
    explicit TDMPrincipal(IMainWindow* pMainWindow, ControllerOptions pOptions = {}, QObject* parent = nullptr);
    // Closes an open connection ("Disconnect"), logs "Encerrando aplicação" and releases the log
    // writer: nothing is logged from here on.
    ~TDMPrincipal() override;

    TDMPrincipal(const TDMPrincipal&) = delete;
    TDMPrincipal& operator=(const TDMPrincipal&) = delete;

    // --- Properties and accessors --------------------------------------------------------------
    TConfigPanora& Configuracao() override { return *FConfiguracao; }
    const TConfigPanora& Configuracao() const { return *FConfiguracao; }
    // The build version text without blanks ("0.5.5.7").
    QString VERSAO() const { return FVERSAO; }
    bool EstaAutenticado() const { return FEstaAutenticado; }
    void SetEstaAutenticado(bool value) { FEstaAutenticado = value; }
    Dataset& GetInfoIndicadores() { return *FInfoIndicadores; }
    Dataset& GetInfoGrafico() { return *FInfoGrafico; }
    // Day count of the last message from the server route.
    double DataUltimaComunicacao() const { return FDataUltimaCominicacaoServer; }
    // "Panora - " followed by VERSAO.
    QString GetVersaoDescritiva() const;
    int AlertasQtde() const { return FAlertasQtde; }
    TConfigTela* ConfigTelaAtual() const { return FConfigTelaAtual; }
    int ConfigTelaAtualIndex() const { return FConfigTelaAtualIndex; }
    double DataFatoRelevante() const { return FdataFatoRelevante; }
    // The relevant-fact list (at most AlertasQtde facts, oldest first).
    TFatosRelevantesModel& FatosRelevantes() override { return *FFatosRelevantes; }
    // The indicator and chart tables as the OEE overview shows them (app/feed_indicators.cpp).
    std::optional<TIndicadoresSemana> IndicadoresSemana() const override;
    TPeriodosOEE PeriodosOEE() const override;

    // --- Connection and handshake --------------------------------------------------------------
    // (Re)connects with the current configuration; the client's configuration errors reach the caller.
    void MensageriaConectar() override;
    // Stops reconnecting; closes an open connection and logs "Disconnect"; abandons an attempt
    // to connect that is under way.
    void MensageriaDesconectar() override;
    bool IsConnected() const override;
    // Whole minutes between the last server message and now (absolute, fraction dropped).
    int MinutosInativos() const override;
    // "<Chave>_serverqav": the route every request goes to.
    QString GetServerQAVName() const;
    // Sends one request to the server route; returns at once.
    void EnviarMensagem(const QString& pTipo, const QString& pAcao, const QString& pReservado1,
                        const QString& pReservado2, const QString& pReservado3, const QString& pMensagem) override;
    // Instance name of a connection: "ZOQ_PANORA_<Chave>_<ID>_<pSufixo>".
    QString NomeInstancia(int pSufixo) const;
    // The connection entry "<IP>:<user>:<password>" of the configured broker.
    QString EntradaConexao() const;
    // The broker port and TLS settings a connect uses: the options' overrides, else the stored ones.
    int BrokerPort() const;
    MqttConnection::TlsSettings BrokerTls() const;

    // --- Client events -------------------------------------------------------------------------
    void ClientProtocolReciveMsg(const TProtMsg& pMsg);
    // Main thread, as the client raises it. Waits, logs, and for "connected" sends the handshake.
    void ClientProtocolStatusChanged(TTMSMQTTConnectionStatus AStatus);
    // The receive path: server activity, escape decoding, authentication answer, dispatch.
    // Errors of a handler end the message's handling and reach the caller.
    void DoOnMensageriaReceber(TProtMsg Mensagem);
    // Authentication request, then indicator request.
    void DoOnMensageriaAposConectar();
    void DoOnMensageriaReconectar() {}

    // --- Dispatch handlers (app/dispatch.cpp), in table order ----------------------------------
    void MensagemApontamentoMaquina(const TProtMsg& pMsg);
    void MensagemPanora(const TProtMsg& pMsg);
    void MensagemFatosRelevantes(const TProtMsg& pMsg);
    void MensagemIndicadores(const TProtMsg& pMsg);
    void MensagemMaquinas(const TProtMsg& pMsg);
    void MensagemPlantaFabrica(const TProtMsg& pMsg);
    void MensagemFotoFuncionario(const TProtMsg& pMsg);
    void MensagemSuporte(const TProtMsg& pMsg);
    // Offers the message to every handler of the table, in order.
    void Dispatch(const TProtMsg& pMsg);

    // --- Screen rotation (app/rotation.cpp) ----------------------------------------------------
    // Switches TimerPaginacao on (no effect when it is on).
    void IniciarPaginacao();
    // Switches it off; position and counted seconds stay.
    void PararPaginacao();
    // One second of the current entry; opens the chosen entry's screen unless it is current.
    void TimerPaginacaoTimer();

    // --- Components, state and observers (diagnostics, tests) ---------------------------------
    TClientProtocol& ClientProtocol() { return *FClientProtocol; }
    QTimer& TimerPaginacao() { return *FTimerPaginacao; }
    QTimer& TimerReconectar() { return *FTimerReconectar; }
    bool LocalDatabaseOpen() const { return FConLocal && FConLocal->isOpen(); }
    // Whether the controller reconnects by itself after a non-connected outcome.
    bool ReconnectEnabled() const { return FReconnect; }
    void SetDispatchObserver(DispatchObserver pObserver) { FDispatchObserver = std::move(pObserver); }
    void SetSendObserver(SendObserver pObserver) { FSendObserver = std::move(pObserver); }
    // The figures the controller answers a health query with, now.
    HealthReport Health() const;

private:
    // The screens as the handlers see them: the programming screen when it is current or once it
    // has been opened, the floor plan when it is current; null otherwise.
    IProgrammingScreen* ProgramacaoCorrente() const;
    IProgrammingScreen* ProgramacaoAberta() const;
    IFloorPlanScreen* PlantaCorrente() const;
    // Runs a handler's work; an error is logged with the handler and the message kind, then
    // passed on (it ends the message's handling).
    template <class F>
    void TratarComLog(const char* pManipulador, const TProtMsg& pMsg, F&& f);
    void DataModuleCreate();
    void DataModuleDestroy();
    void ConfigureClient();
    void LocalDatabaseFailed(const std::exception& pError);
    void TimerReconectarTimer();
    void Log(const QString& pMensagem) const;
    // The screen the main window shows (Nenhuma without a window).
    ETelaAtual TelaAtual() const;
    // Whether the alert sound may be requested again at pAgora (day count).
    bool AlertaSonoroLiberado(double pAgora) const;
    void MostrarMensagem(const QString& pMensagem);
    void SendEnvelope(const TProtMsg& pMsg);
    void NotifySent(const TProtMsg& pMsg) const;
    // "telas.result", "paginacao.iniciar", "paginacao.parar", "irpara.layout0N" ("panora").
    void MensagemPaginacao(const TProtMsg& pMsg);
    // "telas.result": the new rotation list replaces the old one once it has been read whole.
    void SubstituirTelas(const QString& pTabela);
    // Opens the screen of a rotation kind through the main window (tvDashBoard: nothing).
    void AbrirTela(ETelaPanora pTela);
    // "suporte" / "saude": the health report, to askers of the terminal's own domain only.
    void AnswerHealthQuery(const TProtMsg& pMsg);
    // Replies to a "suporte" query with `pConteudo` (action + ".result", ID and parameters echoed).
    void AnswerSupportQuery(const TProtMsg& pMsg, const QString& pConteudo);
    // Notes for the health report that data of this kind has just been handled.
    void NoteArrival(DataKind pKind);

    IMainWindow* FMainWindow;
    const ControllerOptions FOptions;

    // Components.
    std::unique_ptr<LocalDatabase> FConLocal;
    std::unique_ptr<TClientProtocol> FClientProtocol;
    std::unique_ptr<QTimer> FTimerPaginacao;
    std::unique_ptr<QTimer> FTimerReconectar;

    // Fields.
    double FDataUltimaCominicacaoServer = 0.0;
    int FAlertasQtde = 0;
    std::unique_ptr<Dataset> FInfoIndicadores;
    std::unique_ptr<Dataset> FInfoGrafico;
    std::unique_ptr<TConfigPanora> FConfiguracao;
    std::unique_ptr<TFatosRelevantesModel> FFatosRelevantes;
    bool FEstaAutenticado = false;
    TConfigTela* FConfigTelaAtual = nullptr;
    int FConfigTelaAtualIndex = -1;
    QString FVERSAO;
    double FdataFatoRelevante = 0.0;

    bool FReconnect = false;
    bool FLocalDatabaseFailed = false;
    TerminalHealth FHealth;

    DispatchObserver FDispatchObserver;
    SendObserver FSendObserver;
};

template <class F>
void TDMPrincipal::TratarComLog(const char* pManipulador, const TProtMsg& pMsg, F&& f)
{
    try {
        f();
    } catch (const std::exception& e) {
        Log(QStringLiteral("%1 (%2/%3): mensagem descartada: %4")
                .arg(QLatin1String(pManipulador), pMsg.Tipo.left(40), pMsg.Acao.left(40), QString::fromUtf8(e.what())));
        throw;
    }
}

} // namespace panora
