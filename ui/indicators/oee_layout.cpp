#include "ui/indicators/oee_layout.h"

#include "app/regional.h"

#include <algorithm>
#include <cmath>

namespace panora {
namespace {

constexpr qreal kLarguraColuna = 150;
constexpr qreal kAlturaLinhaIndicador = 50;
constexpr qreal kMargemLinhaIndicador = 1;
constexpr qreal kRecuoTexto = 8;

// Columns spread over the block with equal gaps; the separators stand in the gaps' middle.
qreal EsquerdaColuna(int coluna)
{
    const qreal folga = (kTamanhoPeriodos.width() - 3 * kLarguraColuna) / 2;
    return coluna * (kLarguraColuna + folga);
}

} // namespace

int AlturaBlocoSuperior(qreal alturaJanela)
{
    return int(std::trunc(alturaJanela / kDivisorAlturaSuperior));
}

int LarguraBlocoIndicadores(qreal larguraSuperior)
{
    return int(std::trunc(larguraSuperior / kDivisorLarguraIndicadores));
}

DockResult LayoutGeral(const QSizeF& tamanhoForm, int alturaSuperior, int larguraEsquerdo)
{
    const qreal p = kPaddingGeral;
    const qreal m = kMargemListaFatos;
    const qreal altura = std::max(0, alturaSuperior);
    const qreal largura = std::max(0, larguraEsquerdo);
    const DockNode raiz{
        QStringLiteral("layGeral"),
        {DockAlign::None, tamanhoForm},
        {p, p, p, p},
        {{QStringLiteral("lblPeriodo"), {DockAlign::Top, {0, kAlturaPeriodo}}, {}, {}},
         {QStringLiteral("layInfoSuperior"),
          {DockAlign::Top, {0, altura}},
          {},
          {{QStringLiteral("layInfoSuperiorEsquerdo"), {DockAlign::Left, {largura, 0}}, {}, {}},
           {QStringLiteral("layInfoSuperiorDireito"), {DockAlign::Client}, {}, {}}}},
         {QStringLiteral("layInfoInferior"),
          {DockAlign::Client},
          {},
          {{QStringLiteral("lswFatosRelevantes"), {DockAlign::Client, {}, {m, m, m, m}}, {}, {}}}}}};
    return arrange(raiz, tamanhoForm);
}

TLinhaIndicadorLayout LayoutLinhaIndicador(int linha)
{
    const qreal y = kMargemLinhaIndicador + linha * (kAlturaLinhaIndicador + 2 * kMargemLinhaIndicador);
    TLinhaIndicadorLayout l;
    l.Linha = QRectF(0, y, kTamanhoIndicadores.width(), kAlturaLinhaIndicador);
    l.Legenda = l.Linha.adjusted(kRecuoTexto, 0, -kRecuoTexto, 0);
    l.Valor = l.Legenda;
    return l;
}

TColunaPeriodoLayout LayoutColunaPeriodo(int coluna)
{
    const qreal x = EsquerdaColuna(coluna);
    const qreal w = kLarguraColuna;
    TColunaPeriodoLayout l;
    l.Coluna = QRectF(x, 0, w, kTamanhoPeriodos.height());
    l.Cabecalho = QRectF(x, 0, w, 28);
    l.LinhaOEE = QRectF(x, 28, w, 24);
    l.Celula = QRectF(x, 54, w, kAlturaCelulaBarra);
    // Bars at the left, in the middle and at the right, like the captions under them.
    const qreal vao = (w - 3 * kLarguraBarra) / 4;
    const qreal terco = w / 3;
    for (int i = 0; i < 3; ++i) {
        l.Barras[std::size_t(i)] =
            QRectF(x + vao + i * (kLarguraBarra + vao), l.Celula.top(), kLarguraBarra, kAlturaCelulaBarra);
        l.Legendas[std::size_t(i)] = QRectF(x + i * terco, l.Celula.bottom() + 2, terco, 16);
        l.Valores[std::size_t(i)] = QRectF(x + i * terco, l.Celula.bottom() + 18, terco, 16);
    }
    return l;
}

std::array<QLineF, 2> SeparadoresPeriodos()
{
    const qreal h = kTamanhoPeriodos.height();
    std::array<QLineF, 2> linhas;
    for (int i = 0; i < 2; ++i) {
        const qreal x = (EsquerdaColuna(i) + kLarguraColuna + EsquerdaColuna(i + 1)) / 2;
        linhas[std::size_t(i)] = QLineF(x, 0, x, h);
    }
    return linhas;
}

QRectF RetanguloBarra(const QRectF& slot, qreal altura)
{
    return QRectF(slot.left(), slot.bottom() - altura, slot.width(), altura);
}

int AlturaBarra(double valor)
{
    const double altura = std::trunc(valor * kAlturaPorPercento);
    if (!std::isfinite(altura) || altura <= 0)
        return 0;
    return int(std::min(altura, 1e6));
}

TTextosPeriodo TextosPeriodo(int coluna, const std::optional<TPeriodoOEE>& periodo, const QLocale& locale)
{
    static const char* const kLegendas[] = {"Mês", "Semana", "Dia"};
    TTextosPeriodo t;
    t.Legenda = QString::fromUtf8(kLegendas[std::clamp(coluna, 0, 2)]);
    const TPeriodoOEE valores = periodo.value_or(TPeriodoOEE{});
    t.Titulo = periodo ? valores.TITULO : QString::fromLatin1(coluna == 2 ? "00/00/00" : "00/00");
    const auto pct = [&](double v) { return FormatarDecimal(v, 2, locale) + QLatin1Char('%'); };
    t.OEE = pct(valores.OEE);
    t.Disponibilidade = pct(valores.DISPONIBILIDADE);
    t.Performance = pct(valores.PERFORMANCE);
    t.Qualidade = pct(valores.QUALIDADE);
    t.Barras = {AlturaBarra(valores.DISPONIBILIDADE), AlturaBarra(valores.PERFORMANCE),
                AlturaBarra(valores.QUALIDADE)};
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
    const TIndicadoresSemana valores = indicadores.value_or(TIndicadoresSemana{});
    t.Periodo = indicadores ? QStringLiteral("Semana %1/%2").arg(valores.SEMANA).arg(valores.ANO)
                            : QStringLiteral("Semana 0/0000");
    const double horas[] = {valores.TOTAL_HRS_SETUP, valores.TOTAL_HRS_PRODUCAO,
                            valores.TOTAL_HRS_TEMPO_ESPERA, valores.TOTAL_HRS_MOTIVO_PARADA};
    for (std::size_t i = 0; i < 4; ++i) {
        t.Legendas[i] = QString::fromUtf8(kLegendas[i]) + QStringLiteral(" : ");
        t.Valores[i] = FormatarDecimal(horas[i], 2, locale) + QLatin1Char(' ') + kUnidade;
    }
    return t;
}

} // namespace panora
