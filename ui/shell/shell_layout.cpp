/*
 * Builds the main window and menu-cell geometry as trees of docking nodes, runs them through
 * arrange, and provides a centred fit-to-area scale. Every tree goes through node; headerButton
 * and headerStrip assemble the header subtree that mainWindowLayout places above the body.
 * menuCellLayout lays out one grid cell from fixed design numbers. The tile it returns is shifted
 * into menu coordinates, while the icon and caption stay in tile coordinates.
 */
#include "ui/shell/shell_layout.h"

#include <algorithm>

namespace panora {
namespace {

// Size, margins and padding default to zero and children to none. Align, size and margins go into
// the DockItem; padding and children belong to the node.
DockNode node(const QString& name, DockAlign align, QSizeF size = {}, QMarginsF margins = {},
              QMarginsF padding = {}, std::vector<DockNode> children = {})
{
    return DockNode{name, DockItem(align, size, margins), padding, std::move(children)};
}

// Header icon button: 50 x 51 with its icon filling it inside the icon margins.
DockNode headerButton(const QString& name, const QString& icon, qreal rightMargin, qreal iconMargin)
{
    // Only the close button gets a right margin of 0, which keeps it flush with the group's right
    // edge. The icon fills the button less iconMargin on every side.
    return node(name, DockAlign::Right, {50, 51}, {0, 0, rightMargin, 0}, {},
                {node(icon, DockAlign::Client, {}, {iconMargin, iconMargin, iconMargin, iconMargin})});
}

DockNode headerStrip(bool pageBoxVisible)
{
    DockNode pageBox =
        node(QStringLiteral("layPaginacao"), DockAlign::Left, {163, 0}, {50, 0, 0, 0}, {3, 3, 3, 3},
             {node(QStringLiteral("btnPagPrior"), DockAlign::Left, {50, 45}),
              node(QStringLiteral("lblQtdePaginas"), DockAlign::Client),
              node(QStringLiteral("btnPagNext"), DockAlign::Right, {50, 45})});
    // node takes no visibility argument, so it is set on the finished node.
    pageBox.dock.visible = pageBoxVisible;

    // Right-docked children stack leftwards in creation order: the close button is created
    // first so that the group reads clock, home, full-screen, close from left to right.
    DockNode rightGroup = node(
        QStringLiteral("LayoutRodape"), DockAlign::Right, {265, 0}, {}, {},
        {headerButton(QStringLiteral("rtgFechar"), QStringLiteral("imgFechar"), 0, 3),
         headerButton(QStringLiteral("rtgTelaCheia"), QStringLiteral("imgTelaCheia"), 5, 3),
         headerButton(QStringLiteral("rtgInicio"), QStringLiteral("imgInicio"), 5, 5),
         node(QStringLiteral("rtgRelogio"), DockAlign::Client, {}, {0, 2, 5, 2}, {},
              {node(QStringLiteral("txtRelogio"), DockAlign::Client)})});

    // The strip spans the top at kHeaderHeight (61) with 5 of padding all round. The logo is 148 x
    // 41 and the title takes a right margin of 10.
    return node(QStringLiteral("HeaderStrip"), DockAlign::Top, {0, kHeaderHeight}, {}, {5, 5, 5, 5},
                {node(QStringLiteral("imgLogo"), DockAlign::Left, {148, 41}, {0, 5, 5, 5}), std::move(pageBox),
                 node(QStringLiteral("TitleLabel1"), DockAlign::Client, {}, {0, 0, 10, 0}), std::move(rightGroup)});
}

} // namespace

DockResult mainWindowLayout(const QSizeF& clientSize, bool pageBoxVisible)
{
    // The root has no alignment and is given clientSize, the same size arrange lays it out in.
    const DockNode root = node(QStringLiteral("FormPrincipal"), DockAlign::None, clientSize, {}, {},
                               {headerStrip(pageBoxVisible), node(QStringLiteral("tbcPrincipal"), DockAlign::Client)});
    return arrange(root, clientSize);
}

QRectF FitScale::map(const QRectF& logical) const
{
    // Example: factor 0.5 and origin (10, 0) map (100, 40, 200 x 80) to (60, 20, 100 x 40).
    return QRectF(origin + logical.topLeft() * factor, logical.size() * factor);
}

FitScale fitScale(const QSizeF& logical, const QSizeF& area)
{
    FitScale scale;
    // A logical size with no area returns the default, factor 1 and origin (0, 0).
    if (logical.width() <= 0 || logical.height() <= 0)
        return scale;
    // Example: 1040 x 664 into 520 x 400 gives min(0.5, 0.602) = 0.5 and origin (0, (400 - 332) /
    // 2 = 34). The clamp keeps the factor from going below 0 for a negative area.
    scale.factor = std::max<qreal>(0, std::min(area.width() / logical.width(), area.height() / logical.height()));
    scale.origin = QPointF((area.width() - logical.width() * scale.factor) / 2,
                           (area.height() - logical.height() * scale.factor) / 2);
    return scale;
}

MenuCell menuCellLayout(int row, int column)
{
    // Scaled layout padding 10; the grid fills it with a top padding of 10.
    const QRectF grid(10, 10 + 10, kMenuSize.width() - 20, kMenuSize.height() - 20 - 10);
    // With 960 x 557.58, the grid is 940 x 527.58, giving cells of 188 x 175.86. Cell (1, 2)
    // starts at (10 + 2·188, 20 + 175.86) = (386, 195.86).
    const qreal width = grid.width() / kMenuColumns;
    const qreal height = grid.height() / kMenuRows;

    MenuCell c;
    c.cell = QRectF(grid.left() + column * width, grid.top() + row * height, width, height);
    const DockNode tile = node(QStringLiteral("tile"), DockAlign::Center, {170, 160}, {}, {},
                               {node(QStringLiteral("icon"), DockAlign::Center, {96, 96}),
                                node(QStringLiteral("caption"), DockAlign::Bottom, {0, 50})});
    // The tile is wrapped in a cell-sized parent so its Center alignment has an area to centre in.
    const DockResult placed = arrange(node(QStringLiteral("cell"), DockAlign::None, {}, {}, {}, {tile}), c.cell.size());
    c.tile = placed.rect(QStringLiteral("tile")).translated(c.cell.topLeft());
    c.icon = placed.local(QStringLiteral("icon"));
    c.caption = placed.local(QStringLiteral("caption"));
    return c;
}

} // namespace panora
