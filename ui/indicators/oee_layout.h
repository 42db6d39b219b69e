#pragma once
// Geometry and texts of the OEE overview as data: the screen's regions, the two scaled blocks in
// their designed units, the bar heights and every text shown. Widgets and items only paint these.
#include "app/screens/overview_screen.h"
#include "ui/shell/docking.h"

#include <QLineF>
#include <QLocale>
#include <QRectF>
#include <QSizeF>
#include <QString>
#include <array>
#include <optional>

namespace panora {

inline constexpr qreal kPaddingGeral = 20;
inline constexpr qreal kPeriodHeight = 50;
inline constexpr qreal kFactListMargin = 5;
// Designed sizes of the two scaled blocks of the upper region.
inline constexpr QSizeF kIndicatorsSize{420, 208};
inline constexpr QSizeF kPeriodsSize{467, 208};
// Divisors of the resize rule.
inline constexpr qreal kUpperHeightDivisor = 2.5;
inline constexpr qreal kIndicatorsWidthDivisor = 2.14;
// Bar cell height, bar width and the height per percent.
inline constexpr qreal kBarCellHeight = 120;
inline constexpr qreal kBarWidth = 40;
inline constexpr qreal kHeightPerPercent = 1.2;
inline constexpr int kBarAnimationMs = 1000;

// FormResize: the upper region's height from the main window's height, then the indicator
// block's width from the upper region's width (integer parts).
int AlturaBlocoSuperior(qreal windowHeight);
int LarguraBlocoIndicadores(qreal upperWidth);

// The screen's regions in the form: "layGeral" (padding 20) > "lblPeriodo" (top, 50),
// "layInfoSuperior" (top, upperHeight) > ("layInfoSuperiorEsquerdo" (left, leftWidth),
// "layInfoSuperiorDireito" (client)), "layInfoInferior" (client) > "lswFatosRelevantes" (client,
// margin 5).
DockResult LayoutGeral(const QSizeF& formSize, int upperHeight, int leftWidth);

// One of the four hour-indicator rows, in the 420 x 208 block.
struct TLinhaIndicadorLayout {
    QRectF Linha;   // the outline
    QRectF Legenda; // caption, left
    QRectF Valor;   // value, the rest, right-aligned
};
TLinhaIndicadorLayout LayoutLinhaIndicador(int row);

// One period column (0 month, 1 week, 2 day), in the 467 x 208 block.
struct TColunaPeriodoLayout {
    QRectF Coluna;
    QRectF Cabecalho;               // caption and period label
    QRectF LinhaOEE;                // "OEE" and its value
    QRectF Celula;                  // the bars' cell, 120 high
    std::array<QRectF, 3> Barras;   // full-height slots of availability, performance, quality
    std::array<QRectF, 3> Legendas; // "Disp.", "Perf.", "Qual."
    std::array<QRectF, 3> Valores;
};
TColunaPeriodoLayout LayoutColunaPeriodo(int column);
// The white lines between the columns.
std::array<QLineF, 2> SeparadoresPeriodos();
// A bar of the given height standing on the bottom of its slot.
QRectF RetanguloBarra(const QRectF& slot, qreal height);

// Integer part of value x 1.2; never below 0.
int AlturaBarra(double value);

struct TTextosPeriodo {
    QString Legenda;                                      // "Mês", "Semana", "Dia"
    QString Titulo;                                       // TITULO, or "00/00" ("00/00/00" for the day)
    QString OEE, Disponibilidade, Performance, Qualidade; // "85,50%"
    std::array<int, 3> Barras{}; // target heights: availability, performance, quality
};
// column: 0 month, 1 week, 2 day; a period without its row shows empty.
TTextosPeriodo TextosPeriodo(int column, const std::optional<TPeriodoOEE>& period, const QLocale& locale);

struct TTextosIndicadores {
    QString Periodo;                 // "Semana 23/2024"; "Semana 0/0000" without a row
    std::array<QString, 4> Legendas; // "Tempo Setup : ", ...
    std::array<QString, 4> Valores;  // "12,50  hr"
};
TTextosIndicadores TextosIndicadores(const std::optional<TIndicadoresSemana>& indicadores,
                                     const QLocale& locale);

} // namespace panora
