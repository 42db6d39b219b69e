/*
 * Paints the production screens' graphics items: BoxItem draws a rectangle with optional fill,
 * border and clipped text, and ImageItem stretches a QImage into a rectangle. Colours are kept as
 * ARGB numbers, with 0 meaning no fill or no border. Setters that change the painted extent call
 * prepareGeometryChange before storing; most others compare first and call update only on a
 * change.
 */
#include "ui/production/chart_items.h"

#include <QPainter>

namespace panora {

QColor CorArgb(quint32 argb)
{
    return QColor::fromRgba(argb);
}

QFont FonteGrafico(qreal size, bool negrito)
{
    QFont f(QStringLiteral("Roboto"));
    // The size is rounded to whole pixels and never falls below 1, so 0.4 gives 1.
    f.setPixelSize(qMax(1, qRound(size)));
    f.setBold(negrito);
    return f;
}

BoxItem::BoxItem(QGraphicsItem* parent) : QGraphicsItem(parent), m_font(FonteGrafico(12)) {}

QRectF BoxItem::boundingRect() const
{
    // The pen is centred on the rectangle's edge, so half its width lies outside m_rect.
    const qreal half = m_borderWidth / 2;
    return m_rect.adjusted(-half, -half, half, half);
}

void BoxItem::paint(QPainter* painter, const QStyleOptionGraphicsItem*, QWidget*)
{
    // A zero fill, or a zero border colour or width, leaves that part out; with neither, no
    // rectangle is drawn at all.
    if (m_fill || (m_border && m_borderWidth > 0)) {
        painter->setPen(m_border && m_borderWidth > 0 ? QPen(CorArgb(m_border), m_borderWidth, m_borderStyle)
                                                      : QPen(Qt::NoPen));
        painter->setBrush(m_fill ? QBrush(CorArgb(m_fill)) : QBrush(Qt::NoBrush));
        painter->drawRect(m_rect);
    }
    if (!m_text.isEmpty()) {
        painter->setPen(CorArgb(m_textColor));
        painter->setFont(m_font);
        // An empty text rectangle means the text uses the whole box.
        const QRectF r = m_textRect.isEmpty() ? m_rect : m_textRect;
        painter->save();
        // The clip keeps the text inside its rectangle; save and restore confine it to this text.
        painter->setClipRect(r, Qt::IntersectClip);
        painter->drawText(r, m_textFlags, m_text);
        painter->restore();
    }
}

void BoxItem::setRect(const QRectF& rect)
{
    if (rect == m_rect)
        return;
    // Must come before the change so the scene drops the old bounding rectangle; it also schedules
    // the repaint.
    prepareGeometryChange();
    m_rect = rect;
}

void BoxItem::setFill(quint32 argb)
{
    if (argb == m_fill)
        return;
    m_fill = argb;
    update();
}

void BoxItem::setBorder(quint32 argb, qreal width, Qt::PenStyle style)
{
    if (argb == m_border && width == m_borderWidth && style == m_borderStyle)
        return;
    // Border width enters boundingRect, hence a geometry change rather than a plain update.
    prepareGeometryChange();
    m_border = argb;
    m_borderWidth = width;
    m_borderStyle = style;
}

void BoxItem::setText(const QString& text)
{
    if (text == m_text)
        return;
    m_text = text;
    update();
}

void BoxItem::setTextRect(const QRectF& rect)
{
    if (rect == m_textRect)
        return;
    m_textRect = rect;
    update();
}

void BoxItem::setTextColor(quint32 argb)
{
    if (argb == m_textColor)
        return;
    m_textColor = argb;
    update();
}

void BoxItem::setFont(const QFont& font)
{
    m_font = font;
    update();
}

void BoxItem::setTextFlags(int flags)
{
    if (flags == m_textFlags)
        return;
    m_textFlags = flags;
    update();
}

ImageItem::ImageItem(QGraphicsItem* parent) : QGraphicsItem(parent) {}

void ImageItem::paint(QPainter* painter, const QStyleOptionGraphicsItem*, QWidget*)
{
    if (m_image.isNull())
        return;
    painter->setRenderHint(QPainter::SmoothPixmapTransform);
    painter->drawImage(m_rect, m_image);
}

void ImageItem::setRect(const QRectF& rect)
{
    if (rect == m_rect)
        return;
    prepareGeometryChange();
    m_rect = rect;
}

void ImageItem::setImage(const QImage& image)
{
    // Equal cache keys mean the same image data, so setting it again skips the copy and repaint.
    if (image.cacheKey() == m_image.cacheKey())
        return;
    m_image = image;
    update();
}

} // namespace panora
