#include "ui/production/maquina_normal.h"

#include "app/regional.h"
#include "messaging/clock.h"

#include <QPainter>
#include <QStyleOptionGraphicsItem>

namespace panora {

using namespace chart;

namespace {

constexpr quint32 kBordaAreaHoras = 0xFFA9A9A9;
constexpr quint32 kCorLinhaHora = 0xFFFFFFFF;
constexpr quint32 kCorLinhaMeiaHora = 0xFF808080;
constexpr quint32 kCorDentroPrazo = 0xFF008B8B;
constexpr double kAlturaLinhaTexto = 16;

// The grid lines of a time area.
class GridItem : public QGraphicsItem {
public:
    explicit GridItem(QGraphicsItem* parent) : QGraphicsItem(parent) { setFlag(ItemUsesExtendedStyleOption); }
    QRectF boundingRect() const override { return m_bounds; }
    // Dashed vertical lines, 2 wide, drawn as their dashes (8 on, 4 off, the pattern of a dashed
    // pen of that width): filling rectangles costs far less than stroking a dash pattern, and the
    // grid is painted again whenever a bar over it blinks.
    void paint(QPainter* painter, const QStyleOptionGraphicsItem* option, QWidget*) override
    {
        const QRectF exposto = option->exposedRect;
        for (const GridLine& l : m_linhas) {
            const QRectF linha(l.Linha.x1() - 1, l.Linha.y1(), 2, l.Linha.y2() - l.Linha.y1());
            if (!exposto.isEmpty() && !exposto.intersects(linha))
                continue;
            const QColor cor = CorArgb(l.Hora ? kCorLinhaHora : kCorLinhaMeiaHora);
            for (double y = linha.top(); y < linha.bottom(); y += kTraco + kEspaco)
                painter->fillRect(QRectF(linha.left(), y, 2, std::min(kTraco, linha.bottom() - y)), cor);
        }
    }
    void setLines(std::vector<GridLine> linhas, const QRectF& bounds)
    {
        prepareGeometryChange();
        m_linhas = std::move(linhas);
        m_bounds = bounds.adjusted(-1, -1, 1, 1);
        update();
    }

private:
    static constexpr double kTraco = 8;
    static constexpr double kEspaco = 4;
    std::vector<GridLine> m_linhas;
    QRectF m_bounds;
};

} // namespace

// FLayoutAreaHoras: its border; the progress bar, the OEE text, the grid and the bars are its
// children, back to front.
class TZOQFMXMaquinaNormal::TimeArea : public BoxItem {
public:
    explicit TimeArea(QGraphicsItem* parent) : BoxItem(parent), Grade(nullptr) {}
    GridItem* Grade;
};

// --- TZOQFMXTarefa ---------------------------------------------------------------------------

TZOQFMXTarefa::TZOQFMXTarefa(QGraphicsItem* parent) : QGraphicsObject(parent)
{
    setFlag(ItemClipsChildrenToShape);
    setZValue(1);
}

void TZOQFMXTarefa::setRect(const QRectF& rect)
{
    prepareGeometryChange();
    m_rect = rect;
}

void TZOQFMXTarefa::paint(QPainter* painter, const QStyleOptionGraphicsItem*, QWidget*)
{
    painter->setPen(QPen(CorArgb(kPreto), 1));
    painter->setBrush(CorArgb(m_fill));
    painter->drawRect(m_rect);
    painter->save();
    painter->setClipRect(m_rect, Qt::IntersectClip);
    painter->setPen(CorArgb(m_estilo.CorTexto));
    painter->setFont(FonteGrafico(12));
    QRectF linha(m_rect.left() + 3, m_rect.top(), std::max(0.0, m_rect.width() - 6), kAlturaLinhaTexto);
    for (const QString& texto : m_estilo.Linhas) {
        painter->drawText(linha, Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine, texto);
        linha.translate(0, kAlturaLinhaTexto);
    }
    painter->restore();
}

void TZOQFMXTarefa::Refresh()
{
    delete m_timer;
    m_timer = nullptr;
    if (!FINFO)
        return;
    m_estilo = estiloTarefa(*FINFO);
    m_fill = m_estilo.Fill;
    setToolTip(m_estilo.Hint);
    if (m_estilo.Piscar) {
        m_timer = new QTimer(this);
        m_timer->setInterval(kIntervaloPiscarMs);
        connect(m_timer, &QTimer::timeout, this, &TZOQFMXTarefa::TimerPiscarTimer);
        m_timer->start();
    }
    update();
}

void TZOQFMXTarefa::TimerPiscarTimer()
{
    m_fill = m_fill == m_estilo.Fill ? m_estilo.Piscar : m_estilo.Fill;
    update();
}

// --- TZOQFMXMaquinaNormal --------------------------------------------------------------------

TZOQFMXMaquinaNormal::TZOQFMXMaquinaNormal(QGraphicsItem* owner, double largura)
    : QGraphicsObject(owner), m_geometria(rowGeometry(largura)), FIMAGEM(new ImageItem(this)),
      FLayoutAreaHoras(new TimeArea(this)), FRecConclusao(new BoxItem(FLayoutAreaHoras)),
      FRecStatusProcesso(new BoxItem(this)), FRecStatusMaquina(new BoxItem(this)),
      FRecStatusSensor(new BoxItem(this)), FLinhaOEE(new BoxItem(FLayoutAreaHoras)),
      FTimerPiscar(new QTimer(this)), FTimerFoto(new QTimer(this))
{
    const RowGeometry& g = m_geometria;
    FIMAGEM->setRect(g.Alerta);
    FIMAGEM->setVisible(false);

    FRecStatusProcesso->setRect(g.StatusProcesso);
    FRecStatusProcesso->setTextRect(g.TextoProcesso);
    FRecStatusProcesso->setFont(FonteGrafico(12));
    FRecStatusProcesso->setTextFlags(Qt::AlignLeft | Qt::AlignTop | Qt::TextWordWrap);
    FRecStatusMaquina->setRect(g.StatusMaquina);
    FRecStatusMaquina->setTextRect(g.TextoMaquina);
    FRecStatusMaquina->setFont(FonteGrafico(14));
    FRecStatusMaquina->setTextFlags(Qt::AlignCenter | Qt::TextSingleLine);
    FRecStatusSensor->setRect(g.StatusSensor);
    FRecStatusSensor->setTextRect(g.TextoSensor);
    FRecStatusSensor->setFont(FonteGrafico(14));
    FRecStatusSensor->setTextFlags(Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine);

    // Time area in its own coordinates.
    FLayoutAreaHoras->setPos(g.AreaHoras.topLeft());
    FLayoutAreaHoras->setRect(QRectF(QPointF(0, 0), g.AreaHoras.size()));
    FLayoutAreaHoras->setBorder(kBordaAreaHoras, 1);
    const QPointF origem = g.AreaHoras.topLeft();
    const QRectF barra = g.BarraConclusao.translated(-origem);
    FRecConclusao->setRect(QRectF(barra.left(), barra.top() + 1, 1, barra.height() - 1));
    FRecConclusao->setFill(kVerde);
    FLinhaOEE->setRect(g.OEE.translated(-origem));
    FLinhaOEE->setFont(FonteGrafico(14, true));
    FLinhaOEE->setTextFlags(Qt::AlignRight | Qt::AlignVCenter | Qt::TextSingleLine);
    FLinhaOEE->setText(QStringLiteral("000"));
    FLayoutAreaHoras->Grade = new GridItem(FLayoutAreaHoras);

    FTimerPiscar->setInterval(kIntervaloPiscarMs);
    connect(FTimerPiscar, &QTimer::timeout, this, &TZOQFMXMaquinaNormal::TimerPiscarTimer);
    FTimerPiscar->start();
    FTimerFoto->setInterval(kIntervaloFotoMs);
    connect(FTimerFoto, &QTimer::timeout, this, &TZOQFMXMaquinaNormal::TimerFotoTimer);
    FTimerFoto->start();
}

void TZOQFMXMaquinaNormal::AtualizarTela()
{
    if (!FMaquina)
        return;
    const TMaquinaInfo& m = *FMaquina;

    const StripeStyle sensor = estiloSensor(m);
    FRecStatusSensor->setFill(sensor.Fill);
    FRecStatusSensor->setTextColor(sensor.CorTexto);
    FRecStatusSensor->setToolTip(sensor.Hint);

    const StripeStyle processo = estiloProcesso(m.StatusProcesso);
    FRecStatusProcesso->setFill(processo.Fill);
    FRecStatusProcesso->setToolTip(processo.Hint);

    const StripeStyle maquina = estiloMaquina(m);
    FRecStatusMaquina->setFill(maquina.Fill);
    FRecStatusMaquina->setTextColor(maquina.CorTexto);
    FRecStatusMaquina->setToolTip(maquina.Hint);

    const int horas = horasDaJanela(m.TurnoDuracao);
    const double a = pixelsPorHora(m_geometria.AreaHoras.width(), horas);
    QRectF progresso = FRecConclusao->rect();
    progresso.setWidth(larguraProgresso(m, a, progresso.width()));
    FRecConclusao->setRect(progresso);
    FRecConclusao->setFill(m.DentroPrazo ? kCorDentroPrazo : kVermelho);

    FRecStatusMaquina->setText(textoOperacoes(m));
    FLinhaOEE->setText(textoOEE(m.OEE, LocaleRegional()));

    m_grade = layoutGrade(horas, a, m_geometria.AreaHoras.height());
    FLayoutAreaHoras->Grade->setLines(m_grade, FLayoutAreaHoras->rect());

    AtualizarMaquinaInfo();
    DesenharTarefas();
}

void TZOQFMXMaquinaNormal::AtualizarMaquinaInfo()
{
    if (!FMaquina)
        return;
    const double agora = nowAsDayCount();
    FRecStatusProcesso->setText(textoStatusProcesso(*FMaquina, agora));
    FRecStatusSensor->setText(textoStatusSensor(*FMaquina, agora));
}

void TZOQFMXMaquinaNormal::LimparTarefasEmTela()
{
    for (TZOQFMXTarefa* barra : m_barras)
        delete barra;
    m_barras.clear();
}

void TZOQFMXMaquinaNormal::DesenharTarefas()
{
    LimparTarefasEmTela();
    if (!FMaquina)
        return;
    const double a = pixelsPorHora(m_geometria.AreaHoras.width(), horasDaJanela(FMaquina->TurnoDuracao));
    const QPointF origem = m_geometria.Tarefas.topLeft() - m_geometria.AreaHoras.topLeft();
    for (const BarLayout& b : layoutTaskBars(*FMaquina, a, m_geometria.Tarefas.size(), nowAsDayCount())) {
        auto* barra = new TZOQFMXTarefa(FLayoutAreaHoras);
        barra->setRect(b.Rect.translated(origem));
        barra->SetINFO(b.Tarefa);
        barra->Refresh();
        m_barras.push_back(barra);
    }
}

void TZOQFMXMaquinaNormal::SetAlerta(const QImage* pImagem)
{
    PreencherImagem(FIMAGEM_ALERTA, 0x00000000);
    if (pImagem && !pImagem->isNull())
        FIMAGEM_ALERTA = pImagem->copy();
}

void TZOQFMXMaquinaNormal::Reiniciar()
{
    m_foto = EFoto::Nenhuma;
    FIMAGEM->setVisible(false);
    QRectF progresso = FRecConclusao->rect();
    progresso.setWidth(1);
    FRecConclusao->setRect(progresso);
    FTimerPiscar->start();
    FTimerFoto->start();
}

void TZOQFMXMaquinaNormal::TimerPiscarTimer()
{
    if (!FMaquina || FMaquina->StatusProcesso != EStatusProcesso::spManutencao)
        return;
    FRecStatusProcesso->setFill(FRecStatusProcesso->fill() == kLaranja ? kLaranjaEscuro : kLaranja);
}

void TZOQFMXMaquinaNormal::TimerFotoTimer()
{
    const bool temFoto = FMaquina && !FMaquina->FUNCIONARIO_FOTO.isNull();
    const bool recente = FMaquina && alertaRecente(FMaquina->TimeAlerta, nowAsDayCount());
    m_foto = proximaFoto(FExibirFoto && FMaquina, recente, temFoto, !FIMAGEM_ALERTA.isNull(), m_foto);
    switch (m_foto) {
    case EFoto::Nenhuma:
        break;
    case EFoto::Funcionario:
        FIMAGEM->setImage(FMaquina->FUNCIONARIO_FOTO);
        break;
    case EFoto::Alerta:
        FIMAGEM->setImage(FIMAGEM_ALERTA);
        break;
    }
    FIMAGEM->setVisible(m_foto != EFoto::Nenhuma);
}

} // namespace panora
