/*
 * Builds the OEE overview: a period caption, an upper block with two scaled scenes (four indicator
 * rows, three period columns with bars), and the fact list below. The scene items are created once
 * in the constructor; later updates only change their texts and bar rectangles. Inicializar pulls
 * both tables from the controller. AtualizarGrafico sets the texts, then runs FAnimacao from 0 to
 * 1, and each value it emits is fed to AplicarBarras to grow the bars towards their targets. A
 * resize of layGeral recomputes the upper block's height and left width, then docks every part
 * again through LayoutGeral.
 */
#include "ui/indicators/form_geral.h"

#include "app/regional.h"
#include "app/register_log.h"
#include "ui/shell/style.h"

#include <QBrush>
#include <QEvent>
#include <QGraphicsLineItem>
#include <QLabel>
#include <QPen>
#include <QVariantAnimation>

namespace panora {

namespace {

constexpr QRgb kAvailabilityColour = 0xFF008000;
constexpr QRgb kPerformanceColour = 0xFFFFD700;
constexpr QRgb kQualityColour = 0xFFFF0000;
constexpr QRgb kOutlineColour = 0xFFF0FFFF; // azure

void Registrar(const QString& row)
{
    TRegisterLog::i().Log(row);
}

} // namespace

// Members are built in declaration order, so both scenes exist before the views built on them, and
// the lower panel exists before the list it parents. A null controller gives the list no model.
TFormGeral::TFormGeral(IShellController* controller)
    : FControlador(controller), FlblPeriodo(new QLabel(layGeral())),
      FlayInfoSuperior(new QWidget(layGeral())), FlayInfoInferior(new QWidget(layGeral())),
      FCenaIndicadores(QRectF(QPointF(0, 0), kIndicatorsSize)),
      FCenaPeriodos(QRectF(QPointF(0, 0), kPeriodsSize)),
      FViewIndicadores(new ScaledSceneView(&FCenaIndicadores, FlayInfoSuperior)),
      FViewPeriodos(new ScaledSceneView(&FCenaPeriodos, FlayInfoSuperior)),
      FlswFatosRelevantes(
          new FactListView(controller ? &controller->FatosRelevantes() : nullptr, FlayInfoInferior)),
      FAnimacao(new QVariantAnimation(this))
{
    SetTipoTela(ETelaPanora::tvGeral);
    setWindowTitle(QStringLiteral("Geral"));
    FlblPeriodo->setObjectName(QStringLiteral("lblPeriodo"));
    FlblPeriodo->setAlignment(Qt::AlignCenter);
    FlblPeriodo->setFont(robotoFont(25, true));
    FlblPeriodo->setStyleSheet(QStringLiteral("color: white;"));
    FlayInfoSuperior->setObjectName(QStringLiteral("layInfoSuperior"));
    FViewIndicadores->setObjectName(QStringLiteral("layInfoSuperiorEsquerdo"));
    FViewPeriodos->setObjectName(QStringLiteral("layInfoSuperiorDireito"));
    FlayInfoInferior->setObjectName(QStringLiteral("layInfoInferior"));

    // Must come before the updates below, which write through the item pointers these two calls
    // fill.
    CriarIndicadores();
    CriarPeriodos();

    // One pass from 0 to 1; each value is the fraction of their target height the bars show.
    FAnimacao->setStartValue(0.0);
    FAnimacao->setEndValue(1.0);
    FAnimacao->setDuration(kAnimationMs);
    FAnimacao->setLoopCount(1);
    connect(FAnimacao, &QVariantAnimation::valueChanged, this,
            [this](const QVariant& v) { AplicarBarras(v.toReal()); });

    // With no data, the placeholder texts show and every bar's target is zero.
    AtualizarIndicadores(std::nullopt);
    MostrarPeriodos({});
    layGeral()->installEventFilter(this);
    Posicionar();
}

TFormGeral::~TFormGeral()
{
    // Stops the animation so no further value reaches AplicarBarras while the bars are being
    // destroyed.
    FAnimacao->stop();
}

void TFormGeral::CriarIndicadores()
{
    // Four rows, each with its legend and value in one shared rectangle, left and right aligned.
    // Both are children of the outline, so adding the outline adds them to the scene.
    for (int i = 0; i < 4; ++i) {
        const TLinhaIndicadorLayout l = LayoutLinhaIndicador(i);
        auto* contorno = new QGraphicsRectItem(l.Linha);
        contorno->setPen(QPen(argb(kOutlineColour), 1));
        contorno->setBrush(Qt::NoBrush);
        FCenaIndicadores.addItem(contorno);
        FLegendas[std::size_t(i)] =
            new TextBoxItem(l.Legenda, robotoFont(27), Qt::AlignLeft | Qt::AlignVCenter, contorno);
        FValores[std::size_t(i)] =
            new TextBoxItem(l.Valor, robotoFont(25), Qt::AlignRight | Qt::AlignVCenter, contorno);
    }
}

void TFormGeral::CriarPeriodos()
{
    for (const QLineF& row : SeparadoresPeriodos())
        FCenaPeriodos.addLine(row, QPen(Qt::white, 1));
    static const QRgb colours[3] = {kAvailabilityColour, kPerformanceColour, kQualityColour};
    static const char* const legendas[3] = {"Disp.", "Perf.", "Qual."};
    static const Qt::Alignment alignments[3] = {Qt::AlignLeft, Qt::AlignHCenter, Qt::AlignRight};
    for (int c = 0; c < 3; ++c) {
        const TColunaPeriodoLayout l = LayoutColunaPeriodo(c);
        Coluna& column = FColunas[std::size_t(c)];
        column.Cabecalho = new CaptionValueItem(l.Cabecalho, robotoFont(16, true), robotoFont(18, true));
        column.OEE = new CaptionValueItem(l.LinhaOEE, robotoFont(16, true), robotoFont(18, true));
        FCenaPeriodos.addItem(column.Cabecalho);
        FCenaPeriodos.addItem(column.OEE);
        for (std::size_t b = 0; b < 3; ++b) {
            // Each bar starts as a zero-height rectangle at the bottom of its slot.
            auto* bar = new QGraphicsRectItem(RetanguloBarra(l.Barras[b], 0));
            bar->setPen(Qt::NoPen);
            bar->setBrush(argb(colours[b]));
            FCenaPeriodos.addItem(bar);
            column.Barras[b] = bar;
            auto* legenda =
                new TextBoxItem(l.Legendas[b], robotoFont(14, true), alignments[b] | Qt::AlignVCenter);
            legenda->setText(QString::fromLatin1(legendas[b]));
            FCenaPeriodos.addItem(legenda);
            column.Valores[b] =
                new TextBoxItem(l.Valores[b], robotoFont(14, true), alignments[b] | Qt::AlignVCenter);
            FCenaPeriodos.addItem(column.Valores[b]);
        }
    }
}

void TFormGeral::Inicializar()
{
    // Without a controller, the screen keeps its placeholders.
    if (!FControlador)
        return;
    // Each table has its own try block, so a bad chart table still lets the indicators update, and
    // the other way round.
    try {
        AtualizarGrafico(FControlador->PeriodosOEE());
    } catch (const std::exception& e) {
        Registrar(QStringLiteral("Tabela do gráfico inválida: ") + QString::fromUtf8(e.what()));
    }
    try {
        AtualizarIndicadores(FControlador->IndicadoresSemana());
    } catch (const std::exception& e) {
        Registrar(QStringLiteral("Tabela de indicadores inválida: ") + QString::fromUtf8(e.what()));
    }
}

void TFormGeral::OnReceiveMessage(const TProtMsg&) {}

void TFormGeral::AtualizarIndicadores(const std::optional<TIndicadoresSemana>& pIndicadores)
{
    // The texts are kept as well as shown, and TextosIndicadoresAtuais returns them.
    FTextosIndicadores = TextosIndicadores(pIndicadores, LocaleRegional());
    FlblPeriodo->setText(FTextosIndicadores.Periodo);
    for (std::size_t i = 0; i < 4; ++i) {
        FLegendas[i]->setText(FTextosIndicadores.Legendas[i]);
        FValores[i]->setText(FTextosIndicadores.Valores[i]);
    }
}

void TFormGeral::AtualizarGrafico(const TPeriodosOEE& pPeriodos)
{
    MostrarPeriodos(pPeriodos);
    // Every bar from 0 to its height, the three columns together, once.
    FAnimacao->stop();
    AplicarBarras(0);
    FAnimacao->start();
}

void TFormGeral::MostrarPeriodos(const TPeriodosOEE& pPeriodos)
{
    // Month, week and day fill columns 0, 1 and 2, in that order.
    const std::optional<TPeriodoOEE>* periods[3] = {&pPeriodos.Mes, &pPeriodos.Semana, &pPeriodos.Dia};
    for (int c = 0; c < 3; ++c) {
        TTextosPeriodo& t = FTextosPeriodos[std::size_t(c)];
        t = TextosPeriodo(c, *periods[c], LocaleRegional());
        Coluna& column = FColunas[std::size_t(c)];
        column.Cabecalho->setTexts(t.Legenda, t.Titulo);
        column.OEE->setTexts(QStringLiteral("OEE"), t.OEE);
        column.Valores[0]->setText(t.Disponibilidade);
        column.Valores[1]->setText(t.Performance);
        column.Valores[2]->setText(t.Qualidade);
    }
}

// Each bar's height is its target times progress, kept anchored at the slot's bottom: a target of
// 120 at progress 0.5 gives a bar 60 high. The layout is recomputed on each call instead of being
// stored.
void TFormGeral::AplicarBarras(qreal progress)
{
    for (std::size_t c = 0; c < 3; ++c) {
        const TColunaPeriodoLayout l = LayoutColunaPeriodo(int(c));
        for (std::size_t b = 0; b < 3; ++b)
            FColunas[c].Barras[b]->setRect(
                RetanguloBarra(l.Barras[b], FTextosPeriodos[c].Barras[b] * progress));
    }
}

qreal TFormGeral::AlturaBarraAtual(int column, int bar) const
{
    return FColunas.at(std::size_t(column)).Barras.at(std::size_t(bar))->rect().height();
}

void TFormGeral::SetDuracaoAnimacao(int ms)
{
    // Durations under 1 ms are raised to 1.
    FAnimacao->setDuration(std::max(1, ms));
}

void TFormGeral::FormResize()
{
    // The upper height follows the whole window's height when there is one, else the screen's own
    // height. The width available to it is the panel's width less the padding on both sides, never
    // negative.
    const QWidget* mainWindow = layGeral()->window();
    FAlturaSuperior = AlturaBlocoSuperior(mainWindow ? mainWindow->height() : height());
    const qreal upperWidth = std::max<qreal>(0, layGeral()->width() - 2 * kPaddingGeral);
    FLarguraEsquerdo = LarguraBlocoIndicadores(upperWidth);
    Posicionar();
}

void TFormGeral::Posicionar()
{
    // Each name looked up must match a node of the tree built by LayoutGeral.
    const DockResult l = LayoutGeral(layGeral()->size(), FAlturaSuperior, FLarguraEsquerdo);
    FlblPeriodo->setGeometry(toPixels(l.local(QStringLiteral("lblPeriodo"))));
    FlayInfoSuperior->setGeometry(toPixels(l.local(QStringLiteral("layInfoSuperior"))));
    FViewIndicadores->setGeometry(toPixels(l.local(QStringLiteral("layInfoSuperiorEsquerdo"))));
    FViewPeriodos->setGeometry(toPixels(l.local(QStringLiteral("layInfoSuperiorDireito"))));
    FlayInfoInferior->setGeometry(toPixels(l.local(QStringLiteral("layInfoInferior"))));
    FlswFatosRelevantes->setGeometry(toPixels(l.local(QStringLiteral("lswFatosRelevantes"))));
}

bool TFormGeral::eventFilter(QObject* watched, QEvent* event)
{
    // The type first: while the panel is destroyed, layGeral() would cast a half-destroyed object.
    if (event->type() == QEvent::Resize && watched == layGeral())
        FormResize();
    return TFormBase::eventFilter(watched, event);
}

} // namespace panora
