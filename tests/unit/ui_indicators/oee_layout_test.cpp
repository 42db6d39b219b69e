// OEE overview geometry and texts, as numbers and strings (Brazilian regional settings).
#include "ui/indicators/oee_layout.h"

#include <gtest/gtest.h>

namespace panora {
namespace {

// Brazilian settings use a comma as the decimal separator.
const QLocale kBrasil(QLocale::Portuguese, QLocale::Brazil);

TEST(OeeLayout, ResizeRule)
{
    // The upper block is 40% of the height with the fraction dropped: 664 × 0.4 = 265.6 gives 265.
    EXPECT_EQ(AlturaBlocoSuperior(1080), 432);
    EXPECT_EQ(AlturaBlocoSuperior(1000), 400);
    EXPECT_EQ(AlturaBlocoSuperior(664), 265);      // 265.6
    // The width is divided by 2.14 and truncated, not rounded: 1880 / 2.14 = 878.5 gives 878, and
    // 100 / 2.14 = 46.7 gives 46.
    EXPECT_EQ(LarguraBlocoIndicadores(1880), 878); // 878.5
    EXPECT_EQ(LarguraBlocoIndicadores(100), 46);
}

TEST(OeeLayout, RegionsOfTheScreen)
{
    // With a margin of 20 and a period label 50 high, the upper region starts at 70. The right
    // block begins at 20 + 878 = 898, 1880 − 878 = 1002 wide. The list starts at 70 + 432 + 5 =
    // 507, inset 5 on each side.
    const DockResult l = LayoutGeral({1920, 1019}, 432, 878);
    EXPECT_EQ(l.rect(QStringLiteral("lblPeriodo")), QRectF(20, 20, 1880, 50));
    EXPECT_EQ(l.rect(QStringLiteral("layInfoSuperior")), QRectF(20, 70, 1880, 432));
    EXPECT_EQ(l.rect(QStringLiteral("layInfoSuperiorEsquerdo")), QRectF(20, 70, 878, 432));
    EXPECT_EQ(l.rect(QStringLiteral("layInfoSuperiorDireito")), QRectF(898, 70, 1002, 432));
    EXPECT_EQ(l.rect(QStringLiteral("lswFatosRelevantes")), QRectF(25, 507, 1870, 1019 - 20 - 507 - 5));
}

TEST(OeeLayout, IndicatorRowsAndPeriodColumnsStayInTheirBlocks)
{
    const QRectF indicadores(QPointF(0, 0), kIndicatorsSize);
    qreal previous = -1;
    // Four rows 50 high, each below the previous one and inside the indicators block.
    for (int i = 0; i < 4; ++i) {
        const TLinhaIndicadorLayout l = LayoutLinhaIndicador(i);
        EXPECT_EQ(l.Linha.height(), 50);
        EXPECT_GT(l.Linha.top(), previous);
        EXPECT_TRUE(indicadores.contains(l.Linha));
        previous = l.Linha.bottom();
    }
    const QRectF periods(QPointF(0, 0), kPeriodsSize);
    const auto separadores = SeparadoresPeriodos();
    // Three period columns 150 wide, each holding three 40×120 bar slots from left to right.
    // Between two columns lies a separator.
    for (int c = 0; c < 3; ++c) {
        const TColunaPeriodoLayout l = LayoutColunaPeriodo(c);
        EXPECT_EQ(l.Coluna.width(), 150);
        EXPECT_TRUE(periods.contains(l.Coluna));
        EXPECT_EQ(l.Celula.height(), 120);
        for (std::size_t b = 0; b < 3; ++b) {
            EXPECT_EQ(l.Barras[b].size(), QSizeF(40, 120));
            EXPECT_TRUE(l.Celula.contains(l.Barras[b]));
            EXPECT_TRUE(periods.contains(l.Valores[b]));
        }
        EXPECT_LT(l.Barras[0].right(), l.Barras[1].left());
        EXPECT_LT(l.Barras[1].right(), l.Barras[2].left());
        if (c < 2) {
            EXPECT_GT(separadores[std::size_t(c)].x1(), l.Coluna.right());
            EXPECT_LT(separadores[std::size_t(c)].x1(), LayoutColunaPeriodo(c + 1).Coluna.left());
        }
    }
    const QRectF slot = LayoutColunaPeriodo(0).Barras[0];
    // A bar of height 75 stands on the bottom of its slot.
    EXPECT_EQ(RetanguloBarra(slot, 75), QRectF(slot.left(), slot.bottom() - 75, 40, 75));
}

TEST(OeeLayout, BarHeightIsTheIntegerPartOfValueTimesOnePointTwo)
{
    const struct {
        double value;
        int height;
    } casos[] = {{0, 0}, {100, 120}, {62.9, 75}, {85.5, 102}, {-3, 0}, {110, 132}};
    for (const auto& c : casos)
        EXPECT_EQ(AlturaBarra(c.value), c.height) << c.value;
}

TEST(OeeLayout, PeriodColumnTexts)
{
    const TTextosPeriodo dia =
        TextosPeriodo(2, TPeriodoOEE{QStringLiteral("05/06/24"), 62.9, 100, 0, 1234.5}, kBrasil);
    EXPECT_EQ(dia.Legenda, QStringLiteral("Dia"));
    EXPECT_EQ(dia.Titulo, QStringLiteral("05/06/24"));
    EXPECT_EQ(dia.Disponibilidade, QStringLiteral("62,90%"));
    EXPECT_EQ(dia.Performance, QStringLiteral("100,00%"));
    EXPECT_EQ(dia.Qualidade, QStringLiteral("0,00%"));
    EXPECT_EQ(dia.OEE, QStringLiteral("1234,50%")); // no thousands separator
    EXPECT_EQ(dia.Barras, (std::array<int, 3>{75, 120, 0}));

    const struct {
        int column;
        const char* legenda;
        const char* titulo;
    } vazias[] = {{0, "Mês", "00/00"}, {1, "Semana", "00/00"}, {2, "Dia", "00/00/00"}};
    for (const auto& v : vazias) {
        // Without a period each column shows its caption, a zero title in its own format, 0,00%
        // and flat bars.
        const TTextosPeriodo t = TextosPeriodo(v.column, std::nullopt, kBrasil);
        EXPECT_EQ(t.Legenda, QString::fromUtf8(v.legenda));
        EXPECT_EQ(t.Titulo, QString::fromLatin1(v.titulo));
        EXPECT_EQ(t.OEE, QStringLiteral("0,00%"));
        EXPECT_EQ(t.Qualidade, QStringLiteral("0,00%"));
        EXPECT_EQ(t.Barras, (std::array<int, 3>{0, 0, 0}));
    }
    // The C locale gives a dot as the decimal separator.
    EXPECT_EQ(TextosPeriodo(0, TPeriodoOEE{{}, 85.5, 0, 0, 0}, QLocale::c()).Disponibilidade,
              QStringLiteral("85.50%"));
}

TEST(OeeLayout, HourIndicatorTexts)
{
    const TTextosIndicadores t =
        TextosIndicadores(TIndicadoresSemana{23, QStringLiteral("2024"), 12.5, 1500, 0.004, 7.125}, kBrasil);
    EXPECT_EQ(t.Periodo, QStringLiteral("Semana 23/2024"));
    EXPECT_EQ(t.Legendas, (std::array<QString, 4>{
                              QStringLiteral("Tempo Setup : "), QStringLiteral("Horas Prod. : "),
                              QStringLiteral("Tempo Espera. : "), QStringLiteral("Tempo Mot. Parada. : ")}));
    EXPECT_EQ(t.Valores[0], QStringLiteral("12,50  hr"));
    EXPECT_EQ(t.Valores[1], QStringLiteral("1500,00  hr"));
    EXPECT_EQ(t.Valores[2], QStringLiteral("0,00  hr"));
    EXPECT_EQ(t.Valores[3], QStringLiteral("7,13  hr"));

    const TTextosIndicadores vazio = TextosIndicadores(std::nullopt, kBrasil);
    // Without indicators, week 0 of year "0000" and every value 0,00.
    EXPECT_EQ(vazio.Periodo, QStringLiteral("Semana 0/0000"));
    for (const QString& v : vazio.Valores)
        EXPECT_EQ(v, QStringLiteral("0,00  hr"));
}

} // namespace
} // namespace panora
