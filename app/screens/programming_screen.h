#pragma once
// What the controller calls on the factory programming screen and on its chart. The chart feed
// (app/) parses the server's tables and hands these typed records over; the screen never sees a
// raw table. UI thread only.
#include "domain/fato_relevante.h"
#include "domain/funcionario.h"
#include "domain/status.h"

#include <QImage>
#include <QString>
#include <cstdint>

namespace panora {

// The fifteen values of AtualizarInfoMaquina, in their order. Date-times are day counts.
struct TInfoMaquinaDados {
    std::int32_t Codigo = 0;
    QString Nome;
    EStatusSensor StatusSensor = EStatusSensor::ssParado;
    double StatusSensorData = 0.0;
    EStatusProcesso StatusProcesso = EStatusProcesso::spParado;
    double StatusProcessoData = 0.0;
    EStatusMaquina StatusMaquina = EStatusMaquina::smNormal;
    bool DentroPrazo = false;
    std::int32_t TipoServico = 0;
    QString TipoServicoNome;
    std::int32_t QtdeOperacoes = 0;
    std::int32_t QtdeHoras = 0;
    bool Sensorizada = true;
    float OEE = 0.0f;
    bool Simultanea = false;
};

// The thirteen values of AtualizarApontamento, in their order.
struct TApontamentoDados {
    std::int32_t CodEmpresa = 0;
    std::int32_t CodMaquina = 0;
    std::int32_t CodApont = 0;
    QString CodProcesso;
    std::int32_t SeqProcesso = 0;
    QString TituloProcesso;
    std::int32_t CodOs = 0;
    std::int32_t CodOsAux = 0;
    QString CodOSCompleto;
    QString TituloOS;
    std::int32_t CodFuncionario = 0;
    double Inicio = 0.0;
    EStatusProcesso Status = EStatusProcesso::spParado;
};

// The thirteen values of AtualizarTarefa / UpdateTarefa, in their order.
struct TTarefaDados {
    std::int32_t CodMaquina = 0;
    QString CodPP;
    std::int32_t CodOS = 0;
    std::int32_t CodOsAux = 0;
    QString CodOSCompleto;
    QString Descricao;
    double Inicio = 0.0;
    double Fim = 0.0;
    ETarefaRitimo Ritimo = ETarefaRitimo::Normal;
    QString Desenho;
    ETarefaTipo Tipo = ETarefaTipo::ttExecutada;
    QString Linha_03;
    QString Hint;
};

// The chart operations the feed uses (TZOQFMXGraficoEnergia). Each swallows its own errors.
class IProgrammingChart {
public:
    virtual ~IProgrammingChart() = default;

    virtual void LimparMaquinas() = 0;
    virtual void LimparTarefas(std::int32_t pCodMaquina) = 0;
    virtual void LimparApontamentos(std::int32_t pCodMaquina) = 0;
    virtual void AtualizarInfoMaquina(const TInfoMaquinaDados& pDados) = 0;
    virtual void AtualizarApontamento(const TApontamentoDados& pDados) = 0;
    // Null image: the photo is filled black (an empty one stays empty).
    virtual void FuncionarioPorMaquina(std::int32_t pCodMaquina, const QString& pNomeFuncionario,
                                       const QImage* pImagem) = 0;
    virtual void AtualizarOEEDiario(std::int32_t pCodMaquina, double pValor) = 0;
    virtual void AtualizarStatusSensor(std::int32_t pCodMaquina, EStatusSensor pStatusSensor) = 0;
    virtual void AtualizarStatusProcesso(std::int32_t pCodMaquina, EStatusProcesso pStatusProcesso) = 0;
    virtual void RefreshTela() = 0;
    virtual int PaginaAtual() const = 0;
    virtual int PaginaCount() const = 0;
    // The employee dictionary; the feed adds and updates employees directly.
    virtual TFuncionarios& Funcionarios() = 0;
};

// The programming screen (TFormProgramacaoFabrica).
class IProgrammingScreen {
public:
    virtual ~IProgrammingScreen() = default;

    virtual IProgrammingChart& Grafico() = 0;
    virtual void CarregarConfiguracao() = 0;
    virtual void SolicitarListaMaquinas() = 0;
    virtual void SolicitarFotoFuncionario() = 0;
    virtual void AtualizarTarefa(const TTarefaDados& pDados) = 0;
    virtual void AtualizarTela() = 0;
    virtual void AtualizarQtdePaginas(int pPaginaAtual, int pPaginaTotal) = 0;
    virtual void AtualizarFatoRelevante(const TFatoRelevante& pFatoRelevante) = 0;
    virtual void EmitirAlertaSonoro() = 0;
};

} // namespace panora
