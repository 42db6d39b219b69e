#pragma once
// Docking of child rectangles inside a parent: align top/bottom/left/right/client/center,
// margins, padding and creation order. Pure geometry in logical units (no widgets).
#include <QHash>
#include <QMarginsF>
#include <QPointF>
#include <QRectF>
#include <QSizeF>
#include <QString>
#include <vector>

namespace panora {

enum class DockAlign {
    None,   // keeps its own position (relative to the parent's top-left corner) and size
    Top,    // full free width, own height, taken from the top of the free rectangle
    Bottom, // the same at the bottom
    Left,   // full free height, own width, taken from the left
    Right,  // the same on the right
    Client, // the whole free rectangle left after the four sides
    Center, // own size, centred in the free rectangle left after the four sides; takes nothing
};

struct DockItem {
    DockItem() = default;
    DockItem(DockAlign align, QSizeF size = {}, QMarginsF margins = {})
        : align(align)
        , size(size)
        , margins(margins)
    {
    }

    DockAlign align = DockAlign::None;
    // Own size: the height counts for Top/Bottom, the width for Left/Right, both for None/Center.
    QSizeF size;
    // Space kept outside the child; part of its slot.
    QMarginsF margins;
    // Position of a child that is not docked, relative to the parent's top-left corner.
    QPointF position;
    // Hidden children take no space and get an empty rectangle.
    bool visible = true;
};

// Rectangles of `children` (given in creation order) inside a parent of `parentSize` whose
// content is shrunk by `padding`. Results are in the parent's coordinates, in the order given.
// Placement order: top, bottom, left, right, center, client; creation order within each kind.
// Sizes never go below zero when the free space runs out.
std::vector<QRectF> dockChildren(const QSizeF& parentSize, const QMarginsF& padding,
                                 const std::vector<DockItem>& children);

// A named tree of docked controls.
struct DockNode {
    QString name;
    DockItem dock;
    QMarginsF padding;
    std::vector<DockNode> children;
};

// Rectangles of every node of a tree, by name.
class DockResult {
public:
    // Relative to the root's origin. A name that is not in the tree gives an empty rectangle.
    QRectF rect(const QString& name) const { return m_absolute.value(name); }
    // Relative to the node's parent (what a child widget's geometry is).
    QRectF local(const QString& name) const { return m_local.value(name); }
    bool contains(const QString& name) const { return m_absolute.contains(name); }

private:
    friend DockResult arrange(const DockNode& root, const QSizeF& rootSize);
    QHash<QString, QRectF> m_absolute;
    QHash<QString, QRectF> m_local;
};

// Lays out the whole tree; the root occupies (0, 0, rootSize) whatever its own docking says.
DockResult arrange(const DockNode& root, const QSizeF& rootSize);

// Whole-pixel rectangle for a widget: edges are rounded, so neighbours never overlap or gap.
QRect toPixels(const QRectF& rect);

} // namespace panora
