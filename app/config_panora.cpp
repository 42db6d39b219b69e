/*
 * Loads the terminal's settings from one section of the local store into TConfigPanora and its
 * messaging sub-object, and writes them back. Every read goes through readKey with a fallback.
 * Numeric keys pass through parseWholeNumber or ParseMqttPort, so text that is not a number gives
 * a default instead of an error. SalvarConfiguracao writes whatever the fields hold, including
 * those fallbacks, so it is only meaningful after CarregarConfiguracao. The screen helpers convert
 * between the rotation enum and its stored text.
 */
#include "app/config_panora.h"

#include "app/zoq_ini.h"
#include "domain/status.h"

#include <QUuid>
#include <limits>
#include <optional>

#ifndef PANORA_DEFAULT_BROKER_HOST
// A build may define its own host before this point; it is only the fallback for a missing
// SERVIDOR_NOME.
#define PANORA_DEFAULT_BROKER_HOST "localhost"
#endif

namespace panora {
namespace {

// The hour defaults are shared by the load and by SetDefaultValue, so a reset and a missing or
// non-numeric key give the same values.
constexpr int kDefaultPorta = 5040;
constexpr int kDefaultQtdeHoras = 10;
constexpr int kDefaultQtdeHorasHistorico = 3;
// Yes/no keys are stored as these words and read by exact comparison with kSim, so "sim" or "S"
// read as false.
const QString kSim = QStringLiteral("SIM");
const QString kNao = QStringLiteral("NAO");

// Whole decimal number with an optional sign and nothing else (no blanks), in 32-bit range.
std::optional<int> parseWholeNumber(const QString& text)
{
    qsizetype i = 0;
    bool negative = false;
    if (i < text.size() && (text[i] == u'-' || text[i] == u'+')) {
        negative = text[i] == u'-';
        ++i;
    }
    // An empty text or a lone sign has no digits and is rejected.
    if (i == text.size())
        return std::nullopt;
    qint64 value = 0;
    for (; i < text.size(); ++i) {
        const char16_t c = text[i].unicode();
        if (c < u'0' || c > u'9')
            return std::nullopt;
        value = value * 10 + (c - u'0');
        // Accumulation stops once the value passes int max + 1, so qint64 cannot overflow on long
        // digit runs; the extra one lets "-2147483648" through.
        if (value > qint64(std::numeric_limits<int>::max()) + 1)
            return std::nullopt;
    }
    if (negative)
        value = -value;
    // Example: "2147483648" survives the loop but is rejected here as positive, while
    // "-2147483648" becomes the int minimum.
    if (value > std::numeric_limits<int>::max() || value < std::numeric_limits<int>::min())
        return std::nullopt;
    return static_cast<int>(value);
}

// Every key lives in kConfigSection; the caller supplies the value used when the key is absent.
QString readKey(const char* key, const QString& fallback)
{
    return TZOQIni::GetValue(QLatin1String(kConfigSection), QLatin1String(key), fallback);
}

void writeKey(const char* key, const QString& value)
{
    TZOQIni::SetValue(QLatin1String(kConfigSection), QLatin1String(key), value);
}

// Braced, upper-case UUID text, the form stored under GUID_PANORA.
QString newGuidText()
{
    return QUuid::createUuid().toString(QUuid::WithBraces).toUpper();
}

} // namespace

bool ParseMqttPort(const QString& text, int& port)
{
    // Empty text and more than five characters are rejected before any conversion, and every
    // character must be an ASCII digit.
    if (text.isEmpty() || text.size() > 5)
        return false;
    for (const QChar c : text)
        if (c < u'0' || c > u'9')
            return false;
    // This cannot fail: the text is one to five digits. Example: "08080" gives 8080, while "0" and
    // "65536" fail the range test. On failure `port` is left untouched, so the caller's preset
    // value stays.
    const int value = text.toInt();
    if (value < 1 || value > 65535)
        return false;
    port = value;
    return true;
}

QString DefaultBrokerHost()
{
    return QStringLiteral(PANORA_DEFAULT_BROKER_HOST);
}

ETelaPanora TTelaPanoraHelper::FromString(const QString& pTexto)
{
    // Only the three names are matched; "tvGeral", "tvDashBoard" and anything else give tvGeral.
    // The empty text from ToString(tvDashBoard) therefore reads back as tvGeral.
    const QStringView text = trimControl(pTexto);
    if (text == u"tvSetores")
        return ETelaPanora::tvSetores;
    if (text == u"tvFatosRelevantes")
        return ETelaPanora::tvFatosRelevantes;
    if (text == u"tvProgramacaoFabrica")
        return ETelaPanora::tvProgramacaoFabrica;
    return ETelaPanora::tvGeral;
}

QString TTelaPanoraHelper::ToString(ETelaPanora pTela)
{
    switch (pTela) {
    case ETelaPanora::tvGeral: return QStringLiteral("tvGeral");
    case ETelaPanora::tvProgramacaoFabrica: return QStringLiteral("tvProgramacaoFabrica");
    case ETelaPanora::tvFatosRelevantes: return QStringLiteral("tvFatosRelevantes");
    case ETelaPanora::tvSetores: return QStringLiteral("tvSetores");
    // tvDashBoard has no text and falls through to the empty return.
    case ETelaPanora::tvDashBoard: break;
    }
    return QString();
}

// The messaging object is created here, so the Mensageria accessors and the load and save can
// dereference it without a check.
TConfigPanora::TConfigPanora()
    : FMensageria(std::make_unique<TConfigMensageria>())
{
}

void TConfigPanora::CarregarConfiguracao()
{
    // The ID comes first: the default name depends on it. Not a number: 0.
    FID = parseWholeNumber(readKey("ID_PANORA", QStringLiteral("0"))).value_or(0);
    FDASHBOARD_CODIGO = readKey("DASHBOARD_CODIGO", QString());

    FGUID = readKey("GUID_PANORA", QString());
    // Save never writes GUID_PANORA, so this immediate write is the only way a generated GUID
    // reaches the store.
    if (trimControl(FGUID).isEmpty()) {
        FGUID = newGuidText();
        writeKey("GUID_PANORA", FGUID);
    }

    // Example: ID 7 and no NOME key give "PANORA_7".
    FNome = readKey("NOME", QStringLiteral("PANORA_") + QString::number(FID));
    FTeclaCheia = readKey("TELA_CHEIA", kNao) == kSim;

    // A port that is not a whole number falls back to the default port; the messaging
    // connection does not use it, the setup screen only shows and edits it.
    const int porta =
        parseWholeNumber(readKey("SERVIDOR_PORTA", QString::number(kDefaultPorta))).value_or(kDefaultPorta);
    FMensageria->SetChave(readKey("ID_EMPRESA", QStringLiteral("000.000.000")));
    FMensageria->SetIP(readKey("SERVIDOR_NOME", DefaultBrokerHost()));
    FMensageria->SetPorta(porta);
    int mqttPort = kDefaultMqttPort;
    // The result is ignored on purpose: when the text is not a port, mqttPort keeps 1883.
    ParseMqttPort(readKey("PORTA_MQTT", QString::number(kDefaultMqttPort)), mqttPort);
    FMensageria->SetMqttPort(mqttPort);
    FMensageria->SetTlsCaFile(readKey("MQTT_CAFILE", QString()));
    FMensageria->SetTlsCertFile(readKey("MQTT_CERT", QString()));
    FMensageria->SetTlsKeyFile(readKey("MQTT_KEY", QString()));

    // Chart hours that are not whole numbers fall back to 10 and 3 instead of stopping the
    // load: the server pushes its own values later anyway.
    FQTDE_HORAS = parseWholeNumber(readKey("QTDE_HORAS", QString::number(kDefaultQtdeHoras)))
                      .value_or(kDefaultQtdeHoras);
    FQTDE_HORAS_HISTORICO =
        parseWholeNumber(readKey("QTDE_HORAS_HISTORICO", QString::number(kDefaultQtdeHorasHistorico)))
            .value_or(kDefaultQtdeHorasHistorico);

    FTAREFA_CAMPO_01_PREFIXO = readKey("TAREFA_CAMPO_01_PREFIXO", QString());
    FTAREFA_CAMPO_01 = readKey("TAREFA_CAMPO_01", QString());
    FTAREFA_CAMPO_02_PREFIXO = readKey("TAREFA_CAMPO_02_PREFIXO", QString());
    FTAREFA_CAMPO_02 = readKey("TAREFA_CAMPO_02", QString());
    FTAREFA_CAMPO_03_PREFIXO = readKey("TAREFA_CAMPO_03_PREFIXO", QString());
    FTAREFA_CAMPO_03 = readKey("TAREFA_CAMPO_03", QString());

    // A missing key reads as "SIM", so photos are shown by default.
    FEXIBIR_FOTO_FUNCIONARIO = readKey("EXIBIR_FOTO_FUNCIONARIO", kSim) == kSim;
}

void TConfigPanora::SalvarConfiguracao() const
{
    writeKey("ID_PANORA", QString::number(FID));
    writeKey("DASHBOARD_CODIGO", FDASHBOARD_CODIGO);
    // Goes through the Nome() getter, which returns FNome.
    writeKey("NOME", Nome());
    writeKey("ID_EMPRESA", FMensageria->Chave());
    writeKey("SERVIDOR_NOME", FMensageria->IP());
    // The port written back is the parsed one, so an unparsable stored value becomes 5040 after
    // the next save.
    writeKey("SERVIDOR_PORTA", QString::number(FMensageria->Porta()));
    writeKey("QTDE_HORAS", QString::number(FQTDE_HORAS));
    writeKey("QTDE_HORAS_HISTORICO", QString::number(FQTDE_HORAS_HISTORICO));
    writeKey("TAREFA_CAMPO_01_PREFIXO", FTAREFA_CAMPO_01_PREFIXO);
    writeKey("TAREFA_CAMPO_01", FTAREFA_CAMPO_01);
    writeKey("TAREFA_CAMPO_02_PREFIXO", FTAREFA_CAMPO_02_PREFIXO);
    writeKey("TAREFA_CAMPO_02", FTAREFA_CAMPO_02);
    writeKey("TAREFA_CAMPO_03_PREFIXO", FTAREFA_CAMPO_03_PREFIXO);
    writeKey("TAREFA_CAMPO_03", FTAREFA_CAMPO_03);
    writeKey("TELA_CHEIA", FTeclaCheia ? kSim : kNao);
    writeKey("EXIBIR_FOTO_FUNCIONARIO", FEXIBIR_FOTO_FUNCIONARIO ? kSim : kNao);
    writeKey("PORTA_MQTT", QString::number(FMensageria->MqttPort()));
}

void TConfigPanora::SetDefaultValue()
{
    // Only the chart hours, task fields and photo flag change. ID, name, GUID, messaging, full
    // screen and dashboard code are kept. The photo flag becomes true even though its field
    // initializer is false.
    FQTDE_HORAS = kDefaultQtdeHoras;
    FQTDE_HORAS_HISTORICO = kDefaultQtdeHorasHistorico;
    FTAREFA_CAMPO_01.clear();
    FTAREFA_CAMPO_02.clear();
    FTAREFA_CAMPO_03.clear();
    FTAREFA_CAMPO_01_PREFIXO.clear();
    FTAREFA_CAMPO_02_PREFIXO.clear();
    FTAREFA_CAMPO_03_PREFIXO.clear();
    FEXIBIR_FOTO_FUNCIONARIO = true;
}

} // namespace panora
