#pragma once
// Terminal configuration: identity, broker and company settings, chart framing, screen rotation.
#include <QString>
#include <memory>
#include <vector>

namespace panora {

// Section of the local store holding every configuration key.
inline constexpr char kConfigSection[] = "ZOQPANORA";

// Broker host used when the store has no "SERVIDOR_NOME" (fixed at build time).
QString DefaultBrokerHost();

// MQTT port used when the store has no usable "PORTA_MQTT".
inline constexpr int kDefaultMqttPort = 1883;
// Whether `text` is a port number: decimal digits only, 1..65535.
bool ParseMqttPort(const QString& text, int& port);

enum class ETelaPanora {
    tvGeral = 0,
    tvProgramacaoFabrica = 1,
    tvFatosRelevantes = 2,
    tvSetores = 3,
    tvDashBoard = 4,
};

class TTelaPanoraHelper {
public:
    // Trimmed, exact match of "tvSetores", "tvFatosRelevantes", "tvProgramacaoFabrica";
    // anything else is tvGeral.
    static ETelaPanora FromString(const QString& pTexto);
    // Name of kinds 0-3; tvDashBoard has no text (empty).
    static QString ToString(ETelaPanora pTela);
};

// One entry of the screen rotation.
class TConfigTela {
public:
    TConfigTela(ETelaPanora pTela, int pSegundos) : FTela(pTela), FSegundos(pSegundos) {}

    ETelaPanora Tela() const { return FTela; }
    void SetTela(ETelaPanora value) { FTela = value; }
    // Seconds the screen stays.
    int Segundos() const { return FSegundos; }
    void SetSegundos(int value) { FSegundos = value; }
    // Seconds already spent on the screen.
    int TempoExec() const { return FTempoExec; }
    void SetTempoExec(int value) { FTempoExec = value; }

private:
    ETelaPanora FTela;
    int FSegundos;
    int FTempoExec = 0;
};

// Broker and company settings.
class TConfigMensageria {
public:
    int Porta() const { return FPorta; }
    void SetPorta(int value) { FPorta = value; }
    // Broker host name or address.
    QString IP() const { return FIP; }
    void SetIP(const QString& value) { FIP = value; }
    // Company key ("ID_EMPRESA").
    QString Chave() const { return FChave; }
    void SetChave(const QString& value) { FChave = value; }
    // MQTT port of the broker ("PORTA_MQTT", 1..65535); Porta is another setting.
    int MqttPort() const { return FMqttPort; }
    void SetMqttPort(int value) { FMqttPort = value; }
    // TLS to the broker ("MQTT_CAFILE", "MQTT_CERT", "MQTT_KEY"); off while all are empty.
    // Read only: nothing in the program writes them.
    QString TlsCaFile() const { return FTlsCaFile; }
    void SetTlsCaFile(const QString& value) { FTlsCaFile = value; }
    QString TlsCertFile() const { return FTlsCertFile; }
    void SetTlsCertFile(const QString& value) { FTlsCertFile = value; }
    QString TlsKeyFile() const { return FTlsKeyFile; }
    void SetTlsKeyFile(const QString& value) { FTlsKeyFile = value; }

private:
    int FPorta = 0;
    QString FIP;
    QString FChave;
    int FMqttPort = kDefaultMqttPort;
    QString FTlsCaFile;
    QString FTlsCertFile;
    QString FTlsKeyFile;
};

class TConfigPanora {
public:
    // Owning rotation list; never persisted.
    using TListaTelas = std::vector<std::unique_ptr<TConfigTela>>;

    TConfigPanora();
    TConfigPanora(const TConfigPanora&) = delete;
    TConfigPanora& operator=(const TConfigPanora&) = delete;

    int ID() const { return FID; }
    void SetID(int value) { FID = value; }
    TConfigMensageria& Mensageria() { return *FMensageria; }
    const TConfigMensageria& Mensageria() const { return *FMensageria; }
    QString Nome() const { return FNome; }
    void SetNome(const QString& value) { FNome = value; }
    TListaTelas& Telas() { return FTelas; }
    const TListaTelas& Telas() const { return FTelas; }
    bool TeclaCheia() const { return FTeclaCheia; }
    void SetTeclaCheia(bool value) { FTeclaCheia = value; }
    int QTDE_HORAS() const { return FQTDE_HORAS; }
    void SetQTDE_HORAS(int value) { FQTDE_HORAS = value; }
    int QTDE_HORAS_HISTORICO() const { return FQTDE_HORAS_HISTORICO; }
    void SetQTDE_HORAS_HISTORICO(int value) { FQTDE_HORAS_HISTORICO = value; }
    QString TAREFA_CAMPO_01() const { return FTAREFA_CAMPO_01; }
    void SetTAREFA_CAMPO_01(const QString& value) { FTAREFA_CAMPO_01 = value; }
    QString TAREFA_CAMPO_02() const { return FTAREFA_CAMPO_02; }
    void SetTAREFA_CAMPO_02(const QString& value) { FTAREFA_CAMPO_02 = value; }
    QString TAREFA_CAMPO_03() const { return FTAREFA_CAMPO_03; }
    void SetTAREFA_CAMPO_03(const QString& value) { FTAREFA_CAMPO_03 = value; }
    QString TAREFA_CAMPO_01_PREFIXO() const { return FTAREFA_CAMPO_01_PREFIXO; }
    void SetTAREFA_CAMPO_01_PREFIXO(const QString& value) { FTAREFA_CAMPO_01_PREFIXO = value; }
    QString TAREFA_CAMPO_02_PREFIXO() const { return FTAREFA_CAMPO_02_PREFIXO; }
    void SetTAREFA_CAMPO_02_PREFIXO(const QString& value) { FTAREFA_CAMPO_02_PREFIXO = value; }
    QString TAREFA_CAMPO_03_PREFIXO() const { return FTAREFA_CAMPO_03_PREFIXO; }
    void SetTAREFA_CAMPO_03_PREFIXO(const QString& value) { FTAREFA_CAMPO_03_PREFIXO = value; }
    bool EXIBIR_FOTO_FUNCIONARIO() const { return FEXIBIR_FOTO_FUNCIONARIO; }
    void SetEXIBIR_FOTO_FUNCIONARIO(bool value) { FEXIBIR_FOTO_FUNCIONARIO = value; }
    QString GUID() const { return FGUID; }
    void SetGUID(const QString& value) { FGUID = value; }
    QString DASHBOARD_CODIGO() const { return FDASHBOARD_CODIGO; }
    void SetDASHBOARD_CODIGO(const QString& value) { FDASHBOARD_CODIGO = value; }

    // Reads every key from the local store; a blank GUID is generated and stored at once.
    // "PORTA_MQTT" missing or not a port reads as 1883.
    // Store errors (LocalStoreError) reach the caller.
    void CarregarConfiguracao();
    // Writes every key except the GUID and the TLS files back to the local store, one value at a
    // time; "PORTA_MQTT" last.
    void SalvarConfiguracao() const;
    // Resets the server-controlled chart settings; writes nothing.
    void SetDefaultValue();

private:
    int FID = 0;
    std::unique_ptr<TConfigMensageria> FMensageria;
    QString FNome;
    TListaTelas FTelas;
    bool FTeclaCheia = false;
    int FQTDE_HORAS = 10;
    int FQTDE_HORAS_HISTORICO = 3;
    QString FTAREFA_CAMPO_01;
    QString FTAREFA_CAMPO_02;
    QString FTAREFA_CAMPO_03;
    QString FTAREFA_CAMPO_01_PREFIXO;
    QString FTAREFA_CAMPO_02_PREFIXO;
    QString FTAREFA_CAMPO_03_PREFIXO;
    bool FEXIBIR_FOTO_FUNCIONARIO = false;
    QString FGUID;
    QString FDASHBOARD_CODIGO;
};

} // namespace panora
