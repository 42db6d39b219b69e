#pragma once
// The programming chart feed: the machine list, task lists, production records, daily OEE,
// employee photos and chart settings read from the server's tables into the typed records the
// programming screen takes. Readers validate a whole table before anything is applied, so a bad
// table changes nothing on any screen.
#include "app/screens/programming_screen.h"
#include "messaging/dataset.h"

#include <QByteArray>
#include <QString>
#include <optional>
#include <stdexcept>
#include <vector>

namespace panora {

class EFeedError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// Most rows the feed takes from one table; a larger table is refused whole.
inline constexpr int kFeedRowLimit = 20000;

// An employee met in a production record (COD_FUNCIONARIO, FUNCIONARIO, ID_FUNCIONARIO).
struct TFuncionarioLido {
    std::int32_t Codigo = 0;
    QString Nome;
    QString Identificacao;
};

// A production record with the employee it names.
struct TApontamentoLido {
    TApontamentoDados Dados;
    TFuncionarioLido Funcionario;
};

struct TMaquinaLida {
    TInfoMaquinaDados Info;
    // Read when APONT_SIMULT is 1 and the table has OP_EXECUCAO (and only when asked for).
    std::optional<std::vector<TApontamentoLido>> Apontamentos;
};

// "panora.maquinas.result". `withApontamentos`: decode the nested OP_EXECUCAO tables.
// `now` is the default of the optional status dates.
std::vector<TMaquinaLida> LerMaquinas(const QString& transporte, bool withApontamentos, double now);

struct TTarefaLida {
    TTarefaDados Dados;
    QString Funcionario;        // FUNCIONARIO of an "ATU" row
    std::optional<QImage> Foto; // decoded FUNCIONARIO_FOTO of an "ATU" row
};
// "panora.maquinas.tarefa.result"; all rows of one machine.
std::vector<TTarefaLida> LerTarefas(const QString& transporte);

// Production records of "status.info.result" (Parametro3) and of the nested OP_EXECUCAO table:
// COD_OS_COMPLETO required or optional.
std::vector<TApontamentoLido> LerApontamentos(const QString& transporte, bool codOsCompletoObrigatorio);
// "execucao.result".
std::vector<TApontamentoLido> LerExecucoes(const QString& transporte);

// Chart settings of a "configuracao" push; absent columns stay unset. Empty: reset to defaults.
struct TConfiguracaoLida {
    bool Vazia = true;
    std::optional<int> QtdeHoras, QtdeHorasHistorico;
    std::optional<QString> Campos[6]; // the three prefixes and fields, in their column order
    std::optional<bool> ExibirFoto;
};
TConfiguracaoLida LerConfiguracao(const QString& transporte);

struct TFotoLida {
    std::int32_t Codigo = 0;
    QString Identificacao;
    QString Nome;
    QByteArray Foto; // empty: none
};
// First row of a "sqlquery.result" employee table; nothing when the table has no row.
std::optional<TFotoLida> LerFotoFuncionario(const QString& transporte);

} // namespace panora
