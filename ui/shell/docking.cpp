/*
 * Pure docking geometry. dockChildren first shrinks the parent by its padding. It then takes top,
 * bottom, left and right slots off that free rectangle, centres Center items and gives Client what
 * is left, shrinking each slot by the item's margins. arrange runs dockChildren recursively inside
 * each node's rectangle and records every node's rectangle by name, both relative to the root and
 * relative to its parent. toPixels turns results into widget geometry by rounding edges.
 */
#include "ui/shell/docking.h"

#include <algorithm>
#include <cmath>

namespace panora {
namespace {

QRectF shrink(const QRectF& rect, const QMarginsF& margins)
{
    const qreal left = rect.left() + margins.left();
    const qreal top = rect.top() + margins.top();
    // Width and height clamp at zero, so margins wider than the rectangle give an empty size
    // rather than a negative one, while left and top still move by the full margins.
    const qreal width = std::max<qreal>(0, rect.width() - margins.left() - margins.right());
    const qreal height = std::max<qreal>(0, rect.height() - margins.top() - margins.bottom());
    return QRectF(left, top, width, height);
}

// Sort key for dockChildren: sides come first so Center and Client see what they leave, and None
// ranks last.
int placementRank(DockAlign align)
{
    switch (align) {
    case DockAlign::Top: return 0;
    case DockAlign::Bottom: return 1;
    case DockAlign::Left: return 2;
    case DockAlign::Right: return 3;
    case DockAlign::Center: return 4;
    case DockAlign::Client: return 5;
    case DockAlign::None: break;
    }
    return 6;
}

void arrangeNode(const DockNode& node, const QRectF& absolute, const QRectF& local,
                 QHash<QString, QRectF>& absolutes, QHash<QString, QRectF>& locals)
{
    // insert replaces an existing key, so if two nodes share a name, the one visited later in the
    // depth-first walk wins.
    absolutes.insert(node.name, absolute);
    locals.insert(node.name, local);
    std::vector<DockItem> items;
    items.reserve(node.children.size());
    for (const DockNode& child : node.children)
        items.push_back(child.dock);
    const std::vector<QRectF> rects = dockChildren(absolute.size(), node.padding, items);
    // Slots come back in the node's own coordinates. For example, a slot at (0, 40) inside a node
    // at (10, 20) is stored as (10, 60) absolute and (0, 40) local.
    for (std::size_t i = 0; i < node.children.size(); ++i)
        arrangeNode(node.children[i], rects[i].translated(absolute.topLeft()), rects[i], absolutes, locals);
}

} // namespace

std::vector<QRectF> dockChildren(const QSizeF& parentSize, const QMarginsF& padding,
                                 const std::vector<DockItem>& children)
{
    std::vector<QRectF> rects(children.size());
    std::vector<std::size_t> order(children.size());
    for (std::size_t i = 0; i < order.size(); ++i)
        order[i] = i;
    // stable_sort keeps the given order among items of one kind, so two Top items stack in
    // creation order.
    std::stable_sort(order.begin(), order.end(), [&](std::size_t a, std::size_t b) {
        return placementRank(children[a].align) < placementRank(children[b].align);
    });

    // Worked case: parent 640x480, no padding, a Top item of height 50 with 5 top and 5 bottom
    // margin. h = min(480, 60) = 60, the slot is (0, 0, 640, 60), free starts at y = 60, and the
    // item's rect is (0, 5, 640, 50).
    QRectF free = shrink(QRectF(QPointF(0, 0), parentSize), padding);
    for (const std::size_t i : order) {
        const DockItem& item = children[i];
        // Hidden items keep the default empty QRectF and leave the free rectangle untouched.
        if (!item.visible)
            continue;
        const QMarginsF& m = item.margins;
        QRectF slot;
        switch (item.align) {
        case DockAlign::Top: {
            // The min caps a slot at the remaining space, so once room runs out, later side items
            // get zero height or width rather than overlapping.
            const qreal h = std::min(free.height(), item.size.height() + m.top() + m.bottom());
            slot = QRectF(free.left(), free.top(), free.width(), h);
            free.setTop(free.top() + h);
            break;
        }
        case DockAlign::Bottom: {
            const qreal h = std::min(free.height(), item.size.height() + m.top() + m.bottom());
            slot = QRectF(free.left(), free.bottom() - h, free.width(), h);
            free.setBottom(free.bottom() - h);
            break;
        }
        case DockAlign::Left: {
            const qreal w = std::min(free.width(), item.size.width() + m.left() + m.right());
            slot = QRectF(free.left(), free.top(), w, free.height());
            free.setLeft(free.left() + w);
            break;
        }
        case DockAlign::Right: {
            const qreal w = std::min(free.width(), item.size.width() + m.left() + m.right());
            slot = QRectF(free.right() - w, free.top(), w, free.height());
            free.setRight(free.right() - w);
            break;
        }
        case DockAlign::Center: {
            const qreal w = item.size.width() + m.left() + m.right();
            const qreal h = item.size.height() + m.top() + m.bottom();
            // Center ignores the free size, so an item larger than the free rectangle extends past
            // it on both sides.
            slot = QRectF(free.center().x() - w / 2, free.center().y() - h / 2, w, h);
            break;
        }
        case DockAlign::Client:
            slot = free;
            break;
        case DockAlign::None:
            // None uses its stored position and size as they are: no margins are applied and the
            // free rectangle is not changed.
            rects[i] = QRectF(item.position, item.size);
            continue;
        }
        rects[i] = shrink(slot, m);
    }
    return rects;
}

DockResult arrange(const DockNode& root, const QSizeF& rootSize)
{
    DockResult result;
    const QRectF rect(QPointF(0, 0), rootSize);
    arrangeNode(root, rect, rect, result.m_absolute, result.m_local);
    return result;
}

QRect toPixels(const QRectF& rect)
{
    // Rounding edges rather than sizes keeps shared edges equal. For example, (0, 0, 10.5, 5)
    // rounds to right edge 11, and (10.5, 0, 10.5, 5) rounds to left 11 and right 21, so there is
    // no gap or overlap.
    const int left = static_cast<int>(std::lround(rect.left()));
    const int top = static_cast<int>(std::lround(rect.top()));
    const int right = static_cast<int>(std::lround(rect.left() + rect.width()));
    const int bottom = static_cast<int>(std::lround(rect.top() + rect.height()));
    return QRect(left, top, right - left, bottom - top);
}

} // namespace panora
