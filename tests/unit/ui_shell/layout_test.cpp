/*
 * Tests the pure layout functions. dockChildren places a parent's children inside its padded free
 * rectangle, and arrange applies that rule through a DockNode tree by name, giving each rectangle
 * both relative to its parent (local) and to the root (rect). mainWindowLayout, menuCellLayout and
 * fitScale compute the header strip, the menu grid and the scaling of the menu. The expected
 * rectangles are worked through by hand in the comments.
 */
#include "ui/shell/docking.h"
#include "ui/shell/shell_layout.h"

#include <gtest/gtest.h>

using namespace panora;

namespace {

// Builds a named DockNode; a Client or None child can leave its size empty, because the docking
// rule decides how big it is.
DockNode dock(const char* name, DockAlign align, QSizeF size = {}, QMarginsF margins = {}, QMarginsF padding = {},
               std::vector<DockNode> children = {})
{
    return DockNode{QString::fromLatin1(name), DockItem(align, size, margins), padding, std::move(children)};
}

// One machine row of the programming chart, as the docking notes describe it.
DockNode machineRow(const char* name)
{
    const QString n = QString::fromLatin1(name);
    // Each part is prefixed with its row name, so lookups by name in the result stay unique across
    // rows.
    auto sub = [&](const char* part) { return (n + QLatin1Char('.') + QLatin1String(part)).toLatin1(); };
    const QByteArray area = sub("FAreaMaquina"), alerta = sub("FAreaMaquinaAlerta"), info = sub("FAreaMaquinaInfo"),
                     nome = sub("FAreaMaquinaInfoNome"), status = sub("FAreaMaquinaInfoStatus"),
                     horas = sub("FLayoutAreaHoras"), oee = sub("FLinhaOEE"), pp = sub("FMaquinaPP");
    // A row is 70 high with a margin of 1 above and below, so each row uses 72; row1 sits at y 1
    // and row2 at 72 + 1 = 73.
    return dock(name, DockAlign::Top, {0, 70}, {0, 1, 0, 1}, {},
                {dock(area.data(), DockAlign::Left, {300, 0}, {}, {1, 1, 1, 1},
                      {dock(alerta.data(), DockAlign::Left, {50, 0}),
                       dock(info.data(), DockAlign::Client, {}, {}, {},
                            {dock(nome.data(), DockAlign::Top, {0, 50}), dock(status.data(), DockAlign::Client)})}),
                 dock(horas.data(), DockAlign::Client, {}, {}, {0, 1, 0, 1},
                      {dock(pp.data(), DockAlign::Client), dock(oee.data(), DockAlign::Right, {45, 0}, {0, 0, 5, 0})})});
}

} // namespace

TEST(Docking, WorkedExampleOfTheMachineRow)
{
    // "machines" is listed before "header" and is Client, yet the Top header still gets the first
    // 30, and machines takes the 680 that remain.
    const DockNode chart = dock(
        "chart", DockAlign::None, {}, {}, {},
        {dock("machines", DockAlign::Client, {}, {}, {}, {machineRow("row1"), machineRow("row2")}),
         dock("header", DockAlign::Top, {0, 30}, {}, {},
              {dock("hours", DockAlign::Client), dock("info", DockAlign::Left, {300, 0})})});
    const DockResult r = arrange(chart, {1540, 710});

    EXPECT_EQ(r.rect("machines"), QRectF(0, 30, 1540, 680));
    EXPECT_EQ(r.local("info"), QRectF(0, 0, 300, 30));
    EXPECT_EQ(r.local("hours"), QRectF(300, 0, 1240, 30));

    EXPECT_EQ(r.local("row1"), QRectF(0, 1, 1540, 70));
    EXPECT_EQ(r.local("row2"), QRectF(0, 73, 1540, 70));
    EXPECT_EQ(r.local("row1.FAreaMaquina"), QRectF(0, 0, 300, 70));
    // The area has padding 1 on every side: the alert slot is 50 wide at (1, 1) and 70 - 2 = 68
    // high, and the info area is Client, 300 - 2 - 50 = 248 wide, starting at x 51.
    EXPECT_EQ(r.local("row1.FAreaMaquinaAlerta"), QRectF(1, 1, 50, 68));
    EXPECT_EQ(r.local("row1.FAreaMaquinaInfo"), QRectF(51, 1, 248, 68));
    EXPECT_EQ(r.local("row1.FAreaMaquinaInfoNome"), QRectF(0, 0, 248, 50));
    // The status area is Client below the 50-high name area, so its height is 68 - 50 = 18.
    EXPECT_EQ(r.local("row1.FAreaMaquinaInfoStatus"), QRectF(0, 50, 248, 18));
    EXPECT_EQ(r.local("row1.FLayoutAreaHoras"), QRectF(300, 0, 1240, 70));
    // The OEE slot is Right, 45 wide with a right margin of 5, inside the 1240-wide hours area
    // (padding 1 above and below), so x = 1240 - 5 - 45 = 1190.
    EXPECT_EQ(r.local("row1.FLinhaOEE"), QRectF(1190, 1, 45, 68));
    // The task area ends where the OEE slot begins, although it was created first.
    EXPECT_EQ(r.local("row1.FMaquinaPP"), QRectF(0, 1, 1190, 68));
    // In absolute terms: machines starts at y 30, row2 adds 73, and the hours area's top padding
    // adds 1; x is 300, past the machine area.
    EXPECT_EQ(r.rect("row2.FMaquinaPP"), QRectF(300, 30 + 73 + 1, 1190, 68));
}

TEST(Docking, EveryKindTakesItsSlotFromTheFreeRectangle)
{
    // 200 x 100 parent, padding 10: free rectangle (10, 10, 180, 80).
    const std::vector<DockItem> children = {
        DockItem(DockAlign::Client, {}, {1, 1, 1, 1}),
        DockItem(DockAlign::Right, {20, 0}, {2, 0, 3, 0}),
        DockItem(DockAlign::Bottom, {0, 15}),
        DockItem(DockAlign::Top, {0, 10}, {0, 2, 0, 0}),
        DockItem(DockAlign::Left, {30, 0}),
        DockItem(DockAlign::Top, {0, 5}),
        DockItem(DockAlign::Center, {10, 10}),
        [] {
            DockItem s(DockAlign::None, {7, 8});
            s.position = {3, 4};
            return s;
        }(),
        [] {
            DockItem s(DockAlign::Top, {0, 40});
            s.visible = false;
            return s;
        }(),
    };
    // In these expected rectangles, the tops and the bottom take their slots first, then the right
    // and the left share the 48-high band between them, and Client and Center use the rest,
    // whatever order the list gives.
    const std::vector<QRectF> r = dockChildren({200, 100}, {10, 10, 10, 10}, children);
    const std::vector<QRectF> expected = {
        QRectF(41, 28, 123, 46),  // client: what is left, (40, 27, 125, 48), shrunk by its margins
        QRectF(167, 27, 20, 48),  // right: slot 25 wide at 165, margins 2 and 3
        QRectF(10, 75, 180, 15),  // bottom
        QRectF(10, 12, 180, 10),  // first top, 2 above
        QRectF(10, 27, 30, 48),   // left, between the tops and the bottom
        QRectF(10, 22, 180, 5),   // second top under the first
        QRectF(97.5, 46, 10, 10), // centred in (40, 27, 125, 48)
        QRectF(3, 4, 7, 8),       // not docked: from the parent's corner, padding ignored
        QRectF(),                 // hidden: no room taken
    };
    ASSERT_EQ(r.size(), expected.size());
    for (std::size_t i = 0; i < r.size(); ++i)
        EXPECT_EQ(r[i], expected[i]) << "child " << i;

    // Running out of space never yields negative sizes.
    const std::vector<QRectF> tight =
        dockChildren({50, 20}, {}, {DockItem(DockAlign::Left, {80, 0}), DockItem(DockAlign::Client, {}, {5, 5, 5, 5})});
    // A Left child that asks for 80 gets only the 50 available; the Client that follows has no
    // width left, and its margins of 5 take 10 off the 20 of height.
    EXPECT_EQ(tight[0], QRectF(0, 0, 50, 20));
    EXPECT_EQ(tight[1].size(), QSizeF(0, 10));
}

TEST(ShellLayout, HeaderStripAtTheDesignWidth)
{
    // At the design size the header is 1040 wide and 61 high, and tbcPrincipal takes the 603 below
    // it.
    const DockResult r = mainWindowLayout(kMainWindowSize, true);
    const struct {
        const char* name;
        QRectF absolute;
    } cases[] = {
        {"HeaderStrip", {0, 0, 1040, 61}},
        {"tbcPrincipal", {0, 61, 1040, 603}},
        {"imgLogo", {5, 10, 148, 41}},
        {"layPaginacao", {208, 5, 163, 51}},
        {"btnPagPrior", {211, 8, 50, 45}},
        {"lblQtdePaginas", {261, 8, 57, 45}},
        {"btnPagNext", {318, 8, 50, 45}},
        {"TitleLabel1", {371, 5, 389, 51}},
        {"LayoutRodape", {770, 5, 265, 51}},
        {"rtgRelogio", {770, 7, 100, 47}},
        {"txtRelogio", {770, 7, 100, 47}},
        {"rtgInicio", {875, 5, 50, 51}},
        {"imgInicio", {880, 10, 40, 41}},
        {"rtgTelaCheia", {930, 5, 50, 51}},
        {"imgTelaCheia", {933, 8, 44, 45}},
        {"rtgFechar", {985, 5, 50, 51}},
        {"imgFechar", {988, 8, 44, 45}},
    };
    for (const auto& c : cases)
        EXPECT_EQ(r.rect(QString::fromLatin1(c.name)), c.absolute) << c.name;

    // Without the page box the title reaches the logo; the right group stays anchored right.
    const DockResult noPageBox = mainWindowLayout({1280, 1024}, false);
    // A hidden page box is reported with an empty rectangle.
    EXPECT_EQ(noPageBox.rect("layPaginacao"), QRectF());
    // The title starts after the logo (5 + 148 + 5 = 158) and ends 10 before the right group,
    // which is 265 wide and 5 from the right edge.
    EXPECT_EQ(noPageBox.rect("TitleLabel1"), QRectF(158, 5, 1280 - 5 - 265 - 10 - 158, 51));
    EXPECT_EQ(noPageBox.rect("rtgFechar"), QRectF(1225, 5, 50, 51));
    // The tab area fills everything under the 61-high header: 1024 - 61 = 963.
    EXPECT_EQ(noPageBox.rect("tbcPrincipal"), QRectF(0, 61, 1280, 963));
}

TEST(ShellLayout, MenuGridAndScaledFit)
{
    // Scaled layout padding 10, grid top padding 10: cells of 188 x 175.86.
    const MenuCell first = menuCellLayout(0, 0);
    // The first cell starts at (10, 20): the layout padding of 10, plus the grid's top padding of
    // 10 in y.
    EXPECT_EQ(first.cell, QRectF(10, 20, 188, 175.86));
    EXPECT_NEAR(first.tile.x(), 19, 1e-9);
    // The 170 x 160 tile is centred in the cell: 10 + (188 - 170) / 2 = 19, and 20 + (175.86 -
    // 160) / 2 = 27.93.
    EXPECT_NEAR(first.tile.y(), 27.93, 1e-9);
    EXPECT_EQ(first.tile.size(), QSizeF(170, 160));
    EXPECT_EQ(first.caption, QRectF(0, 110, 170, 50));
    // The 96-wide icon is centred in the 170-wide tile: (170 - 96) / 2 = 37.
    EXPECT_EQ(first.icon, QRectF(37, 7, 96, 96));

    const MenuCell setup = menuCellLayout(1, 0);
    const MenuCell monitor = menuCellLayout(0, 4);
    EXPECT_NEAR(setup.tile.y() - first.tile.y(), 175.86, 1e-9);
    // Column 4 lies four cell widths from the padding, plus the same 9 of centring.
    EXPECT_NEAR(monitor.tile.x(), 10 + 4 * 188 + 9, 1e-9);
    EXPECT_LE(monitor.tile.right(), kMenuSize.width() - 10);

    // Wider than the design: height decides, centred horizontally.
    const FitScale wide = fitScale(kMenuSize, {1920, 557.58});
    EXPECT_DOUBLE_EQ(wide.factor, 1);
    EXPECT_DOUBLE_EQ(wide.origin.x(), 480);
    // Here the width decides: 480 / 960 = 0.5, and the scaled height of 278.79 is centred in the
    // 1000 available.
    const FitScale half = fitScale(kMenuSize, {480, 1000});
    EXPECT_DOUBLE_EQ(half.factor, 0.5);
    EXPECT_DOUBLE_EQ(half.origin.y(), (1000 - 278.79) / 2);
    // map scales by the factor and then shifts by the origin.
    EXPECT_EQ(half.map(QRectF(10, 20, 100, 50)), QRectF(5, half.origin.y() + 10, 50, 25));
}
