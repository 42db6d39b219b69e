/*
 * Lays out, paints and configures the list of relevant facts. layoutFactItem turns an item
 * rectangle and a scale into a picture square and a text box, and the delegate uses the same scale
 * to size and paint each row. The view hands a new scale to the delegate and makes the items lay
 * out again. IniciarAtualizacao and FinalizarAtualizacao bracket a batch of model changes:
 * painting stays off until the outermost end, which then selects the last row and scrolls to it.
 */
#include "ui/indicators/fact_list_view.h"

#include "ui/shell/style.h"

#include <QImage>
#include <QPainter>

namespace panora {

// The gap left over by the picture in a designed 80-high row serves as margin. At scale 1 in a 400
// x 80 item at the origin, the side is 75 and the gap is 2.5, so the picture is (2.5, 2.5, 75,
// 75). The text starts at 77.5 + 5 = 82.5 and is 400 - 82.5 - 2.5 = 315 wide; in an item too
// narrow for that, the width is clamped to 0.
FactItemLayout layoutFactItem(const QRectF& item, qreal scale)
{
    const qreal lado = kFactPictureSide * scale;
    const qreal folga = (kFactItemHeight - kFactPictureSide) / 2 * scale;
    FactItemLayout l;
    l.picture = QRectF(item.left() + folga, item.top() + (item.height() - lado) / 2, lado, lado);
    const qreal textStart = l.picture.right() + 2 * folga;
    l.text = QRectF(textStart, item.top(), std::max<qreal>(0, item.right() - textStart - folga),
                    item.height());
    return l;
}

// Only the height depends on the scale; the width follows the view's own row width.
QSize FactItemDelegate::sizeHint(const QStyleOptionViewItem& option, const QModelIndex&) const
{
    return QSize(option.rect.width(), qRound(kFactItemHeight * m_scale));
}

// save and restore keep this item's hints, pen and font from reaching the next item painted. A
// null picture leaves its square empty, while the text still starts after it.
void FactItemDelegate::paint(QPainter* painter, const QStyleOptionViewItem& option,
                             const QModelIndex& index) const
{
    const FactItemLayout l = layoutFactItem(option.rect, m_scale);
    painter->save();
    painter->setRenderHint(QPainter::SmoothPixmapTransform);
    const QImage picture = index.data(Qt::DecorationRole).value<QImage>();
    if (!picture.isNull())
        painter->drawImage(l.picture, picture); // stretched to fit
    painter->setPen(Qt::white);
    painter->setFont(robotoFont(kFactTextSize * m_scale));
    painter->drawText(l.text, Qt::AlignLeft | Qt::AlignVCenter | Qt::TextWordWrap,
                      index.data(Qt::DisplayRole).toString());
    painter->restore();
}

FactListView::FactListView(QAbstractItemModel* model, QWidget* parent)
    : QListView(parent), m_delegate(new FactItemDelegate(this))
{
    setObjectName(QStringLiteral("lswFatosRelevantes"));
    setItemDelegate(m_delegate);
    setUniformItemSizes(true);
    setSelectionMode(QAbstractItemView::SingleSelection);
    setEditTriggers(QAbstractItemView::NoEditTriggers);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
    setFrameShape(QFrame::NoFrame);
    setFocusPolicy(Qt::NoFocus);
    setStyleSheet(QStringLiteral("QListView { background: transparent; }"));
    viewport()->setAutoFillBackground(false);
    setModel(model);
}

void FactListView::setScale(qreal scale)
{
    // An unchanged scale returns here and spares a relayout of every item.
    if (scale == m_delegate->scale())
        return;
    m_delegate->setScale(scale);
    // Uniform sizes are cached: make the view ask the delegate again.
    scheduleDelayedItemsLayout();
    viewport()->update();
}

void FactListView::IniciarAtualizacao()
{
    // Batches may nest: only the first call turns updates off.
    if (m_batchDepth++ == 0)
        setUpdatesEnabled(false);
}

void FactListView::FinalizarAtualizacao()
{
    // An end call with no open batch does nothing. An inner end only counts down, so painting
    // resumes at the outermost end alone.
    if (m_batchDepth == 0 || --m_batchDepth > 0)
        return;
    setUpdatesEnabled(true);
    // With no model, or an empty one, the batch only turns painting back on.
    const int rows = model() ? model()->rowCount() : 0;
    if (rows > 0) {
        const QModelIndex last = model()->index(rows - 1, 0);
        setCurrentIndex(last);
        scrollTo(last, QAbstractItemView::PositionAtBottom);
    }
}

} // namespace panora
