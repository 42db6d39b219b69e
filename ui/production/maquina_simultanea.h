/*
 * Both classes hold plain pointers to data they neither own nor change: the record, the machine
 * and the employee list. Setters only store these pointers; nothing is drawn until AtualizarTela,
 * which reads them at that moment. So they must be set first and must still be valid when the
 * clock ticks. Each card owns its clock as a QObject child.
 */
#pragma once
// A machine running several production records at once: its row on top and one card per open
// record below (TZOQFMXMaquinaSimultanea, TZOQFMXApontamento).
#include "domain/funcionario.h"
#include "domain/maquina_info.h"
#include "ui/production/chart_items.h"
#include "ui/production/maquina_normal.h"

#include <QGraphicsObject>
#include <QTimer>

namespace panora {

class TZOQFMXApontamento : public QGraphicsObject {
    Q_OBJECT
public:
    // Tick period of the running-time line; the clock starts only in AtualizarTela and only when
    // there is a record.
    static constexpr int kStopwatchIntervalMs = 1000;

    explicit TZOQFMXApontamento(QGraphicsItem* owner);

    // Fixed size; the card's position is set by its owner.
    QRectF boundingRect() const override { return QRectF(0, 0, chart::kCardWidth, chart::kCardHeight); }
    void paint(QPainter*, const QStyleOptionGraphicsItem*, QWidget*) override {}

    const TApontamentoInfo* Apontamento() const { return FApontamento; }
    void SetApontamento(const TApontamentoInfo* value) { FApontamento = value; }
    const TFuncionarios* Funcionarios() const { return FFuncionarios; }
    void SetFuncionarios(const TFuncionarios* value) { FFuncionarios = value; }

    // Texts, colours and photo; starts the clock.
    void AtualizarTela();
    // Recolours the data box from the record's status; does nothing without a record.
    void AtualizarStatus();
    void TimerCronometroTimer();

    BoxItem& RecDadosProcesso() { return *FRecDadosProcesso; }
    // The text the clock rewrites on each tick.
    QString Linha02Tempo() const { return FLinha02Tempo->text(); }
    QTimer& TimerCronometro() { return *FTimerCronometro; }

private:
    BoxItem* FRecDadosProcesso;
    BoxItem* FRecTempoProcesso;
    ImageItem* FImgFuncionario;
    const TApontamentoInfo* FApontamento = nullptr;
    BoxItem* FLinha01;
    BoxItem* FLinha02;
    BoxItem* FLinha03;
    BoxItem* FLinha01Tempo;
    BoxItem* FLinha02Tempo;
    QTimer* FTimerCronometro;
    const TFuncionarios* FFuncionarios = nullptr;
};

class TZOQFMXMaquinaSimultanea : public QGraphicsObject {
    Q_OBJECT
public:
    // Fills a machine area of that size.
    TZOQFMXMaquinaSimultanea(QGraphicsItem* owner, const QSizeF& size);

    QRectF boundingRect() const override { return QRectF(QPointF(0, 0), m_size); }
    void paint(QPainter*, const QStyleOptionGraphicsItem*, QWidget*) override {}

    TMaquinaInfo* Maquina() const { return FMaquina; }
    void SetMaquina(TMaquinaInfo* value) { FMaquina = value; }
    const TFuncionarios* Funcionarios() const { return FFuncionarios; }
    void SetFuncionarios(const TFuncionarios* value) { FFuncionarios = value; }

    // Redraws the row, then rebuilds the cards.
    void AtualizarTela();

    // The row is created in the constructor and lives as long as this view.
    TZOQFMXMaquinaNormal& Linha() { return *FFMXMaquina; }
    const std::vector<TZOQFMXApontamento*>& Cartoes() const { return m_cartoes; }

private:
    QSizeF m_size;
    TZOQFMXMaquinaNormal* FFMXMaquina;
    TMaquinaInfo* FMaquina = nullptr;
    // Rebuilt from scratch on each AtualizarTela; the old cards are deleted.
    std::vector<TZOQFMXApontamento*> m_cartoes;
    const TFuncionarios* FFuncionarios = nullptr;
};

} // namespace panora
