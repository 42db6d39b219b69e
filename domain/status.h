#pragma once
// Status vocabularies of machines, sensors, processes and tasks, and their text codes.
#include <QString>
#include <QStringView>

namespace panora {

// What is being done on a machine (state of its open production record).
enum class EStatusProcesso { spParado = 0, spSetup = 1, spTrabalhando = 2, spManutencao = 3 };

// What the machine's own sensor reports.
enum class EStatusSensor { ssTrabalhando = 0, ssParado = 1, ssErro = 2 };

// Bottleneck classification of a machine; smTodas is only a filter value.
enum class EStatusMaquina {
    smTodas = 0,
    smNormal = 1,
    smPrevisaoOciosidade = 2,
    smGargalo = 3,
    smGargaloGerador = 4,
};

// Pace of a scheduled task against its plan; travels as its ordinal.
enum class ETarefaRitimo { Normal = 0, Risco = 1, Critico = 2 };

// Where a task stands in time.
enum class ETarefaTipo { ttExecutada = 0, ttAtual = 1, ttFutura = 2 };

class TStatusProcessoHelper {
public:
    // Exact, case-sensitive, untrimmed match; anything unknown is spParado.
    static EStatusProcesso FromString(QStringView text);
    static QString ToString(EStatusProcesso value);
    static QString ToText(EStatusProcesso value);
};

class TStatusSensorHelper {
public:
    // Trimmed, ASCII-case-insensitive match; anything unknown is ssParado.
    static EStatusSensor FromString(QStringView text);
    static QString ToString(EStatusSensor value);
    static QString ToText(EStatusSensor value);
};

class TStatusMaquinaHelper {
public:
    // Trimmed, ASCII-case-insensitive match; anything unknown is smNormal, never smTodas.
    static EStatusMaquina FromString(QStringView text);
    static QString ToString(EStatusMaquina value);
    static QString ToText(EStatusMaquina value);
};

// Task kind from the three-letter TIPO column: "FUT" and "ATU" exactly, anything else executed.
ETarefaTipo TarefaTipoFromString(QStringView text);

// The text without leading and trailing characters up to and including the blank (blanks and
// control characters), as the received codes are compared.
QStringView trimControl(QStringView text);

} // namespace panora
