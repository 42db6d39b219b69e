#pragma once
// The floor plan map: one tab per plant sector, each showing the sector's plan picture scaled by
// the zoom rule with a coloured tile per machine placed on it.
#include "domain/records.h"
#include "domain/status.h"
#include "ui/production/floor_plan_layout.h"

#include <QGraphicsObject>
#include <QGraphicsScene>
#include <QGraphicsView>
#include <QImage>
#include <QTimer>
#include <QWidget>

#include <cstdint>
#include <map>
#include <memory>
#include <vector>

class QTabWidget;

namespace panora {

// A machine's place on a sector's plan, in plan-picture pixels (the tile's top-left corner).
struct TSetorMaquina {
    std::int32_t Codigo = 0;
    float X = 0;
    float Y = 0;
    QString Nome; // stored, not displayed
};

// A sector of the floor plan with its plan picture and the machines placed on it.
class TSetorInfo : public TSetor {
public:
    QString FDescricao; // not used: the tab caption is DESCRICAO
    QString Observacao;
    QImage Planta;    // the plan picture; null when the sector has none
    float Height = 0; // the size the server declares (ALTURA_TELA, LARGURA_TELA)
    float Width = 0;
    std::map<std::int32_t, std::unique_ptr<TSetorMaquina>> Maquinas;
};

// One machine tile, 30 x 30 plan pixels: process status above, sensor status below left,
// bottleneck class below right, and the red alert ring that blinks for a while.
class TZOQFMXInfoMaquina : public QGraphicsObject {
    Q_OBJECT
public:
    explicit TZOQFMXInfoMaquina(std::int32_t pCodigo, QGraphicsItem* parent = nullptr);

    std::int32_t Codigo() const { return FCodigo; }
    EStatusMaquina StatusMaquina() const { return FStatusMaquina; }
    EStatusSensor StatusSensor() const { return FStatusSensor; }
    EStatusProcesso StatusProcesso() const { return FStatusProcesso; }
    // Each stores the value and recolours its area; a value outside its enumeration keeps the colour.
    void SetStatusMaquina(EStatusMaquina value);
    void SetStatusSensor(EStatusSensor value);
    void SetStatusProcesso(EStatusProcesso value);

    // Shows the ring blinking for pIntervalo seconds; a call while it shows counts from zero
    // again with the duration of the running blink. The blink stops with the tile.
    void EmAlerta(int pIntervalo);

    QColor CorSuperior() const { return FCorSuperior; }
    QColor CorSensor() const { return FCorSensor; }
    QColor CorMaquina() const { return FCorMaquina; }
    const TPiscaAnel& Anel() const { return FAnel; }
    QTimer& TimerAlerta() { return FTimerAlerta; }

    QRectF boundingRect() const override;
    void paint(QPainter* painter, const QStyleOptionGraphicsItem* option, QWidget* widget) override;

private:
    void SegundoDeAlerta();
    // A status colour for the area, or none (the area keeps its colour).
    void Recolorir(QColor& area, std::optional<QRgb> colour);

    std::int32_t FCodigo;
    EStatusMaquina FStatusMaquina = EStatusMaquina::smTodas;
    EStatusSensor FStatusSensor = EStatusSensor::ssTrabalhando;
    EStatusProcesso FStatusProcesso = EStatusProcesso::spParado;
    QColor FCorSuperior;
    QColor FCorSensor;
    QColor FCorMaquina;
    TPiscaAnel FAnel;
    QTimer FTimerAlerta;
};

// One sector's plan: the picture at its own pixel size, scaled and centred by the zoom rule,
// with the machine tiles on it. Behind it a plain light rectangle covers the view.
class TZOQFMXPlantaBaixa : public QGraphicsView {
    Q_OBJECT
public:
    explicit TZOQFMXPlantaBaixa(QWidget* parent = nullptr);
    ~TZOQFMXPlantaBaixa() override;

    // The picture becomes a copy of the sector's plan (null: no sector).
    void CarregarPlanta(const TSetorInfo* pSetor);
    void DesenharMaquina(const TSetorMaquina& pMaquina);
    void LimparMaquinas();
    // Each acts on the first tile with the machine code; none: nothing happens.
    void StatusSensor(std::int32_t pCodMaquina, EStatusSensor pStatus);
    void StatusProcesso(std::int32_t pCodMaquina, EStatusProcesso pStatus);
    void StatusMaquina(std::int32_t pCodMaquina, EStatusMaquina pStatus);
    void EmAlerta(std::int32_t pCodMaquina, int pSegundos);

    const QImage& Imagem() const { return FImagem; }
    const std::vector<TZOQFMXInfoMaquina*>& Maquinas() const { return FMaquinas; }
    TZOQFMXInfoMaquina* Maquina(std::int32_t pCodMaquina) const;
    const TZoomPlanta& Zoom() const { return FZoom; }
    void SetIntervaloAlertaMs(int ms) { FIntervaloAlertaMs = ms; }

Q_SIGNALS:
    // The view has painted (tiles included).
    void Pintado();

protected:
    void resizeEvent(QResizeEvent* event) override;
    void paintEvent(QPaintEvent* event) override;
    void drawBackground(QPainter* painter, const QRectF& rect) override;

private:
    void Recalcular();
    QSizeF TamanhoPlanta() const;

    QGraphicsScene FCena;
    // Copies of what is drawn from the sector: the map may replace it before it draws again.
    QImage FImagem;
    QSizeF FTamanhoDeclarado;
    std::int32_t FCodigoSetor = 0;
    std::vector<TZOQFMXInfoMaquina*> FMaquinas; // owned by the scene
    TZoomPlanta FZoom;
    int FIntervaloAlertaMs = kAlertIntervalMs;
};

// The tabbed map holding the sectors. With automatic paging on it shows the next sector every
// 30 seconds while it has two or more tabs.
class TZOQFMXMapaFabrica : public QWidget {
    Q_OBJECT
public:
    using TSetores = std::map<std::int32_t, std::unique_ptr<TSetorInfo>>;

    explicit TZOQFMXMapaFabrica(QWidget* parent = nullptr);
    ~TZOQFMXMapaFabrica() override;

    TSetores& Setores() { return FSetores; }
    bool PaginacaoAutomatica() const { return FPaginacaoAutomatica; }
    void SetPaginacaoAutomatica(bool value);

    // One tab per sector (found by its exact caption, else added), each plan loaded again and
    // its tiles drawn anew in their starting colours. Tabs are never removed.
    void DesenharSetores();
    // In every tab, on the first tile with the machine code.
    void StatusSensor(std::int32_t pCodMaquina, EStatusSensor pStatus);
    void StatusProcesso(std::int32_t pCodMaquina, EStatusProcesso pStatus);
    void StatusMaquina(std::int32_t pCodMaquina, EStatusMaquina pStatus);
    void EmAlerta(std::int32_t pCodMaquina, int pSegundos);

    // The sector rotation's step: the next tab, after the last the first (two tabs or more).
    void ProximoSetor();

    QTabWidget* TabControl() const { return FTabControl; }
    int QtdeAbas() const;
    TZOQFMXPlantaBaixa* Planta(int aba) const;
    QTimer& TimerPaginacao() { return FTimerPaginacao; }
    void SetIntervaloAlertaMs(int ms) { FIntervaloAlertaMs = ms; }

private:
    template <class F> void ParaCadaPlanta(F&& f) const;

    QTabWidget* FTabControl;
    TSetores FSetores;
    bool FPaginacaoAutomatica = false;
    QTimer FTimerPaginacao;
    int FIntervaloAlertaMs = kAlertIntervalMs;
};

} // namespace panora
