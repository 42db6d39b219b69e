#pragma once
// TZOQFMXGraficoEnergia: the factory programming chart. It stores what it shows (machines with
// their tasks and production records, employees) and draws the page on screen as graphics items
// in its fixed logical space. Only the machines of the page on screen have row items.
//
// Every operation swallows its own errors: whatever it changed before an error stays.
#include "app/screens/programming_screen.h"
#include "domain/maquina_info.h"
#include "ui/production/chart_layout.h"

#include <QGraphicsObject>
#include <QTimer>

#include <functional>
#include <memory>
#include <unordered_map>
#include <unordered_set>
#include <vector>

namespace panora {

class TZOQFMXMaquinaNormal;
class TZOQFMXMaquinaSimultanea;

class TZOQFMXGraficoEnergia : public QGraphicsObject, public IProgrammingChart {
    Q_OBJECT
public:
    static constexpr int kStopwatchIntervalMs = 1000;
    static constexpr int kPageIntervalMs = 30000;

    explicit TZOQFMXGraficoEnergia(QGraphicsItem* parent = nullptr,
                                   const QSizeF& size = {chart::kWidth, chart::kHeight});
    ~TZOQFMXGraficoEnergia() override;

    QRectF boundingRect() const override { return QRectF(QPointF(0, 0), m_size); }
    void paint(QPainter* painter, const QStyleOptionGraphicsItem* option, QWidget* widget) override;

    // --- Properties
    double HoraProgressao() const { return FHoraProgressao; }
    void SetHoraProgressao(double value);
    double TurnoInicio() const { return FTurnoInicio; }
    void SetTurnoInicio(double value);
    double TurnoDuracao() const { return FTurnoDuracao; }
    void SetTurnoDuracao(double value);
    // Fired after every page change by PaginaProxima or PaginaAnterior.
    std::function<void()> AoMudarPagina;
    bool PaginacaoAutomatica() const { return FPaginacaoAutomatica; }
    void SetPaginacaoAutomatica(bool value);
    bool ExibirFotoFuncionario() const { return FExibirFotoFuncionario; }
    void SetExibirFotoFuncionario(bool value)
    {
        FExibirFotoFuncionario = value;
        Sujar();
    }

    // --- IProgrammingChart
    void LimparMaquinas() override;
    void LimparTarefas(std::int32_t pCodMaquina) override;
    void LimparApontamentos(std::int32_t pCodMaquina) override;
    void AtualizarInfoMaquina(const TInfoMaquinaDados& pDados) override;
    void AtualizarApontamento(const TApontamentoDados& pDados) override;
    void FuncionarioPorMaquina(std::int32_t pCodMaquina, const QString& pNomeFuncionario,
                               const QImage* pImagem) override;
    void AtualizarOEEDiario(std::int32_t pCodMaquina, double pValor) override;
    void AtualizarStatusSensor(std::int32_t pCodMaquina, EStatusSensor pStatusSensor) override;
    void AtualizarStatusProcesso(std::int32_t pCodMaquina, EStatusProcesso pStatusProcesso) override;
    void RefreshTela() override;
    int PaginaAtual() const override { return FPaginaEmTela; }
    int PaginaCount() const override { return FUltimaPaginaEmTela; }
    // Callers may change employees: a page with production-record cards is redrawn at the next
    // RefreshTela.
    TFuncionarios& Funcionarios() override;

    void UpdateTarefa(const TTarefaDados& pDados);
    // Nothing without an image.
    void MaquinaComAlerta(std::int32_t pCodMaquina, const QImage* pImageAlerta);
    void PaginaProxima();
    void PaginaAnterior();

    // --- Timers
    void TimerCronometroTimer();
    QTimer& TimerCronometro() { return *FTimerCronometro; }
    QTimer& TimerPagina() { return *FTimerPagina; }

    // --- What is stored and drawn (tests, benchmarks)
    // The machines in page order.
    const std::vector<std::unique_ptr<TMaquinaInfo>>& Maquinas() const { return FMaquinas; }
    TMaquinaInfo* Maquina(std::int32_t pCodigo) const;
    int LinhasPorPagina() const;
    const chart::HeaderLayout& Cabecalho() const { return m_header; }
    std::vector<TZOQFMXMaquinaNormal*> LinhasNormais() const;
    TZOQFMXMaquinaSimultanea* VisaoSimultanea() const;

private:
    class HeaderItem;

    void DefinirPaginasExibicao();
    // Next (+1) or previous (-1) page, wrapping around; rebuilds the page and tells AoMudarPagina.
    void MudarPagina(int passo);
    void ReconstruirCabecalho();
    void CopiarJanela(TMaquinaInfo& m) const;
    void RedesenharMaquina(std::int32_t pCodMaquina);
    // When the page on screen still shows the same machines: draws again the rows of those that
    // changed, each as a rebuild would draw it, and returns true.
    bool RedesenharAlteradas();
    // Marks the whole page on screen as changed, or one machine when it is on it.
    void Sujar() { m_pageChanged = true; }
    void SujarSeVisivel(const TMaquinaInfo& m);
    template <class F> void Protegido(F&& f);

    QSizeF m_size;
    HeaderItem* FAreaCabecalho;
    QGraphicsItem* FAreaMaquinas;
    QTimer* FTimerCronometro;
    QTimer* FTimerPagina;
    double FHoraProgressao = 0;
    double FTurnoInicio = 0;
    double FTurnoDuracao = 0;
    std::vector<std::unique_ptr<TMaquinaInfo>> FMaquinas;
    std::unordered_map<std::int32_t, TMaquinaInfo*> m_porCodigo;
    int FUltimaPaginaEmTela = 0;
    int FPaginaEmTela = 1;
    bool FPaginacaoAutomatica = true;
    TFuncionarios FFuncionarios;
    bool FExibirFotoFuncionario = false;
    chart::HeaderLayout m_header;
    std::vector<QGraphicsObject*> m_rows; // row items of the page on screen
    // What may have changed on the page on screen since it was built: everything (window, page,
    // machine list), or only these machines. A RefreshTela that would build the same page keeps
    // its rows and redraws those of the changed machines only.
    bool m_pageChanged = true;
    std::unordered_set<const TMaquinaInfo*> m_alteradas;
};

} // namespace panora
