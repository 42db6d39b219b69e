#pragma once
// One machine of the programming chart as a row (TZOQFMXMaquinaNormal) and its task bars
// (TZOQFMXTarefa). A row only reads its machine record; it never owns or changes it.
#include "domain/maquina_info.h"
#include "ui/production/chart_items.h"
#include "ui/production/chart_layout.h"

#include <QGraphicsObject>
#include <QPointer>
#include <QTimer>

namespace panora {

class TZOQFMXTarefa : public QGraphicsObject {
    Q_OBJECT
public:
    static constexpr int kBlinkIntervalMs = 2000;

    explicit TZOQFMXTarefa(QGraphicsItem* parent = nullptr);

    QRectF boundingRect() const override { return m_rect; }
    void paint(QPainter* painter, const QStyleOptionGraphicsItem* option, QWidget* widget) override;

    void setRect(const QRectF& rect);
    const TTarefaMaq* INFO() const { return FINFO; }
    void SetINFO(const TTarefaMaq* value) { FINFO = value; }
    // Colour, texts, hint and blink from INFO.
    void Refresh();

    quint32 Fill() const { return m_fill; }
    // Null unless the task is the current one.
    QTimer* TimerPiscar() const { return m_timer; }
    void TimerPiscarTimer();

private:
    const TTarefaMaq* FINFO = nullptr;
    QRectF m_rect;
    chart::BarStyle m_style;
    quint32 m_fill = 0;
    QTimer* m_timer = nullptr;
};

class TZOQFMXMaquinaNormal : public QGraphicsObject {
    Q_OBJECT
public:
    static constexpr int kBlinkIntervalMs = 2000;
    static constexpr int kPhotoIntervalMs = 2000;

    // A row of the given width; the chart places it at the top of its machine area.
    explicit TZOQFMXMaquinaNormal(QGraphicsItem* owner, double width = chart::kWidth);

    QRectF boundingRect() const override { return m_geometria.Linha; }
    void paint(QPainter*, const QStyleOptionGraphicsItem*, QWidget*) override {}

    TMaquinaInfo* Maquina() const { return FMaquina; }
    void SetMaquina(TMaquinaInfo* value) { FMaquina = value; }
    bool ExibirFoto() const { return FExibirFoto; }
    void SetExibirFoto(bool value) { FExibirFoto = value; }

    // Draws everything from the machine; nothing without one.
    void AtualizarTela();
    // The two elapsed-time texts only.
    void AtualizarMaquinaInfo();
    void DesenharTarefas();
    void LimparTarefasEmTela();
    // Clears this row's alert image (to transparent); with an image, keeps a copy of it.
    void SetAlerta(const QImage* pImagem);

    void TimerPiscarTimer();
    void TimerFotoTimer();
    // As a row just created: the picture hidden and the timers started anew.
    void Reiniciar();

    // Parts, for whoever looks at the drawing (tests, benchmarks).
    BoxItem& RecStatusSensor() { return *FRecStatusSensor; }
    BoxItem& RecStatusProcesso() { return *FRecStatusProcesso; }
    BoxItem& LinhaOEE() { return *FLinhaOEE; }
    BoxItem& RecConclusao() { return *FRecConclusao; }
    const std::vector<chart::GridLine>& Grade() const { return m_grade; }
    const std::vector<TZOQFMXTarefa*>& Barras() const { return m_bars; }
    chart::EFoto FotoExibida() const { return m_photo; }
    const QImage& ImagemAlerta() const { return FIMAGEM_ALERTA; }

private:
    class TimeArea;

    chart::RowGeometry m_geometria;
    ImageItem* FIMAGEM;
    QImage FIMAGEM_ALERTA;
    TimeArea* FLayoutAreaHoras;
    BoxItem* FRecConclusao;
    BoxItem* FRecStatusProcesso;
    BoxItem* FRecStatusMaquina;
    BoxItem* FRecStatusSensor;
    BoxItem* FLinhaOEE;
    TMaquinaInfo* FMaquina = nullptr;
    QTimer* FTimerPiscar;
    bool FExibirFoto = false;
    QTimer* FTimerFoto;
    std::vector<chart::GridLine> m_grade;
    std::vector<TZOQFMXTarefa*> m_bars;
    chart::EFoto m_photo = chart::EFoto::Nenhuma;
};

} // namespace panora
