#pragma once
// Geometry of the shell's screens as data: the main window with its header strip, the menu grid
// and the setup screen. Widgets are placed at these rectangles; tests check the numbers.
#include "ui/shell/docking.h"

#include <QSizeF>

namespace panora {

// Design client size of the main window.
inline constexpr QSizeF kMainWindowSize{1040, 664};
inline constexpr qreal kHeaderHeight = 61;

// Nodes: "FormPrincipal" > "HeaderStrip", "tbcPrincipal" (body).
// "HeaderStrip" > "imgLogo", "layPaginacao" > ("btnPagPrior", "lblQtdePaginas", "btnPagNext"),
// "TitleLabel1", "LayoutRodape" > ("rtgRelogio" > "txtRelogio", "rtgInicio" > "imgInicio",
// "rtgTelaCheia" > "imgTelaCheia", "rtgFechar" > "imgFechar").
// A hidden page box takes no room; the title then reaches the logo.
DockResult mainWindowLayout(const QSizeF& clientSize, bool pageBoxVisible);

// A fixed logical size scaled to fit an area, keeping its proportions, centred.
struct FitScale {
    qreal factor = 1;
    QPointF origin; // where the logical (0, 0) lands in the area
    QRectF map(const QRectF& logical) const;
};
FitScale fitScale(const QSizeF& logical, const QSizeF& area);

// Menu screen, in the scaled layout's logical units.
inline constexpr QSizeF kMenuSize{960, 557.58};
inline constexpr int kMenuColumns = 5;
inline constexpr int kMenuRows = 3;

struct MenuCell {
    QRectF cell;
    QRectF tile;    // 170 x 160, centred in the cell
    QRectF icon;    // 96 x 96, centred in the tile above the caption strip (tile coordinates)
    QRectF caption; // 50 high along the tile's bottom (tile coordinates)
};
// Cell (row, column) of the menu grid.
MenuCell menuCellLayout(int row, int column);

} // namespace panora
