#pragma once
// Small painted controls of the shell: a rounded rectangle (optionally clickable) and an SVG image.
#include <QColor>
#include <QWidget>
#include <memory>

class QPainter;
class QSvgRenderer;

namespace panora {

// Rectangle shape: fill, border, corner radius. Emits released() when a press on it is released
// over it, unless it is transparent to the mouse.
class RoundedRect : public QWidget {
    Q_OBJECT
public:
    explicit RoundedRect(QWidget* parent = nullptr);

    QColor fill() const { return m_fill; }
    void setFill(const QColor& value);
    // Invalid colour or zero thickness: no border.
    QColor stroke() const { return m_stroke; }
    void setStroke(const QColor& value);
    qreal strokeThickness() const { return m_strokeThickness; }
    void setStrokeThickness(qreal value);
    qreal radius() const { return m_radius; }
    void setRadius(qreal value);

Q_SIGNALS:
    // Errors of the receivers stop at the error boundary (app/error_boundary.h).
    void released();

protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;

private:
    QColor m_fill;
    QColor m_stroke;
    qreal m_strokeThickness = 0;
    qreal m_radius = 0;
    bool m_pressed = false;
};

// An SVG image scaled into the widget, keeping its proportions. Takes clicks (released()) unless
// made transparent to the mouse with setTakesClicks(false).
class SvgImage : public QWidget {
    Q_OBJECT
public:
    explicit SvgImage(const QString& resource, QWidget* parent = nullptr);
    ~SvgImage() override;

    QString resource() const { return m_resource; }
    bool isValid() const;
    void setTakesClicks(bool value);

Q_SIGNALS:
    // Errors of the receivers stop at the error boundary (app/error_boundary.h).
    void released();

protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;

private:
    QString m_resource;
    std::unique_ptr<QSvgRenderer> m_renderer;
    bool m_pressed = false;
};

// Draws an SVG resource into a rectangle, keeping its proportions and centring it.
void paintSvg(QPainter& painter, QSvgRenderer& renderer, const QRectF& target);

// Whether `release` (left button, inside `widget`) completes a press that began on `widget`.
bool completesPress(const QWidget& widget, bool pressed, const QMouseEvent& release);

} // namespace panora
