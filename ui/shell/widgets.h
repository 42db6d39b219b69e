#pragma once
// Small painted controls of the shell: a rounded rectangle (optionally clickable) and an SVG image.
#include <QColor>
#include <QWidget>
#include <memory>

class QPainter;
class QSvgRenderer;

namespace panora {

// Rectangle shape: fill, border, corner radius. Emits Liberado when a press on it is released
// over it, unless it is transparent to the mouse.
class TRetangulo : public QWidget {
    Q_OBJECT
public:
    explicit TRetangulo(QWidget* parent = nullptr);

    QColor Fill() const { return FFill; }
    void SetFill(const QColor& value);
    // Invalid colour or zero thickness: no border.
    QColor Stroke() const { return FStroke; }
    void SetStroke(const QColor& value);
    qreal StrokeThickness() const { return FStrokeThickness; }
    void SetStrokeThickness(qreal value);
    qreal Raio() const { return FRaio; }
    void SetRaio(qreal value);

Q_SIGNALS:
    void Liberado();

protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;

private:
    QColor FFill;
    QColor FStroke;
    qreal FStrokeThickness = 0;
    qreal FRaio = 0;
    bool FPressionado = false;
};

// An SVG image scaled into the widget, keeping its proportions. Takes clicks (Liberado) unless
// made transparent to the mouse with SetRecebeCliques(false).
class TImagemSvg : public QWidget {
    Q_OBJECT
public:
    explicit TImagemSvg(const QString& recurso, QWidget* parent = nullptr);
    ~TImagemSvg() override;

    QString Recurso() const { return FRecurso; }
    bool Valida() const;
    void SetRecebeCliques(bool value);

Q_SIGNALS:
    void Liberado();

protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;

private:
    QString FRecurso;
    std::unique_ptr<QSvgRenderer> FRenderer;
    bool FPressionado = false;
};

// Draws an SVG resource into a rectangle, keeping its proportions and centring it.
void DesenharSvg(QPainter& painter, QSvgRenderer& renderer, const QRectF& destino);

} // namespace panora
