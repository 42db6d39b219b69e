// The notification strip, driven tick by tick.
#include "ui/indicators/area_notificacao.h"

#include <QFontMetricsF>
#include <QTimer>
#include <gtest/gtest.h>

using namespace panora;

namespace {

// Fixture: a 400 pixel strip whose timer is stopped, so each test advances it one TimerTick at a
// time.
class StripTest : public ::testing::Test {
protected:
    StripTest()
    {
        band.resize(400, TZOQFMXAreaNotificacao::kHeight);
        band.Timer().stop(); // the test drives the ticks
    }

    // The strip is idle when none of its three item slots is visible.
    bool ociosa()
    {
        for (int i = 0; i < 3; ++i)
            if (band.Item(i).Visivel())
                return false;
        return true;
    }

    // Ticks until the strip is idle; returns every start as "<item><text>", in order.
    std::vector<std::string> rodar(int limite = 20000)
    {
        std::vector<std::string> partidas;
        for (int n = 0; n < limite; ++n) {
            // Holds which items were already at the start position before the tick, so that each
            // start is counted only once.
            bool antes[3];
            for (int i = 0; i < 3; ++i)
                antes[i] = band.Item(i).Visivel() && band.Item(i).X() == band.LarguraFaixa();
            band.TimerTick();
            for (int i = 0; i < 3; ++i) {
                const TFMXFato& item = band.Item(i);
                // A start is an item that has just become visible at x equal to the strip width.
                if (item.Visivel() && item.X() == band.LarguraFaixa() && !antes[i])
                    partidas.push_back(std::to_string(i + 1) + item.MENSAGEM().toStdString());
            }
            // Stops at the first idle tick; limite only bounds the loop.
            if (ociosa())
                break;
        }
        return partidas;
    }

    TZOQFMXAreaNotificacao band;
};

TEST_F(StripTest, AFactOnAnIdleStripPassesThreeTimesThenLeavesTheQueue)
{
    // Adicionar places the item at x 400 at once, before any tick, so "1A" is recorded by hand
    // because rodar only sees later starts.
    band.Adicionar(nullptr, QStringLiteral("A"));
    ASSERT_TRUE(band.Item(0).Visivel());
    EXPECT_EQ(band.Item(0).X(), 400);
    std::vector<std::string> partidas{"1A"};
    for (const std::string& p : rodar())
        partidas.push_back(p);
    // One fact passes once in each of the three slots and is then dropped from the list.
    EXPECT_EQ(partidas, (std::vector<std::string>{"1A", "2A", "3A"}));
    EXPECT_TRUE(band.Lista().empty());
}

TEST_F(StripTest, TwoFactsShowABABAThenNothing)
{
    band.Adicionar(nullptr, QStringLiteral("A"));
    band.TimerTick();
    // The newer fact goes to the front of the list.
    band.Adicionar(nullptr, QStringLiteral("B")); // while A is still entering
    ASSERT_EQ(band.Lista().size(), 2u);
    EXPECT_EQ(band.Lista().front()->DESCRICAO, u"B");
    std::vector<std::string> partidas{"1A"};
    for (const std::string& p : rodar())
        partidas.push_back(p);
    // The two facts alternate across the slots: A passes three times, B twice.
    EXPECT_EQ(partidas, (std::vector<std::string>{"1A", "2B", "3A", "1B", "2A"}));
    EXPECT_TRUE(band.Lista().empty());
}

TEST_F(StripTest, ItemWidthAndStepsAndFollowerGap)
{
    const QString text = QStringLiteral("10:31 Torno 12 parado");
    band.Adicionar(nullptr, text);
    const TFMXFato& item = band.Item(0);
    const double textWidth = QFontMetricsF(band.Fonte()).horizontalAdvance(text);
    EXPECT_DOUBLE_EQ(item.LarguraTexto(), textWidth);
    // Item width: picture width, plus 1, plus 1.75 times the text width.
    EXPECT_DOUBLE_EQ(item.Largura(), TFMXFato::kPictureWidth + 1 + 1.75 * textWidth);
    band.TimerTick();
    // One tick moves an item 5 pixels: 400 becomes 395.
    EXPECT_EQ(item.X(), 395);
    // The follower starts in the tick in which the leader is first fully on the strip.
    while (!band.Item(1).Visivel())
        band.TimerTick();
    const double leaderEnd = item.X() + item.Largura();
    // The follower starts between one and two 5-pixel steps behind the end of the leader.
    EXPECT_GE(band.Item(1).X() - leaderEnd, 5);
    EXPECT_LT(band.Item(1).X() - leaderEnd, 10);
}

TEST_F(StripTest, AnItemWiderThanTheStripStartsNoFollowerUntilItsEndHasEntered)
{
    band.resize(200, TZOQFMXAreaNotificacao::kHeight);
    // Forty 'W' characters make an item wider than the 200 pixel strip.
    band.Adicionar(nullptr, QString(40, QLatin1Char('W')));
    TFMXFato& item = band.Item(0);
    ASSERT_GT(item.Largura(), 200);
    // The loop runs while the right end of the item (X + Largura) is still past the strip edge.
    while (item.X() > 200 - item.Largura()) {
        EXPECT_FALSE(band.Item(1).Visivel());
        band.TimerTick();
    }
    // The first tick after the end has entered starts the follower.
    band.TimerTick();
    EXPECT_TRUE(band.Item(1).Visivel());
}

TEST_F(StripTest, AnIdleTickChangesNothing)
{
    band.TimerTick();
    EXPECT_TRUE(ociosa());
    EXPECT_TRUE(band.Lista().empty());
    // The strip's step interval is 100 ms.
    EXPECT_EQ(band.Timer().interval(), 100);
}

} // namespace
