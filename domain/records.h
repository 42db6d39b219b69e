#pragma once
// Production-record entries, task entries and plant sectors: plain data holders.
#include "domain/status.h"

#include <QString>
#include <cstdint>

namespace panora {

// One open production record on a machine. Date-times and durations are day counts.
struct TApontamentoInfo {
    std::int32_t COD_EMPRESA = -1;
    QString COD_PROCESSO;
    std::int32_t CODIGO = -1;
    std::int32_t COD_FUNCIONARIO = -1;
    double INICIO = 0.0;
    std::int32_t COD_OS = -1;
    std::int32_t COD_OS_AUX = -1;
    QString TITULO_OS;
    std::int32_t SEQ_PROCESSO = -1;
    QString TITULO_PROCESSO;
    EStatusProcesso STATUS = EStatusProcesso::spParado;
    QString FUNCIONARIO;
    QString COD_OS_COMPLETO;
    double SETUP_TEMPO_PREV = 0.0;
    double PRODUCAO_TEMPO_PREV = 0.0;
    double MOTPARADA_TEMPO_PREV = 0.0;
    double TOTAL_TEMPO_PREV = 0.0;
    double SETUP_TEMPO_REAL = 0.0;
    double PRODUCAO_TEMPO_REAL = 0.0;
    double MOTPARADA_TEMPO_REAL = 0.0;
    double TOTAL_TEMPO_REAL = 0.0;
    bool APONTAMENTO_DESASSISTIDO = false;
};

// One scheduled task of a machine; a new entry is all zero (Normal pace, executed).
struct TTarefaMaq {
    ETarefaRitimo Ritimo = ETarefaRitimo::Normal;
    QString Descricao;
    QString CodPP;
    std::int32_t CodOsAux = 0;
    double Fim = 0.0;
    double Inicio = 0.0;
    double FimOriginal = 0.0;
    double InicioOriginal = 0.0;
    std::int32_t CodOS = 0;
    QString Desenho;
    QString CodOSCompleto;
    ETarefaTipo Tipo = ETarefaTipo::ttExecutada;
    QString LINHA_03;
    QString Hint;
};

// Plant sector; the floor plan's sector record derives from it.
struct TSetor {
    std::int32_t CODIGO = 0;
    QString DESCRICAO;

    TSetor() = default;
    TSetor(const TSetor&) = default;
    TSetor(TSetor&&) = default;
    TSetor& operator=(const TSetor&) = default;
    TSetor& operator=(TSetor&&) = default;
    virtual ~TSetor() = default;
};

} // namespace panora
