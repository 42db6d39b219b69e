// Floor-plan geometry, tile colours and the alert ring's blink, as numbers.
#include "ui/production/floor_plan_layout.h"

#include <gtest/gtest.h>

namespace panora {
namespace {

// The area's width is 1.4 times the view's smaller side, its height keeps the plan's proportions,
// and it is centred in the view. For a 1000 by 500 plan in a 1200 by 600 view: width 840, height
// 840 × 500 / 1000 = 420, x (1200 - 840) / 2 = 180, y (600 - 420) / 2 = 90. A negative offset
// means the area is larger than the view on that side.
TEST(FloorPlanLayout, ZoomKeepsProportionsAtOnePointFourTimesTheSmallerSideCentred)
{
    struct Caso {
        const char* nome;
        QSizeF planta, vista;
        QRectF area;
    };
    const Caso casos[] = {
        {"landscape view", {1000, 500}, {1200, 600}, {180, 90, 840, 420}},
        {"portrait view: 1.4 times the width, wider than the view",
         {1000, 500},
         {600, 1000},
         {-120, 290, 840, 420}},
        {"square view counts as landscape", {400, 800}, {500, 500}, {-100, -450, 700, 1400}},
        {"plan without pixels: own scale from the top-left", {0, 0}, {1200, 600}, {0, 0, 0, 0}},
    };
    for (const Caso& c : casos) {
        SCOPED_TRACE(c.nome);
        const TZoomPlanta z = CalcularZoomPlanta(c.planta, c.vista);
        EXPECT_NEAR(z.Area.x(), c.area.x(), 1e-9);
        EXPECT_NEAR(z.Area.y(), c.area.y(), 1e-9);
        EXPECT_NEAR(z.Area.width(), c.area.width(), 1e-9);
        EXPECT_NEAR(z.Area.height(), c.area.height(), 1e-9);
    }
}

// The factor is 840 / 1000 = 0.84, so a tile at (100, 50) lands 84 and 42 pixels from the area's
// corner, and its kLadoTile side becomes 25.2. An empty plan keeps a factor of 1.
TEST(FloorPlanLayout, TileKeepsItsPlaceAndSizeOnTheScaledPlan)
{
    const TZoomPlanta z = CalcularZoomPlanta({1000, 500}, {1200, 600});
    const QRectF tile = z.Mapear(QRectF(100, 50, kLadoTile, kLadoTile));
    EXPECT_NEAR(tile.x() - z.Area.x(), 84, 1e-9);
    EXPECT_NEAR(tile.y() - z.Area.y(), 42, 1e-9);
    EXPECT_NEAR(tile.width(), 25.2, 1e-9);
    EXPECT_EQ(CalcularZoomPlanta({0, 0}, {1200, 600}).Fator, 1);
}

// The tile's top half is one 30 by 15 area, and its bottom half splits into the sensor square and
// the machine square. The ring reaches 10 pixels past each side and shares the tile's centre.
TEST(FloorPlanLayout, TileAreas)
{
    const TTileLayout& l = LayoutTile();
    EXPECT_EQ(l.Superior, QRectF(0, 0, 30, 15));
    EXPECT_EQ(l.Sensor, QRectF(0, 15, 15, 15));
    EXPECT_EQ(l.Maquina, QRectF(15, 15, 15, 15));
    EXPECT_EQ(l.Anel, QRectF(-10, -10, 50, 50));
    EXPECT_EQ(l.Anel.center(), l.Superior.united(l.Maquina).center());
}

TEST(FloorPlanLayout, StatusColours)
{
    EXPECT_EQ(CorStatusProcesso(EStatusProcesso::spParado), 0xFFFF0000u);
    EXPECT_EQ(CorStatusProcesso(EStatusProcesso::spSetup), 0xFF008000u);
    EXPECT_EQ(CorStatusProcesso(EStatusProcesso::spTrabalhando), 0xFF008000u);
    EXPECT_EQ(CorStatusProcesso(EStatusProcesso::spManutencao), 0xFFFFA500u);
    EXPECT_EQ(CorStatusSensor(EStatusSensor::ssTrabalhando), 0xFF008000u);
    EXPECT_EQ(CorStatusSensor(EStatusSensor::ssParado), 0xFFFF0000u);
    EXPECT_EQ(CorStatusSensor(EStatusSensor::ssErro), 0xFFFFD700u);
    EXPECT_EQ(CorStatusMaquina(EStatusMaquina::smTodas), 0xFF808080u);
    EXPECT_EQ(CorStatusMaquina(EStatusMaquina::smNormal), 0xFF008000u);
    EXPECT_EQ(CorStatusMaquina(EStatusMaquina::smPrevisaoOciosidade), 0xFFFFFF00u);
    EXPECT_EQ(CorStatusMaquina(EStatusMaquina::smGargalo), 0xFFFF0000u);
    EXPECT_EQ(CorStatusMaquina(EStatusMaquina::smGargaloGerador), 0xFF800080u);
    // Values outside the enumerations give an empty result instead of a colour.
    EXPECT_FALSE(CorStatusProcesso(static_cast<EStatusProcesso>(7)));
    EXPECT_FALSE(CorStatusSensor(static_cast<EStatusSensor>(-1)));
    EXPECT_FALSE(CorStatusMaquina(static_cast<EStatusMaquina>(5)));
}

// Thickness each second from the alert's start; 0 once hidden.
std::vector<qreal> Piscadas(TPiscaAnel& anel, int seconds, int repeatInSecond = -1, int secondDuration = 0)
{
    std::vector<qreal> espessuras;
    // Iniciar reports whether the ring is running; with zero seconds nothing shows.
    bool ativo = anel.Iniciar(seconds);
    for (int s = 0; s < 20; ++s) {
        // Each second is recorded before any restart and before Segundo moves the blink on.
        espessuras.push_back(anel.Visivel() ? anel.Espessura() : 0);
        if (s == repeatInSecond)
            ativo = anel.Iniciar(secondDuration) || ativo;
        if (ativo)
            ativo = anel.Segundo();
    }
    // The trailing zeros are the hidden seconds after the blink ends, so they are cut off.
    while (!espessuras.empty() && espessuras.back() == 0)
        espessuras.pop_back();
    return espessuras;
}

// Thickness alternates between 1 and 3 each second, starting at 1. A restart at second 3 counts
// from zero again, so 3 seconds come before it and 5 after it, 8 in all. A restart asking for 60
// seconds gives the same 8.
TEST(FloorPlanLayout, AlertRingBlinks)
{
    struct Caso {
        const char* nome;
        int seconds, repeatInSecond, secondDuration;
        std::vector<qreal> espessuras;
    };
    const Caso casos[] = {
        {"five seconds: changes at 0..4, gone at 5", 5, -1, 0, {1, 3, 1, 3, 1}},
        {"again after 3 s: counts from zero, 8 s in all", 5, 3, 5, {1, 3, 1, 3, 1, 3, 1, 3}},
        {"again with a longer duration: the running one keeps its 5", 5, 3, 60, {1, 3, 1, 3, 1, 3, 1, 3}},
        {"zero seconds: never shows", 0, -1, 0, {}},
    };
    for (const Caso& c : casos) {
        SCOPED_TRACE(c.nome);
        TPiscaAnel anel;
        EXPECT_EQ(Piscadas(anel, c.seconds, c.repeatInSecond, c.secondDuration), c.espessuras);
        EXPECT_FALSE(anel.Visivel());
    }
}

// The first run shows only thickness 1, for its single second.
TEST(FloorPlanLayout, AlertRingStartsAgainAfterItHid)
{
    TPiscaAnel anel;
    Piscadas(anel, 1);
    // The thickness is left as it was; the next blink switches from there.
    EXPECT_EQ(Piscadas(anel, 2), (std::vector<qreal>{3, 1}));
}

} // namespace
} // namespace panora
