#include "ui/shell/docking.h"

#include <algorithm>
#include <cmath>

namespace panora {
namespace {

QRectF shrink(const QRectF& rect, const QMarginsF& margins)
{
    const qreal left = rect.left() + margins.left();
    const qreal top = rect.top() + margins.top();
    const qreal width = std::max<qreal>(0, rect.width() - margins.left() - margins.right());
    const qreal height = std::max<qreal>(0, rect.height() - margins.top() - margins.bottom());
    return QRectF(left, top, width, height);
}

int placementRank(EDockAlign align)
{
    switch (align) {
    case EDockAlign::Top: return 0;
    case EDockAlign::Bottom: return 1;
    case EDockAlign::Left: return 2;
    case EDockAlign::Right: return 3;
    case EDockAlign::Center: return 4;
    case EDockAlign::Client: return 5;
    case EDockAlign::None: break;
    }
    return 6;
}

void arrangeNode(const TDockNode& node, const QRectF& absolute, const QRectF& local,
                 QHash<QString, QRectF>& absolutes, QHash<QString, QRectF>& locals)
{
    absolutes.insert(node.Name, absolute);
    locals.insert(node.Name, local);
    std::vector<TDockItem> items;
    items.reserve(node.Children.size());
    for (const TDockNode& child : node.Children)
        items.push_back(child.Dock);
    const std::vector<QRectF> rects = DockChildren(absolute.size(), node.Padding, items);
    for (std::size_t i = 0; i < node.Children.size(); ++i)
        arrangeNode(node.Children[i], rects[i].translated(absolute.topLeft()), rects[i], absolutes, locals);
}

} // namespace

std::vector<QRectF> DockChildren(const QSizeF& parentSize, const QMarginsF& padding,
                                 const std::vector<TDockItem>& children)
{
    std::vector<QRectF> rects(children.size());
    std::vector<std::size_t> order(children.size());
    for (std::size_t i = 0; i < order.size(); ++i)
        order[i] = i;
    std::stable_sort(order.begin(), order.end(), [&](std::size_t a, std::size_t b) {
        return placementRank(children[a].Align) < placementRank(children[b].Align);
    });

    QRectF free = shrink(QRectF(QPointF(0, 0), parentSize), padding);
    for (const std::size_t i : order) {
        const TDockItem& item = children[i];
        if (!item.Visible)
            continue;
        const QMarginsF& m = item.Margins;
        QRectF slot;
        switch (item.Align) {
        case EDockAlign::Top: {
            const qreal h = std::min(free.height(), item.Size.height() + m.top() + m.bottom());
            slot = QRectF(free.left(), free.top(), free.width(), h);
            free.setTop(free.top() + h);
            break;
        }
        case EDockAlign::Bottom: {
            const qreal h = std::min(free.height(), item.Size.height() + m.top() + m.bottom());
            slot = QRectF(free.left(), free.bottom() - h, free.width(), h);
            free.setBottom(free.bottom() - h);
            break;
        }
        case EDockAlign::Left: {
            const qreal w = std::min(free.width(), item.Size.width() + m.left() + m.right());
            slot = QRectF(free.left(), free.top(), w, free.height());
            free.setLeft(free.left() + w);
            break;
        }
        case EDockAlign::Right: {
            const qreal w = std::min(free.width(), item.Size.width() + m.left() + m.right());
            slot = QRectF(free.right() - w, free.top(), w, free.height());
            free.setRight(free.right() - w);
            break;
        }
        case EDockAlign::Center: {
            const qreal w = item.Size.width() + m.left() + m.right();
            const qreal h = item.Size.height() + m.top() + m.bottom();
            slot = QRectF(free.center().x() - w / 2, free.center().y() - h / 2, w, h);
            break;
        }
        case EDockAlign::Client:
            slot = free;
            break;
        case EDockAlign::None:
            rects[i] = QRectF(item.Position, item.Size);
            continue;
        }
        rects[i] = shrink(slot, m);
    }
    return rects;
}

TDockResult Arrange(const TDockNode& root, const QSizeF& rootSize)
{
    TDockResult result;
    const QRectF rect(QPointF(0, 0), rootSize);
    arrangeNode(root, rect, rect, result.FAbsolute, result.FLocal);
    return result;
}

QRect ToPixels(const QRectF& rect)
{
    const int left = static_cast<int>(std::lround(rect.left()));
    const int top = static_cast<int>(std::lround(rect.top()));
    const int right = static_cast<int>(std::lround(rect.left() + rect.width()));
    const int bottom = static_cast<int>(std::lround(rect.top() + rect.height()));
    return QRect(left, top, right - left, bottom - top);
}

} // namespace panora
