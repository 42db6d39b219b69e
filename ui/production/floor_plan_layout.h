#pragma once
// Geometry, colours and the alert ring's timing of the floor plan as data; the map's widgets and
// items only paint what these give.
#include "domain/status.h"

#include <QPointF>
#include <QRectF>
#include <QRgb>
#include <QSizeF>
#include <optional>

namespace panora {

// The plan is shown this many times the view's smaller side.
inline constexpr qreal kPlanZoomFactor = 1.4;
inline constexpr qreal kLadoTile = 30;
inline constexpr qreal kLowerAreaHeight = 15;
inline constexpr qreal kSensorStatusWidth = 15;
inline constexpr qreal kEspessuraAnel = 3;
inline constexpr int kAlertIntervalMs = 1000;
inline constexpr int kSectorIntervalMs = 30000;
// Behind the plan: a plain rectangle covering the view.
inline constexpr QRgb kPlanBackgroundColour = 0xFFE0E0E0;
inline constexpr QRgb kInvalidPlanColour = 0xFF808080; // the palette's grey

// Where a plan picture of `planta` pixels is shown in a view of `vista`: the scaled layout keeps
// the picture's proportions, is 1.4 times the view's height wide (the width's on a portrait view)
// and stays centred. A plan without pixels is shown at its own scale from the view's top-left.
struct TZoomPlanta {
    QRectF Area;     // the scaled plan in view coordinates (may exceed the view)
    qreal Fator = 1; // view units per plan pixel
    QPointF Mapear(const QPointF& planPoint) const { return Area.topLeft() + planPoint * Fator; }
    QRectF Mapear(const QRectF& planRect) const
    {
        return QRectF(Mapear(planRect.topLeft()), planRect.size() * Fator);
    }
};
TZoomPlanta CalcularZoomPlanta(const QSizeF& planta, const QSizeF& vista);

// A machine tile in its own units (30 x 30): the process status fills the upper area, the sensor
// status the lower left, the bottleneck class the lower right; the ring is centred on the tile.
struct TTileLayout {
    QRectF Superior;
    QRectF Sensor;
    QRectF Maquina;
    QRectF Anel;
};
const TTileLayout& LayoutTile();

// Colour of each status; none for a value outside its enumeration (the colour stays).
std::optional<QRgb> CorStatusProcesso(EStatusProcesso status);
std::optional<QRgb> CorStatusSensor(EStatusSensor status);
std::optional<QRgb> CorStatusMaquina(EStatusMaquina status);

// The blink of a tile's alert ring, one step per second, without any timer of its own.
class TPiscaAnel {
public:
    // An alert of `seconds`: the count starts again from zero. A ring already showing goes on
    // with the duration it started with; returns true when a new blink starts (the caller then
    // calls Segundo once a second until it returns false).
    bool Iniciar(int seconds);
    // One second has passed; false once the ring has been hidden.
    bool Segundo();

    bool Visivel() const { return m_visivel; }
    qreal Espessura() const { return m_espessura; }
    int Contados() const { return m_contados; }

private:
    void Alternar() { m_espessura = m_espessura != 1 ? 1 : kEspessuraAnel; }

    bool m_visivel = false;
    qreal m_espessura = kEspessuraAnel;
    int m_contados = 0;
    int m_duration = 0;
};

} // namespace panora
