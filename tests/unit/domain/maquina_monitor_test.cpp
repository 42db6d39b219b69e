// The machine status snapshot of a "status.info.result" message.
#include "domain/maquina_monitor.h"
#include "messaging/clock.h"
#include "messaging/transport.h"

#include <gtest/gtest.h>

using namespace panora;

namespace {

// Instant the pinned clock returns in every test; the expected process dates are computed from it
// with toDayCount.
const QDateTime kT0(QDate(2024, 3, 5), QTime(10, 37, 0));

class SnapshotTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // Pins the clock so that a process state without its own time is dated at kT0; TearDown
        // sets an empty source again so the pin does not outlive the test.
        Clock::setSource([] { return kT0; });
    }
    void TearDown() override { Clock::setSource({}); }

    // Serializes a one-row sensor table through the transport. With semUmidade, the
    // ULTIMO_REG_UMIDADE column and its value are left out, which LoadFromMessage rejects. The
    // default operation "dsError" yields ssErro, and the 45000.5 in DT_ULTIMA_COMUNICACAO becomes
    // STATUS_SENSOR_DATA.
    static QString sensor(bool semUmidade = false, const char* operation = "dsError")
    {
        Dataset t;
        t.addField(QStringLiteral("ULTIMO_REG_TEMPERATURA"), FieldType::Double);
        if (!semUmidade)
            t.addField(QStringLiteral("ULTIMO_REG_UMIDADE"), FieldType::Int32);
        t.addField(QStringLiteral("INFORMAR_MP"), FieldType::Int32);
        t.addField(QStringLiteral("DT_ULTIMA_COMUNICACAO"), FieldType::DateTime);
        t.addField(QStringLiteral("ULTIMO_REG_OPERACAO"), FieldType::String);
        t.open();
        // Values follow the field order declared above, so each branch supplies exactly one value
        // per column.
        if (semUmidade)
            t.appendRow({20.5, qint32(0), Value::dateTime(45000.5), operation});
        else
            t.appendRow({20.5, qint32(40), qint32(0), Value::dateTime(45000.5), operation});
        return TZOQFDTransport::ConvertToString(t);
    }

    // Serializes two record rows whose CODIGO, when the column exists, is 1 and secondCode.
    // Passing 1 repeats the code, which only matters if comCodigo adds the column.
    static QString apontamentoList(bool comCodigo, int secondCode)
    {
        Dataset t;
        for (const char* c :
             {"COD_EMPRESA", "SEQ_PROCESSO_PROD", "COD_OS", "COD_OS_AUX", "COD_FUNCIONARIO", "QTDE"})
            t.addField(QLatin1String(c), FieldType::Int32);
        for (const char* c :
             {"COD_BARR", "TP_MAQUINA", "SUBTITULO", "FUNCIONARIO", "TIPO_APONTAMENTO", "ID_FUNCIONARIO"})
            t.addField(QLatin1String(c), FieldType::String);
        if (comCodigo)
            t.addField(QStringLiteral("CODIGO"), FieldType::Int32);
        t.open();
        for (int code : {1, secondCode}) {
            std::vector<Value> row{qint32(1), qint32(1), qint32(1), qint32(1), qint32(1),   qint32(1),
                                     "b",       "t",       "s",       "f",       "wsWorking", "i"};
            if (comCodigo)
                row.push_back(qint32(code));
            t.appendRow(row);
        }
        return TZOQFDTransport::ConvertToString(t);
    }

    // Builds a status.info.result message: Parametro2 carries the process state, optionally
    // followed by "#" and a time; Parametro3 carries the record table and Mensagem the sensor
    // table.
    static TProtMsg mensagem(const QString& p2, const QString& p3 = {}, const QString& m = {})
    {
        TProtMsg msg;
        InicializarProtMsg(msg);
        msg.Acao = QStringLiteral("status.info.result");
        msg.Parametro2 = p2;
        msg.Parametro3 = p3;
        msg.Mensagem = m;
        return msg;
    }
};

// With a time after "#", the date is that time: 08:00 is 2 h 37 min before kT0's 10:37, so now
// minus 2/24 minus 37/1440 days. Without a time the date is now. A leading space or a second "#"
// falls back to spParado. With no sensor table the sensor stays at ssParado.
TEST_F(SnapshotTest, ProcessStateFromParametro2)
{
    const double now = toDayCount(kT0);
    const struct {
        const char* p2;
        EStatusProcesso status;
        double data;
    } casos[] = {
        {"wsWorking#2024-03-05T08:00:00", EStatusProcesso::spTrabalhando, now - 2.0 / 24 - 37.0 / 1440},
        {"wsSetup", EStatusProcesso::spSetup, now},
        {"", EStatusProcesso::spParado, now},
        {" wsSetup", EStatusProcesso::spParado, now},
        {"wsSetup#a#b", EStatusProcesso::spParado, now},
    };
    for (const auto& c : casos) {
        SCOPED_TRACE(c.p2);
        TMaquinaMonitor m;
        m.LoadFromMessage(mensagem(QString::fromLatin1(c.p2)));
        EXPECT_EQ(m.STATUS_PROCESSO, c.status);
        EXPECT_NEAR(m.STATUS_PROCESSO_DATA, c.data, 1e-9);
        EXPECT_EQ(m.STATUS_SENSOR, EStatusSensor::ssParado);
    }
}

TEST_F(SnapshotTest, SensorRowGivesTheSensorState)
{
    TMaquinaMonitor m;
    m.LoadFromMessage(mensagem({}, {}, sensor()));
    EXPECT_EQ(m.STATUS_SENSOR, EStatusSensor::ssErro);
    EXPECT_DOUBLE_EQ(m.STATUS_SENSOR_DATA, 45000.5);
}

// Each message fails as a whole, even where Parametro2 alone is valid: the preset spManutencao
// survives and the sensor is not set from the table.
TEST_F(SnapshotTest, FailuresApplyNothing)
{
    const struct {
        const char* nome;
        TProtMsg msg;
    } casos[] = {
        {"empty date after #", mensagem(QStringLiteral("wsWorking#"), {}, sensor(false, "dsWorking"))},
        {"sensor row without ULTIMO_REG_UMIDADE", mensagem(QStringLiteral("wsSetup"), {}, sensor(true))},
        {"repeated record code", mensagem(QStringLiteral("wsSetup"), apontamentoList(true, 1))},
        {"records that are not a table", mensagem(QStringLiteral("wsSetup"), QStringLiteral("x"))},
    };
    for (const auto& c : casos) {
        SCOPED_TRACE(c.nome);
        TMaquinaMonitor m;
        m.STATUS_PROCESSO = EStatusProcesso::spManutencao;
        EXPECT_ANY_THROW(m.LoadFromMessage(c.msg));
        EXPECT_EQ(m.STATUS_PROCESSO, EStatusProcesso::spManutencao);
        EXPECT_EQ(m.STATUS_SENSOR, EStatusSensor::ssParado);
    }
    // Without the CODIGO column the same two rows load without error, and the process state is
    // applied.
    TMaquinaMonitor semCodigo;
    EXPECT_NO_THROW(semCodigo.LoadFromMessage(mensagem(QStringLiteral("wsSetup"), apontamentoList(false, 1))));
    EXPECT_EQ(semCodigo.STATUS_PROCESSO, EStatusProcesso::spSetup);
}

} // namespace
