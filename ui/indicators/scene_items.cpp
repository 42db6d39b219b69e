/*
 * Draws fixed-layout screens through QGraphicsView. prepareStaticView strips a view of frame,
 * scroll bars and interaction, and ScaledSceneView rescales its scene rectangle uniformly on every
 * resize. Text items keep a rectangle in scene units and paint their text there, widening both the
 * painted and the bounding area sideways by kSobra so long texts overflow horizontally instead of
 * being cut.
 */
#include "ui/indicators/scene_items.h"

#include <QFontMetricsF>
#include <QPainter>

namespace panora {

namespace {
// Room around a text rectangle for glyphs that reach beyond it.
constexpr qreal kSobra = 200;
} // namespace

void prepareStaticView(QGraphicsView& view)
{
    view.setFrameShape(QFrame::NoFrame);
    view.setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    view.setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    view.setInteractive(false);
    view.setFocusPolicy(Qt::NoFocus);
    view.setAlignment(Qt::AlignCenter);
    view.setRenderHints(view.renderHints() | QPainter::SmoothPixmapTransform);
}

ScaledSceneView::ScaledSceneView(QGraphicsScene* scene, QWidget* parent) : QGraphicsView(scene, parent)
{
    prepareStaticView(*this);
    setRenderHints(renderHints() | QPainter::Antialiasing | QPainter::TextAntialiasing);
    setStyleSheet(QStringLiteral("background: transparent;"));
    viewport()->setAutoFillBackground(false);
}

void ScaledSceneView::resizeEvent(QResizeEvent* event)
{
    QGraphicsView::resizeEvent(event);
    // Refits after the base handler so the viewport already has its new size.
    fit();
}

void ScaledSceneView::fit()
{
    if (!scene())
        return;
    const QRectF logico = sceneRect();
    // Nothing to fit until a scene rectangle and a visible viewport exist; this also keeps the
    // divisions below away from zero.
    if (logico.isEmpty() || viewport()->width() <= 0 || viewport()->height() <= 0)
        return;
    // The smaller ratio keeps proportions: a 420 x 208 scene in an 840 x 832 viewport gets min(2,
    // 4) = 2, and centerOn puts the spare height evenly above and below.
    const qreal factor =
        std::min(viewport()->width() / logico.width(), viewport()->height() / logico.height());
    setTransform(QTransform::fromScale(factor, factor));
    centerOn(logico.center());
}

TextBoxItem::TextBoxItem(const QRectF& rect, const QFont& font, Qt::Alignment alignment,
                         QGraphicsItem* parent)
    : QGraphicsItem(parent), m_rect(rect), m_font(font), m_alignment(alignment)
{
}

void TextBoxItem::setText(const QString& text)
{
    // An unchanged text skips the repaint; setColor always repaints.
    if (text == m_text)
        return;
    m_text = text;
    update();
}

void TextBoxItem::setColor(const QColor& color)
{
    m_color = color;
    update();
}

QRectF TextBoxItem::boundingRect() const
{
    // Widened on both sides by the same kSobra that paint may draw into, so the scene repaints
    // everything drawn; the height is left as is.
    return m_rect.adjusted(-kSobra, 0, kSobra, 0);
}

void TextBoxItem::paint(QPainter* painter, const QStyleOptionGraphicsItem*, QWidget*)
{
    painter->setFont(m_font);
    painter->setPen(m_color);
    // Drawn in the widened rectangle so that a long text overflows instead of being cut.
    QRectF target = m_rect;
    // Widening follows the alignment: centred text grows on both sides, right-aligned text to the
    // left, any other to the right, so the anchored edge stays where m_rect puts it.
    if (m_alignment & Qt::AlignHCenter)
        target.adjust(-kSobra, 0, kSobra, 0);
    else if (m_alignment & Qt::AlignRight)
        target.setLeft(target.left() - kSobra);
    else
        target.setRight(target.right() + kSobra);
    painter->drawText(target, int(m_alignment) | Qt::TextSingleLine, m_text);
}

CaptionValueItem::CaptionValueItem(const QRectF& rect, const QFont& captionFont, const QFont& valueFont,
                                   QGraphicsItem* parent)
    : QGraphicsItem(parent), m_rect(rect), m_captionFont(captionFont), m_valueFont(valueFont)
{
}

void CaptionValueItem::setTexts(const QString& caption, const QString& value)
{
    if (caption == m_caption && value == m_value)
        return;
    m_caption = caption;
    m_value = value;
    update();
}

QRectF CaptionValueItem::boundingRect() const
{
    return m_rect.adjusted(-kSobra, 0, kSobra, 0);
}

void CaptionValueItem::paint(QPainter* painter, const QStyleOptionGraphicsItem*, QWidget*)
{
    const QFontMetricsF legenda(m_captionFont);
    const QFontMetricsF value(m_valueFont);
    const QString first = m_caption + QLatin1Char(' ');
    const qreal width = legenda.horizontalAdvance(first) + value.horizontalAdvance(m_value);
    // One baseline for both fonts, centring the line vertically from the larger ascent and
    // descent: ascent 14 and descent 4 put the baseline 5 below the centre.
    const qreal base = m_rect.center().y() + std::max(legenda.ascent(), value.ascent()) / 2 -
                       std::max(legenda.descent(), value.descent()) / 2;
    // Caption, its blank and the value are measured together and the pair is centred horizontally;
    // the value starts where the caption's advance ends.
    qreal x = m_rect.center().x() - width / 2;
    painter->setPen(Qt::white);
    painter->setFont(m_captionFont);
    painter->drawText(QPointF(x, base), first);
    x += legenda.horizontalAdvance(first);
    painter->setFont(m_valueFont);
    painter->drawText(QPointF(x, base), m_value);
}

} // namespace panora
