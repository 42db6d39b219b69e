/*
 * Implements two painted controls and two shared helpers. completesPress decides whether a release
 * finishes a click, and paintSvg draws an SVG centred with its proportions kept. Both controls
 * follow one click protocol: a left press sets a flag, and the release checks it with
 * completesPress. The release then clears the flag and accepts the event, and only then emits
 * released() inside runGuarded.
 */
#include "ui/shell/widgets.h"

#include "app/error_boundary.h"

#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QSvgRenderer>

namespace panora {

bool completesPress(const QWidget& widget, bool pressed, const QMouseEvent& release)
{
    // The release position is in widget coordinates and rounded to a point. Releasing after
    // dragging outside the rectangle cancels the click.
    return pressed && release.button() == Qt::LeftButton && widget.rect().contains(release.position().toPoint());
}

RoundedRect::RoundedRect(QWidget* parent)
    : QWidget(parent)
{
}

void RoundedRect::setFill(const QColor& value)
{
    m_fill = value;
    // update() schedules a repaint, so each setter shows at once.
    update();
}

void RoundedRect::setStroke(const QColor& value)
{
    m_stroke = value;
    update();
}

void RoundedRect::setStrokeThickness(qreal value)
{
    m_strokeThickness = value;
    update();
}

void RoundedRect::setRadius(qreal value)
{
    m_radius = value;
    update();
}

void RoundedRect::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    // A border needs both a valid colour and a positive thickness.
    const bool border = m_stroke.isValid() && m_strokeThickness > 0;
    // The border is drawn inside the rectangle, centred on a line half its width in.
    const qreal half = border ? m_strokeThickness / 2 : 0;
    // Example: thickness 2 on 100 x 40 draws along (1, 1, 98 x 38), so the stroke stays inside the
    // widget.
    const QRectF r = QRectF(rect()).adjusted(half, half, -half, -half);
    painter.setPen(border ? QPen(m_stroke, m_strokeThickness) : QPen(Qt::NoPen));
    // An invalid fill leaves the inside unpainted.
    painter.setBrush(m_fill.isValid() ? QBrush(m_fill) : QBrush(Qt::NoBrush));
    painter.drawRoundedRect(r, m_radius, m_radius);
}

void RoundedRect::mousePressEvent(QMouseEvent* event)
{
    // A press with any other button clears the flag, so a later left release does not fire.
    m_pressed = event->button() == Qt::LeftButton;
    event->accept();
}

void RoundedRect::mouseReleaseEvent(QMouseEvent* event)
{
    const bool fire = completesPress(*this, m_pressed, *event);
    // The flag is reset on every release, whether it fired or not.
    m_pressed = false;
    event->accept();
    if (fire)
        runGuarded("RoundedRect::released", [this] { Q_EMIT released(); });
}

SvgImage::SvgImage(const QString& resource, QWidget* parent)
    : QWidget(parent)
    , m_resource(resource)
    , m_renderer(std::make_unique<QSvgRenderer>(resource))
{
    // Area not covered by the scaled image shows what lies behind the widget.
    setAttribute(Qt::WA_TranslucentBackground);
}

SvgImage::~SvgImage() = default;

bool SvgImage::isValid() const
{
    return m_renderer->isValid();
}

void SvgImage::setTakesClicks(bool value)
{
    // Taking clicks means not being transparent to mouse events, hence the negation.
    setAttribute(Qt::WA_TransparentForMouseEvents, !value);
}

void SvgImage::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    paintSvg(painter, *m_renderer, rect());
}

void SvgImage::mousePressEvent(QMouseEvent* event)
{
    m_pressed = event->button() == Qt::LeftButton;
    event->accept();
}

void SvgImage::mouseReleaseEvent(QMouseEvent* event)
{
    const bool fire = completesPress(*this, m_pressed, *event);
    m_pressed = false;
    event->accept();
    if (fire)
        runGuarded("SvgImage::released", [this] { Q_EMIT released(); });
}

void paintSvg(QPainter& painter, QSvgRenderer& renderer, const QRectF& target)
{
    if (!renderer.isValid() || target.isEmpty())
        return;
    // An SVG without a view box is scaled as if it had the target's proportions, so it fills the
    // target.
    QSizeF size = renderer.viewBoxF().size();
    if (size.isEmpty())
        size = target.size();
    // Example: a 24 x 12 view box in a 100 x 100 target becomes 100 x 50, placed at y = 25.
    size.scale(target.size(), Qt::KeepAspectRatio);
    const QRectF placed(target.center().x() - size.width() / 2, target.center().y() - size.height() / 2,
                        size.width(), size.height());
    painter.setRenderHint(QPainter::Antialiasing);
    renderer.render(&painter, placed);
}

} // namespace panora
