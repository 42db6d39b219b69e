/*
 * Turns one "status.info.result" message into sensor and process state and ignores every other
 * action. The production records in Parametro3 are checked column by column and then discarded.
 * The first row of Mensagem supplies the sensor state and its last contact time. Parametro2
 * carries a process code, optionally followed by an ISO timestamp after '#'. All values go into
 * locals, and the four members are assigned together at the end, so an exception raised before
 * that point leaves the previous state untouched.
 */
#include "domain/maquina_monitor.h"

#include "messaging/clock.h"
#include "messaging/dataset.h"
#include "messaging/transport.h"

#include <QDateTime>
#include <QSet>

namespace panora {
namespace {

// The presence of each column is checked on every row before any value is read.
const char* const kColunasApontamento[] = {
    "COD_EMPRESA", "COD_BARR",  "SEQ_PROCESSO_PROD", "TP_MAQUINA",  "COD_OS",
    "COD_OS_AUX",  "SUBTITULO", "COD_FUNCIONARIO",   "FUNCIONARIO", "TIPO_APONTAMENTO"};
const char* const kColunasSensor[] = {"ULTIMO_REG_TEMPERATURA", "ULTIMO_REG_UMIDADE", "INFORMAR_MP",
                                      "DT_ULTIMA_COMUNICACAO", "ULTIMO_REG_OPERACAO"};

Field exigir(const Dataset& ds, const char* nome)
{
    const std::optional<Field> f = ds.findField(QLatin1String(nome));
    if (!f)
        throw EMaquinaMonitorError(std::string("coluna ausente: ") + nome);
    return *f;
}

// Reads each column the way its type is given, so that an unreadable value fails the load.
void lerInteiro(const Dataset& ds, const char* nome)
{
    exigir(ds, nome).asInteger();
}
void lerTexto(const Dataset& ds, const char* nome)
{
    exigir(ds, nome).asString();
}

void validarApontamentos(Dataset& ds)
{
    // When a CODIGO column exists, its values must be distinct across rows: the codes 7, 9, 7
    // throw on the third row.
    QSet<qint32> codigos;
    const std::optional<Field> codigo = ds.findField(QStringLiteral("CODIGO"));
    const bool desenho = ds.findField(QStringLiteral("N_DESENHO")).has_value();
    for (ds.first(); !ds.eof(); ds.next()) {
        for (const char* nome : kColunasApontamento)
            exigir(ds, nome);
        for (const char* nome :
             {"COD_EMPRESA", "SEQ_PROCESSO_PROD", "COD_OS", "COD_OS_AUX", "COD_FUNCIONARIO"})
            lerInteiro(ds, nome);
        for (const char* nome : {"COD_BARR", "TP_MAQUINA", "SUBTITULO", "FUNCIONARIO", "TIPO_APONTAMENTO"})
            lerTexto(ds, nome);
        // These columns are read only where recNo() reports 0; the drawing's revision and position
        // are required only when an N_DESENHO column exists.
        if (ds.recNo() == 0) {
            lerTexto(ds, "ID_FUNCIONARIO");
            lerInteiro(ds, "QTDE");
            if (desenho) {
                lerTexto(ds, "REVISAO_DESENHO");
                lerTexto(ds, "POSICAO_DESENHO");
            }
        }
        // Both columns are optional, but when present they must read as date-times.
        for (const char* nome : {"DT_INICIO", "DT_TERMINO_PREVISTO"}) {
            if (const std::optional<Field> f = ds.findField(QLatin1String(nome)))
                f->asDateTime();
        }
        if (codigo) {
            const qint32 c = codigo->asInteger();
            if (codigos.contains(c))
                throw EMaquinaMonitorError("CODIGO repetido nos apontamentos: " + std::to_string(c));
            codigos.insert(c);
        }
    }
}

// ISO 8601 date, optional time, optional zone offset; with an offset the value is brought to UTC.
double lerIso8601(const QString& texto)
{
    QDateTime dt = QDateTime::fromString(texto, Qt::ISODateWithMs);
    if (!dt.isValid())
        dt = QDateTime::fromString(texto, Qt::ISODate);
    if (!dt.isValid())
        throw EMaquinaMonitorError("data inválida no status do processo: " + texto.toStdString());
    // A value with an offset is moved to UTC and rebuilt from its date and time alone, so 10:00 at
    // +02:00 gives 08:00; without an offset, the written time is kept.
    if (dt.timeSpec() == Qt::OffsetFromUTC || dt.timeSpec() == Qt::UTC) {
        const QDateTime utc = dt.toUTC();
        return toDayCount(QDateTime(utc.date(), utc.time()));
    }
    return toDayCount(QDateTime(dt.date(), dt.time()));
}

} // namespace

// The second initializer reads the first, which relies on STATUS_SENSOR_DATA being declared before
// STATUS_PROCESSO_DATA.
TMonitorInfo::TMonitorInfo() : STATUS_SENSOR_DATA(nowAsDayCount()), STATUS_PROCESSO_DATA(STATUS_SENSOR_DATA)
{
}

void TMaquinaMonitor::LoadFromMessage(const TProtMsg& pMessage)
{
    if (pMessage.Acao != u"status.info.result")
        return;

    // The records are parsed and validated only; nothing from them is stored.
    if (!trimControl(pMessage.Parametro3).isEmpty()) {
        Dataset apontamentos;
        TZOQFDTransport::ConvertFromString(apontamentos, pMessage.Parametro3);
        validarApontamentos(apontamentos);
    }

    // The defaults are the current values, so an empty Mensagem or a dataset with no rows leaves
    // the sensor state as it was.
    EStatusSensor sensor = STATUS_SENSOR;
    double sensorData = STATUS_SENSOR_DATA;
    if (!trimControl(pMessage.Mensagem).isEmpty()) {
        Dataset sensores;
        TZOQFDTransport::ConvertFromString(sensores, pMessage.Mensagem);
        if (sensores.recordCount() > 0) {
            sensores.first();
            for (const char* nome : kColunasSensor)
                exigir(sensores, nome);
            exigir(sensores, "ULTIMO_REG_TEMPERATURA").asFloat();
            lerInteiro(sensores, "ULTIMO_REG_UMIDADE");
            lerInteiro(sensores, "INFORMAR_MP");
            sensorData = exigir(sensores, "DT_ULTIMA_COMUNICACAO").asDateTime();
            sensor = TStatusSensorHelper::FromString(exigir(sensores, "ULTIMO_REG_OPERACAO").asString());
        }
    }

    // Unlike the sensor state, an empty Parametro2 resets the process to spParado, stamped with
    // the current time.
    EStatusProcesso processo = EStatusProcesso::spParado;
    double processoData = nowAsDayCount();
    if (!trimControl(pMessage.Parametro2).isEmpty()) {
        const QStringList partes = pMessage.Parametro2.split(QLatin1Char('#'));
        // Only exactly one '#' splits the code from the timestamp; otherwise the whole text goes
        // to the exact, untrimmed FromString, so "wsWorking#x#y" or "wsWorking " yields spParado.
        if (partes.size() == 2) {
            processo = TStatusProcessoHelper::FromString(partes[0]);
            processoData = lerIso8601(partes[1]);
        } else {
            processo = TStatusProcessoHelper::FromString(pMessage.Parametro2);
        }
    }

    STATUS_SENSOR = sensor;
    STATUS_SENSOR_DATA = sensorData;
    STATUS_PROCESSO = processo;
    STATUS_PROCESSO_DATA = processoData;
}

} // namespace panora
