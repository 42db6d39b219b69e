#pragma once
// Geometry of the shell's screens as data: the main window with its header strip, the menu grid
// and the setup screen. Widgets are placed at these rectangles; tests check the numbers.
#include "ui/shell/docking.h"

#include <QSizeF>
#include <array>

namespace panora {

// Design client size of the main window.
inline constexpr QSizeF kTamanhoPrincipal{1040, 664};
inline constexpr qreal kAlturaCabecalho = 61;

// Nodes: "FormPrincipal" > "Cabecalho" (header strip), "tbcPrincipal" (body).
// "Cabecalho" > "imgLogo", "layPaginacao" > ("btnPagPrior", "lblQtdePaginas", "btnPagNext"),
// "TitleLabel1", "LayoutRodape" > ("rtgRelogio" > "txtRelogio", "rtgInicio" > "imgInicio",
// "rtgTelaCheia" > "imgTelaCheia", "rtgFechar" > "imgFechar").
// A hidden page box takes no room; the title then reaches the logo.
TDockResult LayoutPrincipal(const QSizeF& clientSize, bool paginacaoVisivel);

// A fixed logical size scaled to fit an area, keeping its proportions, centred.
struct TEscala {
    qreal Fator = 1;
    QPointF Origem; // where the logical (0, 0) lands in the area
    QRectF Mapear(const QRectF& logical) const;
};
TEscala AjustarEscala(const QSizeF& logical, const QSizeF& area);

// Menu screen, in the scaled layout's logical units.
inline constexpr QSizeF kTamanhoMenu{960, 557.58};
inline constexpr int kColunasMenu = 5;
inline constexpr int kLinhasMenu = 3;

struct TMenuCelula {
    QRectF Celula;
    QRectF Tile;    // 170 x 160, centred in the cell
    QRectF Icone;   // 96 x 96, centred in the tile above the caption strip (tile coordinates)
    QRectF Legenda; // 50 high along the tile's bottom (tile coordinates)
};
// Cell (row, column) of the menu grid.
TMenuCelula LayoutMenuCelula(int linha, int coluna);

} // namespace panora
