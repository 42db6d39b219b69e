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

constexpr QRgb kCorDisponibilidade = 0xFF008000;
constexpr QRgb kCorPerformance = 0xFFFFD700;
constexpr QRgb kCorQualidade = 0xFFFF0000;
constexpr QRgb kCorContorno = 0xFFF0FFFF; // azure

void Registrar(const QString& linha)
{
    TRegisterLog::i().Log(linha);
}

} // namespace

TFormGeral::TFormGeral(IShellController* controlador)
    : FControlador(controlador), FlblPeriodo(new QLabel(layGeral())),
      FlayInfoSuperior(new QWidget(layGeral())), FlayInfoInferior(new QWidget(layGeral())),
      FCenaIndicadores(QRectF(QPointF(0, 0), kTamanhoIndicadores)),
      FCenaPeriodos(QRectF(QPointF(0, 0), kTamanhoPeriodos)),
      FViewIndicadores(new ScaledSceneView(&FCenaIndicadores, FlayInfoSuperior)),
      FViewPeriodos(new ScaledSceneView(&FCenaPeriodos, FlayInfoSuperior)),
      FlswFatosRelevantes(
          new FactListView(controlador ? &controlador->FatosRelevantes() : nullptr, FlayInfoInferior)),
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

    CriarIndicadores();
    CriarPeriodos();

    FAnimacao->setStartValue(0.0);
    FAnimacao->setEndValue(1.0);
    FAnimacao->setDuration(kDuracaoAnimacaoMs);
    FAnimacao->setLoopCount(1);
    connect(FAnimacao, &QVariantAnimation::valueChanged, this,
            [this](const QVariant& v) { AplicarBarras(v.toReal()); });

    AtualizarIndicadores(std::nullopt);
    MostrarPeriodos({});
    layGeral()->installEventFilter(this);
    Posicionar();
}

TFormGeral::~TFormGeral()
{
    FAnimacao->stop();
}

void TFormGeral::CriarIndicadores()
{
    for (int i = 0; i < 4; ++i) {
        const TLinhaIndicadorLayout l = LayoutLinhaIndicador(i);
        auto* contorno = new QGraphicsRectItem(l.Linha);
        contorno->setPen(QPen(argb(kCorContorno), 1));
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
    for (const QLineF& linha : SeparadoresPeriodos())
        FCenaPeriodos.addLine(linha, QPen(Qt::white, 1));
    static const QRgb cores[3] = {kCorDisponibilidade, kCorPerformance, kCorQualidade};
    static const char* const legendas[3] = {"Disp.", "Perf.", "Qual."};
    static const Qt::Alignment alinhamentos[3] = {Qt::AlignLeft, Qt::AlignHCenter, Qt::AlignRight};
    for (int c = 0; c < 3; ++c) {
        const TColunaPeriodoLayout l = LayoutColunaPeriodo(c);
        Coluna& coluna = FColunas[std::size_t(c)];
        coluna.Cabecalho = new CaptionValueItem(l.Cabecalho, robotoFont(16, true), robotoFont(18, true));
        coluna.OEE = new CaptionValueItem(l.LinhaOEE, robotoFont(16, true), robotoFont(18, true));
        FCenaPeriodos.addItem(coluna.Cabecalho);
        FCenaPeriodos.addItem(coluna.OEE);
        for (std::size_t b = 0; b < 3; ++b) {
            auto* barra = new QGraphicsRectItem(RetanguloBarra(l.Barras[b], 0));
            barra->setPen(Qt::NoPen);
            barra->setBrush(argb(cores[b]));
            FCenaPeriodos.addItem(barra);
            coluna.Barras[b] = barra;
            auto* legenda =
                new TextBoxItem(l.Legendas[b], robotoFont(14, true), alinhamentos[b] | Qt::AlignVCenter);
            legenda->setText(QString::fromLatin1(legendas[b]));
            FCenaPeriodos.addItem(legenda);
            coluna.Valores[b] =
                new TextBoxItem(l.Valores[b], robotoFont(14, true), alinhamentos[b] | Qt::AlignVCenter);
            FCenaPeriodos.addItem(coluna.Valores[b]);
        }
    }
}

void TFormGeral::Inicializar()
{
    if (!FControlador)
        return;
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
    const std::optional<TPeriodoOEE>* periodos[3] = {&pPeriodos.Mes, &pPeriodos.Semana, &pPeriodos.Dia};
    for (int c = 0; c < 3; ++c) {
        TTextosPeriodo& t = FTextosPeriodos[std::size_t(c)];
        t = TextosPeriodo(c, *periodos[c], LocaleRegional());
        Coluna& coluna = FColunas[std::size_t(c)];
        coluna.Cabecalho->setTexts(t.Legenda, t.Titulo);
        coluna.OEE->setTexts(QStringLiteral("OEE"), t.OEE);
        coluna.Valores[0]->setText(t.Disponibilidade);
        coluna.Valores[1]->setText(t.Performance);
        coluna.Valores[2]->setText(t.Qualidade);
    }
}

void TFormGeral::AplicarBarras(qreal progresso)
{
    for (std::size_t c = 0; c < 3; ++c) {
        const TColunaPeriodoLayout l = LayoutColunaPeriodo(int(c));
        for (std::size_t b = 0; b < 3; ++b)
            FColunas[c].Barras[b]->setRect(
                RetanguloBarra(l.Barras[b], FTextosPeriodos[c].Barras[b] * progresso));
    }
}

qreal TFormGeral::AlturaBarraAtual(int coluna, int barra) const
{
    return FColunas.at(std::size_t(coluna)).Barras.at(std::size_t(barra))->rect().height();
}

void TFormGeral::SetDuracaoAnimacao(int ms)
{
    FAnimacao->setDuration(std::max(1, ms));
}

void TFormGeral::FormResize()
{
    const QWidget* janela = layGeral()->window();
    FAlturaSuperior = AlturaBlocoSuperior(janela ? janela->height() : height());
    const qreal larguraSuperior = std::max<qreal>(0, layGeral()->width() - 2 * kPaddingGeral);
    FLarguraEsquerdo = LarguraBlocoIndicadores(larguraSuperior);
    Posicionar();
}

void TFormGeral::Posicionar()
{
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
    if (watched == layGeral() && event->type() == QEvent::Resize)
        FormResize();
    return TFormBase::eventFilter(watched, event);
}

} // namespace panora
