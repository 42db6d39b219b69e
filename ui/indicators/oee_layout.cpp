/*
 * Pure geometry and text helpers for the OEE overview, with no state of their own. They size the
 * upper block from the window, build the docking tree of the screen, and place the indicator rows,
 * period columns, bars and separators in design units. They also turn the week's indicators and
 * each period's OEE values into the strings and bar heights the screen shows.
 */
#include "ui/indicators/oee_layout.h"

#include "app/regional.h"

#include <algorithm>
#include <cmath>

namespace panora {
namespace {

constexpr qreal kColumnWidth = 150;
constexpr qreal kIndicatorRowHeight = 50;
constexpr qreal kIndicatorRowMargin = 1;
constexpr qreal kTextIndent = 8;

// Columns spread over the block with equal gaps; the separators stand in the gaps' middle.
qreal EsquerdaColuna(int column)
{
    // The three 150-wide columns fill the block exactly, with two equal gaps between them. In a
    // 600-wide block, the gap is 75 and the columns start at 0, 225 and 450, the last one ending
    // at 600.
    const qreal folga = (kPeriodsSize.width() - 3 * kColumnWidth) / 2;
    return column * (kColumnWidth + folga);
}

} // namespace

int AlturaBlocoSuperior(qreal windowHeight)
{
    // Truncated towards zero, so a fractional result rounds down for positive heights.
    return int(std::trunc(windowHeight / kUpperHeightDivisor));
}

int LarguraBlocoIndicadores(qreal upperWidth)
{
    return int(std::trunc(upperWidth / kIndicatorsWidthDivisor));
}

DockResult LayoutGeral(const QSizeF& formSize, int upperHeight, int leftWidth)
{
    const qreal p = kPaddingGeral;
    const qreal m = kFactListMargin;
    // Negative sizes are clamped to 0 before they enter the tree.
    const qreal height = std::max(0, upperHeight);
    const qreal width = std::max(0, leftWidth);
    // Inside the padding, the period caption and the upper block stack at the top. The upper block
    // splits into a fixed-width left scene and a right scene taking the rest. The lower panel
    // takes what remains, with the list inset by the list margin.
    const DockNode raiz{
        QStringLiteral("layGeral"),
        {DockAlign::None, formSize},
        {p, p, p, p},
        {{QStringLiteral("lblPeriodo"), {DockAlign::Top, {0, kPeriodHeight}}, {}, {}},
         {QStringLiteral("layInfoSuperior"),
          {DockAlign::Top, {0, height}},
          {},
          {{QStringLiteral("layInfoSuperiorEsquerdo"), {DockAlign::Left, {width, 0}}, {}, {}},
           {QStringLiteral("layInfoSuperiorDireito"), {DockAlign::Client}, {}, {}}}},
         {QStringLiteral("layInfoInferior"),
          {DockAlign::Client},
          {},
          {{QStringLiteral("lswFatosRelevantes"), {DockAlign::Client, {}, {m, m, m, m}}, {}, {}}}}}};
    return arrange(raiz, formSize);
}

TLinhaIndicadorLayout LayoutLinhaIndicador(int row)
{
    // Rows are 52 apart, each with 1 of margin above and below: row 0 starts at 1 and row 2 at 1 +
    // 2 x 52 = 105.
    const qreal y = kIndicatorRowMargin + row * (kIndicatorRowHeight + 2 * kIndicatorRowMargin);
    TLinhaIndicadorLayout l;
    l.Linha = QRectF(0, y, kIndicatorsSize.width(), kIndicatorRowHeight);
    // Legend and value share one rectangle, indented 8 on both sides; their alignments tell them
    // apart.
    l.Legenda = l.Linha.adjusted(kTextIndent, 0, -kTextIndent, 0);
    l.Valor = l.Legenda;
    return l;
}

TColunaPeriodoLayout LayoutColunaPeriodo(int column)
{
    const qreal x = EsquerdaColuna(column);
    const qreal w = kColumnWidth;
    TColunaPeriodoLayout l;
    l.Coluna = QRectF(x, 0, w, kPeriodsSize.height());
    // The heading takes 0 to 28, the OEE row 28 to 52, and the bar cell starts at 54, leaving a 2
    // gap.
    l.Cabecalho = QRectF(x, 0, w, 28);
    l.LinhaOEE = QRectF(x, 28, w, 24);
    l.Celula = QRectF(x, 54, w, kBarCellHeight);
    // Bars at the left, in the middle and at the right, like the captions under them.
    const qreal vao = (w - 3 * kBarWidth) / 4;
    const qreal terco = w / 3;
    for (int i = 0; i < 3; ++i) {
        l.Barras[std::size_t(i)] =
            QRectF(x + vao + i * (kBarWidth + vao), l.Celula.top(), kBarWidth, kBarCellHeight);
        l.Legendas[std::size_t(i)] = QRectF(x + i * terco, l.Celula.bottom() + 2, terco, 16);
        l.Valores[std::size_t(i)] = QRectF(x + i * terco, l.Celula.bottom() + 18, terco, 16);
    }
    return l;
}

std::array<QLineF, 2> SeparadoresPeriodos()
{
    const qreal h = kPeriodsSize.height();
    std::array<QLineF, 2> rows;
    for (int i = 0; i < 2; ++i) {
        // Each separator stands halfway between one column's right edge and the next one's left
        // edge. In a 600-wide block, that puts them at x = 187.5 and x = 412.5.
        const qreal x = (EsquerdaColuna(i) + kColumnWidth + EsquerdaColuna(i + 1)) / 2;
        rows[std::size_t(i)] = QLineF(x, 0, x, h);
    }
    return rows;
}

QRectF RetanguloBarra(const QRectF& slot, qreal height)
{
    // Anchored at the slot's bottom, so a larger height grows the bar upward, and 0 leaves an
    // empty rectangle on the bottom edge.
    return QRectF(slot.left(), slot.bottom() - height, slot.width(), height);
}

int AlturaBarra(double value)
{
    // NaN, infinite, zero and negative results all give 0. The cap of 1e6 keeps the conversion to
    // int in range.
    const double height = std::trunc(value * kHeightPerPercent);
    if (!std::isfinite(height) || height <= 0)
        return 0;
    return int(std::min(height, 1e6));
}

TTextosPeriodo TextosPeriodo(int column, const std::optional<TPeriodoOEE>& period, const QLocale& locale)
{
    static const char* const kLegendas[] = {"Mês", "Semana", "Dia"};
    TTextosPeriodo t;
    // The column is clamped before it indexes the legends, so any value outside 0 to 2 reads the
    // nearest end.
    t.Legenda = QString::fromUtf8(kLegendas[std::clamp(column, 0, 2)]);
    const TPeriodoOEE values = period.value_or(TPeriodoOEE{});
    // Without a period, all values are zero and the title is a placeholder: the day column's has
    // three fields, the others two.
    t.Titulo = period ? values.TITULO : QString::fromLatin1(column == 2 ? "00/00/00" : "00/00");
    const auto pct = [&](double v) { return FormatarDecimal(v, 2, locale) + QLatin1Char('%'); };
    t.OEE = pct(values.OEE);
    t.Disponibilidade = pct(values.DISPONIBILIDADE);
    t.Performance = pct(values.PERFORMANCE);
    t.Qualidade = pct(values.QUALIDADE);
    t.Barras = {AlturaBarra(values.DISPONIBILIDADE), AlturaBarra(values.PERFORMANCE),
                AlturaBarra(values.QUALIDADE)};
    return t;
}

TTextosIndicadores TextosIndicadores(const std::optional<TIndicadoresSemana>& indicadores,
                                     const QLocale& locale)
{
    static const char* const kLegendas[] = {"Tempo Setup", "Horas Prod.", "Tempo Espera.",
                                            "Tempo Mot. Parada."};
    // The unit text begins with a blank of its own: number and unit stand two blanks apart.
    static const QString kUnidade = QStringLiteral(" hr");
    TTextosIndicadores t;
    const TIndicadoresSemana values = indicadores.value_or(TIndicadoresSemana{});
    t.Periodo = indicadores ? QStringLiteral("Semana %1/%2").arg(values.SEMANA).arg(values.ANO)
                            : QStringLiteral("Semana 0/0000");
    const double horas[] = {values.TOTAL_HRS_SETUP, values.TOTAL_HRS_PRODUCAO,
                            values.TOTAL_HRS_TEMPO_ESPERA, values.TOTAL_HRS_MOTIVO_PARADA};
    for (std::size_t i = 0; i < 4; ++i) {
        // Each legend gets " : " appended, and each value is the hours with two decimals in the
        // given locale, followed by the unit.
        t.Legendas[i] = QString::fromUtf8(kLegendas[i]) + QStringLiteral(" : ");
        t.Valores[i] = FormatarDecimal(horas[i], 2, locale) + QLatin1Char(' ') + kUnidade;
    }
    return t;
}

} // namespace panora
