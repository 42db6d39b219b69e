/*
 * Computes the floor plan's numbers as plain values: where a plan picture sits in a view, the
 * fixed layout of a machine tile, the colour of each status, and the one-step-per-second blink of
 * the alert ring. The map's widgets ask these functions each time they lay out or repaint.
 * TPiscaAnel only counts the steps; its owner must call Iniciar and then Segundo once a second
 * while it returns true.
 */
#include "ui/production/floor_plan_layout.h"

#include "ui/production/chart_layout.h"
#include "ui/shell/docking.h"

namespace panora {

TZoomPlanta CalcularZoomPlanta(const QSizeF& planta, const QSizeF& vista)
{
    TZoomPlanta zoom;
    // A plan with no width or height keeps Fator 1 and an area at the origin, with negative sides
    // clamped to zero.
    if (planta.width() <= 0 || planta.height() <= 0) {
        zoom.Area = QRectF(QPointF(0, 0), planta.expandedTo(QSizeF(0, 0)));
        return zoom;
    }
    const qreal razao = planta.height() / planta.width();
    const qreal base = vista.height() <= vista.width() ? vista.height() : vista.width();
    // Example: a 1000 x 500 plan in an 800 x 600 view gives razao 0.5, base 600 and size 840 x
    // 420, so Fator is 0.84 and the area's top-left is (-20, 90).
    const QSizeF size(base * kPlanZoomFactor, base * razao * kPlanZoomFactor);
    zoom.Fator = size.width() / planta.width();
    zoom.Area = QRectF(
        QPointF((vista.width() - size.width()) / 2, (vista.height() - size.height()) / 2), size);
    return zoom;
}

const TTileLayout& LayoutTile()
{
    // Built once on first call and then shared.
    static const TTileLayout layout = [] {
        // FAreaInferior docked at the bottom, FAreaSuperior filling the rest; in the lower strip
        // the sensor docked left and the bottleneck class filling the rest.
        const std::vector<QRectF> areas = dockChildren(
            {kLadoTile, kLadoTile}, {},
            {DockItem(DockAlign::Client), DockItem(DockAlign::Bottom, {0, kLowerAreaHeight})});
        const QRectF lower = areas[1];
        const std::vector<QRectF> band = dockChildren(
            lower.size(), {},
            {DockItem(DockAlign::Left, {kSensorStatusWidth, 0}), DockItem(DockAlign::Client)});
        TTileLayout l;
        l.Superior = areas[0];
        // The band's rectangles are relative to the lower strip, so they are shifted by its corner
        // into tile units.
        l.Sensor = band[0].translated(lower.topLeft());
        l.Maquina = band[1].translated(lower.topLeft());
        // Spans -10 to 40, so the ring reaches past the 30 x 30 tile on every side while sharing
        // its centre (15, 15).
        l.Anel = QRectF(-10, -10, 50, 50);
        return l;
    }();
    return layout;
}

// The production screens' palette.
using namespace chart;

std::optional<QRgb> CorStatusProcesso(EStatusProcesso status)
{
    switch (status) {
    case EStatusProcesso::spParado:
        return kVermelho;
    case EStatusProcesso::spSetup:
    case EStatusProcesso::spTrabalhando:
        return kVerde;
    case EStatusProcesso::spManutencao:
        return kLaranja;
    }
    // A value outside the enumeration falls through to nullopt.
    return std::nullopt;
}

std::optional<QRgb> CorStatusSensor(EStatusSensor status)
{
    switch (status) {
    case EStatusSensor::ssTrabalhando:
        return kVerde;
    case EStatusSensor::ssParado:
        return kVermelho;
    case EStatusSensor::ssErro:
        return kOuro;
    }
    return std::nullopt;
}

std::optional<QRgb> CorStatusMaquina(EStatusMaquina status)
{
    switch (status) {
    case EStatusMaquina::smTodas:
        return kCinza;
    case EStatusMaquina::smNormal:
        return kVerde;
    case EStatusMaquina::smPrevisaoOciosidade:
        return kAmarelo;
    case EStatusMaquina::smGargalo:
        return kVermelho;
    case EStatusMaquina::smGargaloGerador:
        return kRoxo;
    }
    return std::nullopt;
}

bool TPiscaAnel::Iniciar(int seconds)
{
    // The count restarts on every call, even while a blink is already running.
    m_contados = 0;
    if (m_visivel)
        return false;
    m_duration = seconds;
    m_visivel = true;
    // A duration of zero or less hides the ring at once and returns false.
    if (m_contados < m_duration) {
        Alternar();
        return true;
    }
    m_visivel = false;
    return false;
}

bool TPiscaAnel::Segundo()
{
    if (!m_visivel)
        return false;
    ++m_contados;
    // Example: Iniciar(3) toggles once; Segundo then returns true at counts 1 and 2 and hides the
    // ring at 3.
    if (m_contados < m_duration) {
        Alternar();
        return true;
    }
    m_visivel = false;
    return false;
}

} // namespace panora
