#pragma once
// The list view of relevant facts (lswFatosRelevantes): one item per fact of the model it
// observes, picture left and word-wrapped text right, 80 high, no highlighted selection. The
// sizes scale with the layout the view sits in.
#include "app/screens/fact_list_view.h"

#include <QListView>
#include <QRectF>
#include <QStyledItemDelegate>

namespace panora {

inline constexpr qreal kFactItemHeight = 80;
inline constexpr qreal kFactPictureSide = 75;
inline constexpr qreal kFactTextSize = 20;

struct FactItemLayout {
    QRectF picture; // 75 x 75, vertically centred at the left
    QRectF text;    // the rest of the item
};
// Parts of an item occupying `item`, at `scale` view units per designed unit.
FactItemLayout layoutFactItem(const QRectF& item, qreal scale);

class FactItemDelegate : public QStyledItemDelegate {
    Q_OBJECT
public:
    using QStyledItemDelegate::QStyledItemDelegate;

    void setScale(qreal scale) { m_scale = scale; }
    qreal scale() const { return m_scale; }

    QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override;
    void paint(QPainter* painter, const QStyleOptionViewItem& option,
               const QModelIndex& index) const override;

private:
    qreal m_scale = 1;
};

class FactListView : public QListView, public IFactListView {
    Q_OBJECT
public:
    // Observes `model` (the controller's fact list: Display and Decoration roles); not owned.
    explicit FactListView(QAbstractItemModel* model, QWidget* parent = nullptr);

    void setScale(qreal scale);
    qreal scale() const { return m_delegate->scale(); }

    // IFactListView
    void IniciarAtualizacao() override;
    void FinalizarAtualizacao() override;

private:
    FactItemDelegate* m_delegate;
    int m_batchDepth = 0;
};

} // namespace panora
