/*
 * Checks how the status enums map to and from their text codes, and what fresh domain records
 * hold. Process codes and task kinds must match exactly. Sensor and machine codes are trimmed,
 * compared ignoring ASCII case, and accept several spellings. Unknown text falls back to a fixed
 * default in each vocabulary. ToString and FromString round-trip every value except smTodas, and
 * the default-constructed TApontamentoInfo and TTarefaMaq are checked field by field.
 */
#include "domain/records.h"
#include "domain/status.h"

#include <gtest/gtest.h>

using namespace panora;

// Only the four exact codes map; any surrounding whitespace, change of case or empty text falls
// back to spParado.
TEST(StatusVocabulary, ProcessIsExactAndUntrimmed)
{
    const struct { QString text; EStatusProcesso expected; } cases[] = {
        {"wsWorking", EStatusProcesso::spTrabalhando},
        {"wsSetup", EStatusProcesso::spSetup},
        {"wsMaintenance", EStatusProcesso::spManutencao},
        {"wsIdle", EStatusProcesso::spParado},
        {" wsWorking", EStatusProcesso::spParado},
        {"wsWorking\t", EStatusProcesso::spParado},
        {"WSWORKING", EStatusProcesso::spParado},
        {"wssetup", EStatusProcesso::spParado},
        {"", EStatusProcesso::spParado},
    };
    for (const auto& c : cases)
        EXPECT_EQ(TStatusProcessoHelper::FromString(c.text), c.expected) << c.text.toStdString();
}

// Accepted forms are the ds and mst prefixes with the English or Portuguese word, or the bare
// Portuguese word. Whitespace at both ends and the leading control character are removed first.
// Inner spaces, punctuation, and empty or blank text give ssParado.
TEST(StatusVocabulary, SensorTrimsAndIgnoresAsciiCase)
{
    // The "\x01" literal is closed before "dsErro" because a hex escape would otherwise absorb the
    // following d.
    const struct { QString text; EStatusSensor expected; } cases[] = {
        {"  dsworking \t\r\n", EStatusSensor::ssTrabalhando},
        {"dsTrabalhando", EStatusSensor::ssTrabalhando},
        {"TRABALHANDO", EStatusSensor::ssTrabalhando},
        {"mstWorking", EStatusSensor::ssTrabalhando},
        {"MSTERROR", EStatusSensor::ssErro},
        {"\x01" "dsErro", EStatusSensor::ssErro},
        {"dsError", EStatusSensor::ssErro},
        {"erro", EStatusSensor::ssErro},
        {"dsStoped", EStatusSensor::ssParado},
        {"Trabalhando!", EStatusSensor::ssParado},
        {"ds Erro", EStatusSensor::ssParado},
        {"", EStatusSensor::ssParado},
        {"   ", EStatusSensor::ssParado},
        // Only ASCII letters fold: a non-ASCII look-alike does not match.
        {QString::fromUtf8("\xC3\x89rro"), EStatusSensor::ssParado},
    };
    for (const auto& c : cases)
        EXPECT_EQ(TStatusSensorHelper::FromString(c.text), c.expected) << c.text.toStdString();
}

// Both the sm-prefixed and bare names match after trimming. "smTodas" and "Todas" are not accepted
// and, like unknown text or an inner space, give smNormal.
TEST(StatusVocabulary, MachineTrimsIgnoresCaseAndNeverGivesTodas)
{
    const struct { QString text; EStatusMaquina expected; } cases[] = {
        {"gargalo", EStatusMaquina::smGargalo},
        {" smGargalo ", EStatusMaquina::smGargalo},
        {"GargaloGerador", EStatusMaquina::smGargaloGerador},
        {"SMGARGALOGERADOR", EStatusMaquina::smGargaloGerador},
        {"PrevisaoOciosidade", EStatusMaquina::smPrevisaoOciosidade},
        {"smPrevisaoOciosidade\n", EStatusMaquina::smPrevisaoOciosidade},
        {"smTodas", EStatusMaquina::smNormal},
        {"Todas", EStatusMaquina::smNormal},
        {"Gargalo Gerador", EStatusMaquina::smNormal},
        {"", EStatusMaquina::smNormal},
    };
    for (const auto& c : cases)
        EXPECT_EQ(TStatusMaquinaHelper::FromString(c.text), c.expected) << c.text.toStdString();
}

// Only uppercase "FUT" and "ATU" select ttFutura and ttAtual; anything else, including lower case,
// a trailing space or "EXE", gives ttExecutada.
TEST(StatusVocabulary, TaskKindIsExactAndCaseSensitive)
{
    EXPECT_EQ(TarefaTipoFromString(u"FUT"), ETarefaTipo::ttFutura);
    EXPECT_EQ(TarefaTipoFromString(u"ATU"), ETarefaTipo::ttAtual);
    EXPECT_EQ(TarefaTipoFromString(u"fut"), ETarefaTipo::ttExecutada);
    EXPECT_EQ(TarefaTipoFromString(u"ATU "), ETarefaTipo::ttExecutada);
    EXPECT_EQ(TarefaTipoFromString(u"EXE"), ETarefaTipo::ttExecutada);
}

// Each code produced by ToString reads back through FromString. ToText gives the Portuguese
// display text, which differs from the code.
TEST(StatusVocabulary, CodesRoundTripAndDisplayTexts)
{
    const struct { EStatusProcesso value; const char* code; QString text; } processes[] = {
        {EStatusProcesso::spParado, "wsIdle", "Parada"},
        {EStatusProcesso::spSetup, "wsSetup", "Setup"},
        {EStatusProcesso::spTrabalhando, "wsWorking", "Trabalhando"},
        {EStatusProcesso::spManutencao, "wsMaintenance", QStringLiteral("Manutenção")},
    };
    for (const auto& c : processes) {
        EXPECT_EQ(TStatusProcessoHelper::ToString(c.value), QLatin1String(c.code));
        EXPECT_EQ(TStatusProcessoHelper::ToText(c.value), c.text);
        EXPECT_EQ(TStatusProcessoHelper::FromString(TStatusProcessoHelper::ToString(c.value)), c.value);
    }

    const struct { EStatusSensor value; const char* code; const char* text; } sensors[] = {
        {EStatusSensor::ssTrabalhando, "mstWorking", "Trabalhando"},
        {EStatusSensor::ssParado, "mstStop", "Parada"},
        {EStatusSensor::ssErro, "mstError", "Erro"},
    };
    for (const auto& c : sensors) {
        EXPECT_EQ(TStatusSensorHelper::ToString(c.value), QLatin1String(c.code));
        EXPECT_EQ(TStatusSensorHelper::ToText(c.value), QLatin1String(c.text));
        EXPECT_EQ(TStatusSensorHelper::FromString(TStatusSensorHelper::ToString(c.value)), c.value);
    }

    // The back column holds what FromString returns: smTodas comes back as smNormal, and every
    // other value as itself.
    const struct { EStatusMaquina value; const char* code; QString text; EStatusMaquina back; } machines[] = {
        {EStatusMaquina::smTodas, "smTodas", "Todas", EStatusMaquina::smNormal},
        {EStatusMaquina::smNormal, "smNormal", "Normal", EStatusMaquina::smNormal},
        {EStatusMaquina::smPrevisaoOciosidade, "smPrevisaoOciosidade",
         QStringLiteral("Previsão de Ociosidade"), EStatusMaquina::smPrevisaoOciosidade},
        {EStatusMaquina::smGargalo, "smGargalo", "Gargalo", EStatusMaquina::smGargalo},
        {EStatusMaquina::smGargaloGerador, "smGargaloGerador", "Gerador de Gargalo",
         EStatusMaquina::smGargaloGerador},
    };
    for (const auto& c : machines) {
        EXPECT_EQ(TStatusMaquinaHelper::ToString(c.value), QLatin1String(c.code));
        EXPECT_EQ(TStatusMaquinaHelper::ToText(c.value), c.text);
        EXPECT_EQ(TStatusMaquinaHelper::FromString(TStatusMaquinaHelper::ToString(c.value)), c.back);
    }
}

// Every integer key of a new record is -1, its status spParado, its times zero and its texts
// empty. A new task has codes 0 and Tipo ttExecutada, the same value TarefaTipoFromString gives
// for unknown text.
TEST(DomainRecords, NewEntriesHoldTheirInitialValues)
{
    const TApontamentoInfo record;
    EXPECT_EQ(record.COD_EMPRESA, -1);
    EXPECT_EQ(record.CODIGO, -1);
    EXPECT_EQ(record.COD_FUNCIONARIO, -1);
    EXPECT_EQ(record.COD_OS, -1);
    EXPECT_EQ(record.COD_OS_AUX, -1);
    EXPECT_EQ(record.SEQ_PROCESSO, -1);
    EXPECT_EQ(record.STATUS, EStatusProcesso::spParado);
    EXPECT_EQ(record.INICIO, 0.0);
    EXPECT_EQ(record.TOTAL_TEMPO_REAL, 0.0);
    EXPECT_FALSE(record.APONTAMENTO_DESASSISTIDO);
    for (const QString* text : {&record.COD_PROCESSO, &record.TITULO_OS, &record.TITULO_PROCESSO,
                                &record.FUNCIONARIO, &record.COD_OS_COMPLETO})
        EXPECT_TRUE(text->isEmpty());

    const TTarefaMaq task;
    EXPECT_EQ(task.Ritimo, ETarefaRitimo::Normal);
    EXPECT_EQ(task.Tipo, ETarefaTipo::ttExecutada);
    EXPECT_EQ(task.CodOS, 0);
    EXPECT_EQ(task.CodOsAux, 0);
    EXPECT_EQ(task.Inicio, 0.0);
    EXPECT_EQ(task.Fim, 0.0);
    EXPECT_TRUE(task.CodPP.isEmpty() && task.LINHA_03.isEmpty() && task.Hint.isEmpty());
}
