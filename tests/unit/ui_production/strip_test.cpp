// The notification strip, driven tick by tick.
#include "ui/indicators/area_notificacao.h"

#include <QFontMetricsF>
#include <QTimer>
#include <gtest/gtest.h>

using namespace panora;

namespace {

class StripTest : public ::testing::Test {
protected:
    StripTest()
    {
        faixa.resize(400, TZOQFMXAreaNotificacao::kHeight);
        faixa.Timer().stop(); // the test drives the ticks
    }

    bool ociosa()
    {
        for (int i = 0; i < 3; ++i)
            if (faixa.Item(i).Visivel())
                return false;
        return true;
    }

    // Ticks until the strip is idle; returns every start as "<item><text>", in order.
    std::vector<std::string> rodar(int limite = 20000)
    {
        std::vector<std::string> partidas;
        for (int n = 0; n < limite; ++n) {
            bool antes[3];
            for (int i = 0; i < 3; ++i)
                antes[i] = faixa.Item(i).Visivel() && faixa.Item(i).X() == faixa.LarguraFaixa();
            faixa.TimerTick();
            for (int i = 0; i < 3; ++i) {
                const TFMXFato& item = faixa.Item(i);
                if (item.Visivel() && item.X() == faixa.LarguraFaixa() && !antes[i])
                    partidas.push_back(std::to_string(i + 1) + item.MENSAGEM().toStdString());
            }
            if (ociosa())
                break;
        }
        return partidas;
    }

    TZOQFMXAreaNotificacao faixa;
};

TEST_F(StripTest, AFactOnAnIdleStripPassesThreeTimesThenLeavesTheQueue)
{
    faixa.Adicionar(nullptr, QStringLiteral("A"));
    ASSERT_TRUE(faixa.Item(0).Visivel());
    EXPECT_EQ(faixa.Item(0).X(), 400);
    std::vector<std::string> partidas{"1A"};
    for (const std::string& p : rodar())
        partidas.push_back(p);
    EXPECT_EQ(partidas, (std::vector<std::string>{"1A", "2A", "3A"}));
    EXPECT_TRUE(faixa.Lista().empty());
}

TEST_F(StripTest, TwoFactsShowABABAThenNothing)
{
    faixa.Adicionar(nullptr, QStringLiteral("A"));
    faixa.TimerTick();
    faixa.Adicionar(nullptr, QStringLiteral("B")); // while A is still entering
    ASSERT_EQ(faixa.Lista().size(), 2u);
    EXPECT_EQ(faixa.Lista().front()->DESCRICAO, u"B");
    std::vector<std::string> partidas{"1A"};
    for (const std::string& p : rodar())
        partidas.push_back(p);
    EXPECT_EQ(partidas, (std::vector<std::string>{"1A", "2B", "3A", "1B", "2A"}));
    EXPECT_TRUE(faixa.Lista().empty());
}

TEST_F(StripTest, ItemWidthAndStepsAndFollowerGap)
{
    const QString text = QStringLiteral("10:31 Torno 12 parado");
    faixa.Adicionar(nullptr, text);
    const TFMXFato& item = faixa.Item(0);
    const double textWidth = QFontMetricsF(faixa.Fonte()).horizontalAdvance(text);
    EXPECT_DOUBLE_EQ(item.LarguraTexto(), textWidth);
    EXPECT_DOUBLE_EQ(item.Largura(), TFMXFato::kPictureWidth + 1 + 1.75 * textWidth);
    faixa.TimerTick();
    EXPECT_EQ(item.X(), 395);
    // The follower starts in the tick in which the leader is first fully on the strip.
    while (!faixa.Item(1).Visivel())
        faixa.TimerTick();
    const double leaderEnd = item.X() + item.Largura();
    EXPECT_GE(faixa.Item(1).X() - leaderEnd, 5);
    EXPECT_LT(faixa.Item(1).X() - leaderEnd, 10);
}

TEST_F(StripTest, AnItemWiderThanTheStripStartsNoFollowerUntilItsEndHasEntered)
{
    faixa.resize(200, TZOQFMXAreaNotificacao::kHeight);
    faixa.Adicionar(nullptr, QString(40, QLatin1Char('W')));
    TFMXFato& item = faixa.Item(0);
    ASSERT_GT(item.Largura(), 200);
    while (item.X() > 200 - item.Largura()) {
        EXPECT_FALSE(faixa.Item(1).Visivel());
        faixa.TimerTick();
    }
    faixa.TimerTick();
    EXPECT_TRUE(faixa.Item(1).Visivel());
}

TEST_F(StripTest, AnIdleTickChangesNothing)
{
    faixa.TimerTick();
    EXPECT_TRUE(ociosa());
    EXPECT_TRUE(faixa.Lista().empty());
    EXPECT_EQ(faixa.Timer().interval(), 100);
}

} // namespace
