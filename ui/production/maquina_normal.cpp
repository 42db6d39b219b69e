/*
 * Draws one machine row of the programming chart and the task bars inside its time area. The
 * constructor lays out fixed boxes from rowGeometry and starts two timers: one blinks the process
 * stripe and one rotates the picture. AtualizarTela reads the attached machine and repaints every
 * stripe, the progress bar, the OEE text and the grid, then rebuilds the task bars.
 * AtualizarMaquinaInfo refreshes only the time-dependent texts. Each TZOQFMXTarefa draws one task
 * bar and runs its own blink timer when its style asks for one.
 */
#include "ui/production/maquina_normal.h"

#include "app/regional.h"
#include "messaging/clock.h"

#include <QPainter>
#include <QStyleOptionGraphicsItem>

namespace panora {

using namespace chart;

namespace {

constexpr quint32 kHoursAreaBorder = 0xFFA9A9A9;
constexpr quint32 kHourLineColour = 0xFFFFFFFF;
constexpr quint32 kHalfHourLineColour = 0xFF808080;
constexpr quint32 kOnTimeColour = 0xFF008B8B;
constexpr double kTextLineHeight = 16;

// The grid lines of a time area.
class GridItem : public QGraphicsItem {
public:
    // The extended style option is what makes Qt fill option->exposedRect, so paint can skip grid
    // lines outside the repainted region.
    explicit GridItem(QGraphicsItem* parent) : QGraphicsItem(parent) { setFlag(ItemUsesExtendedStyleOption); }
    QRectF boundingRect() const override { return m_bounds; }
    // Dashed vertical lines, 2 wide, drawn as their dashes (8 on, 4 off, the pattern of a dashed
    // pen of that width): filling rectangles costs far less than stroking a dash pattern, and the
    // grid is painted again whenever a bar over it blinks.
    void paint(QPainter* painter, const QStyleOptionGraphicsItem* option, QWidget*) override
    {
        // An empty exposed rect is treated as "paint everything".
        const QRectF exposto = option->exposedRect;
        for (const GridLine& l : m_rows) {
            const QRectF row(l.Linha.x1() - 1, l.Linha.y1(), 2, l.Linha.y2() - l.Linha.y1());
            if (!exposto.isEmpty() && !exposto.intersects(row))
                continue;
            const QColor colour = CorArgb(l.Hora ? kHourLineColour : kHalfHourLineColour);
            // Example: a row 30 high gets dashes at y 0 (8 high), y 12 (8 high) and y 24, where
            // the last is clipped to 6 by the bottom edge.
            for (double y = row.top(); y < row.bottom(); y += kTraco + kEspaco)
                painter->fillRect(QRectF(row.left(), y, 2, std::min(kTraco, row.bottom() - y)), colour);
        }
    }
    void setLines(std::vector<GridLine> rows, const QRectF& bounds)
    {
        // boundingRect returns m_bounds, so Qt must be told before it changes; otherwise stale
        // areas stay on screen.
        prepareGeometryChange();
        m_rows = std::move(rows);
        // Each line is filled from x-1 to x+1, so a line on the area's edge sticks out by 1; the
        // margin keeps it inside the bounds.
        m_bounds = bounds.adjusted(-1, -1, 1, 1);
        update();
    }

private:
    static constexpr double kTraco = 8;
    static constexpr double kEspaco = 4;
    std::vector<GridLine> m_rows;
    QRectF m_bounds;
};

} // namespace

// FLayoutAreaHoras: its border; the progress bar, the OEE text, the grid and the bars are its
// children, back to front.
class TZOQFMXMaquinaNormal::TimeArea : public BoxItem {
public:
    // Grade starts null and is set by the row constructor once the progress bar and OEE text
    // exist, so the grid stacks above them.
    explicit TimeArea(QGraphicsItem* parent) : BoxItem(parent), Grade(nullptr) {}
    GridItem* Grade;
};

// --- TZOQFMXTarefa ---------------------------------------------------------------------------

TZOQFMXTarefa::TZOQFMXTarefa(QGraphicsItem* parent) : QGraphicsObject(parent)
{
    // Text and any child stay inside the bar's shape.
    setFlag(ItemClipsChildrenToShape);
    // A z of 1 keeps bars above their z-0 siblings in the time area (the progress bar, OEE text
    // and grid), whatever their creation order.
    setZValue(1);
}

void TZOQFMXTarefa::setRect(const QRectF& rect)
{
    // boundingRect is m_rect, so the scene must learn of the change before it happens.
    prepareGeometryChange();
    m_rect = rect;
}

void TZOQFMXTarefa::paint(QPainter* painter, const QStyleOptionGraphicsItem*, QWidget*)
{
    painter->setPen(QPen(CorArgb(kPreto), 1));
    painter->setBrush(CorArgb(m_fill));
    painter->drawRect(m_rect);
    painter->save();
    // Clipping to the bar keeps long task texts from spilling into neighbouring bars; save/restore
    // limits the clip to the text.
    painter->setClipRect(m_rect, Qt::IntersectClip);
    painter->setPen(CorArgb(m_style.CorTexto));
    painter->setFont(FonteGrafico(12));
    // Lines are 16 high with 3 of padding on each side; the width is clamped at 0 for bars
    // narrower than 6.
    QRectF row(m_rect.left() + 3, m_rect.top(), std::max(0.0, m_rect.width() - 6), kTextLineHeight);
    for (const QString& text : m_style.Linhas) {
        painter->drawText(row, Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine, text);
        row.translate(0, kTextLineHeight);
    }
    painter->restore();
}

void TZOQFMXTarefa::Refresh()
{
    // Deleting the old timer first means repeated Refresh calls never stack blink timers.
    delete m_timer;
    m_timer = nullptr;
    if (!FINFO)
        return;
    m_style = taskStyle(*FINFO);
    m_fill = m_style.Fill;
    setToolTip(m_style.Hint);
    // Piscar serves both as the switch for blinking and as the alternate fill that
    // TimerPiscarTimer swaps in.
    if (m_style.Piscar) {
        m_timer = new QTimer(this);
        m_timer->setInterval(kBlinkIntervalMs);
        connect(m_timer, &QTimer::timeout, this, &TZOQFMXTarefa::TimerPiscarTimer);
        m_timer->start();
    }
    update();
}

void TZOQFMXTarefa::TimerPiscarTimer()
{
    // Alternates between the style's fill and Piscar every kBlinkIntervalMs.
    m_fill = m_fill == m_style.Fill ? m_style.Piscar : m_style.Fill;
    update();
}

// --- TZOQFMXMaquinaNormal --------------------------------------------------------------------

TZOQFMXMaquinaNormal::TZOQFMXMaquinaNormal(QGraphicsItem* owner, double width)
    : QGraphicsObject(owner), m_geometria(rowGeometry(width)), FIMAGEM(new ImageItem(this)),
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
    // The time area uses its own origin, so its children's rects below are translated by -origin.
    FLayoutAreaHoras->setRect(QRectF(QPointF(0, 0), g.AreaHoras.size()));
    FLayoutAreaHoras->setBorder(kHoursAreaBorder, 1);
    const QPointF origin = g.AreaHoras.topLeft();
    const QRectF bar = g.BarraConclusao.translated(-origin);
    // The bar starts 1 wide and sits 1 below the border's top line; AtualizarTela only changes its
    // width.
    FRecConclusao->setRect(QRectF(bar.left(), bar.top() + 1, 1, bar.height() - 1));
    FRecConclusao->setFill(kVerde);
    FLinhaOEE->setRect(g.OEE.translated(-origin));
    FLinhaOEE->setFont(FonteGrafico(14, true));
    FLinhaOEE->setTextFlags(Qt::AlignRight | Qt::AlignVCenter | Qt::TextSingleLine);
    // Placeholder until the first AtualizarTela.
    FLinhaOEE->setText(QStringLiteral("000"));
    FLayoutAreaHoras->Grade = new GridItem(FLayoutAreaHoras);

    // Both timers run from construction even without a machine; their handlers do nothing until
    // one is attached.
    FTimerPiscar->setInterval(kBlinkIntervalMs);
    connect(FTimerPiscar, &QTimer::timeout, this, &TZOQFMXMaquinaNormal::TimerPiscarTimer);
    FTimerPiscar->start();
    FTimerFoto->setInterval(kPhotoIntervalMs);
    connect(FTimerFoto, &QTimer::timeout, this, &TZOQFMXMaquinaNormal::TimerFotoTimer);
    FTimerFoto->start();
}

void TZOQFMXMaquinaNormal::AtualizarTela()
{
    if (!FMaquina)
        return;
    const TMaquinaInfo& m = *FMaquina;

    const StripeStyle sensor = sensorStyle(m);
    FRecStatusSensor->setFill(sensor.Fill);
    FRecStatusSensor->setTextColor(sensor.CorTexto);
    FRecStatusSensor->setToolTip(sensor.Hint);

    const StripeStyle process = processStyle(m.StatusProcesso);
    FRecStatusProcesso->setFill(process.Fill);
    FRecStatusProcesso->setToolTip(process.Hint);

    const StripeStyle maquina = machineStyle(m);
    FRecStatusMaquina->setFill(maquina.Fill);
    FRecStatusMaquina->setTextColor(maquina.CorTexto);
    FRecStatusMaquina->setToolTip(maquina.Hint);

    const int horas = windowHours(m.TurnoDuracao);
    const double a = pixelsPerHour(m_geometria.AreaHoras.width(), horas);
    QRectF progress = FRecConclusao->rect();
    // Only the width changes, so the position set in the constructor is kept; the current width is
    // passed along to progressWidth.
    progress.setWidth(progressWidth(m, a, progress.width()));
    FRecConclusao->setRect(progress);
    FRecConclusao->setFill(m.DentroPrazo ? kOnTimeColour : kVermelho);

    FRecStatusMaquina->setText(operationsText(m));
    FLinhaOEE->setText(oeeText(m.OEE, LocaleRegional()));

    // The grid is rebuilt on each redraw because the hour count follows the machine's shift
    // length.
    m_grade = layoutGrade(horas, a, m_geometria.AreaHoras.height());
    FLayoutAreaHoras->Grade->setLines(m_grade, FLayoutAreaHoras->rect());

    // Task bars are destroyed and recreated on every redraw, not updated in place.
    AtualizarMaquinaInfo();
    DesenharTarefas();
}

void TZOQFMXMaquinaNormal::AtualizarMaquinaInfo()
{
    if (!FMaquina)
        return;
    // Both texts are measured against the same instant.
    const double now = nowAsDayCount();
    FRecStatusProcesso->setText(processStatusText(*FMaquina, now));
    FRecStatusSensor->setText(sensorStatusText(*FMaquina, now));
}

void TZOQFMXMaquinaNormal::LimparTarefasEmTela()
{
    for (TZOQFMXTarefa* bar : m_bars)
        delete bar;
    m_bars.clear();
}

void TZOQFMXMaquinaNormal::DesenharTarefas()
{
    LimparTarefasEmTela();
    if (!FMaquina)
        return;
    const double a = pixelsPerHour(m_geometria.AreaHoras.width(), windowHours(FMaquina->TurnoDuracao));
    // Bar rects come from layoutTaskBars relative to the task area, but bars are children of the
    // time area. Example: time area at (200,10) and task area at (200,30) give an offset of
    // (0,20).
    const QPointF origin = m_geometria.Tarefas.topLeft() - m_geometria.AreaHoras.topLeft();
    for (const BarLayout& b : layoutTaskBars(*FMaquina, a, m_geometria.Tarefas.size(), nowAsDayCount())) {
        auto* bar = new TZOQFMXTarefa(FLayoutAreaHoras);
        bar->setRect(b.Rect.translated(origin));
        // Each bar keeps the task pointer from the layout and reads it again in Refresh.
        bar->SetINFO(b.Tarefa);
        bar->Refresh();
        m_bars.push_back(bar);
    }
}

void TZOQFMXMaquinaNormal::SetAlerta(const QImage* pImagem)
{
    // The stored alert is always cleared first, so a null or empty image leaves it transparent.
    PreencherImagem(FIMAGEM_ALERTA, 0x00000000);
    if (pImagem && !pImagem->isNull())
        FIMAGEM_ALERTA = pImagem->copy();
}

void TZOQFMXMaquinaNormal::Reiniciar()
{
    m_photo = EFoto::Nenhuma;
    FIMAGEM->setVisible(false);
    QRectF progress = FRecConclusao->rect();
    progress.setWidth(1);
    FRecConclusao->setRect(progress);
    // start() on a running QTimer restarts it, so both cycles begin again from zero.
    FTimerPiscar->start();
    FTimerFoto->start();
}

void TZOQFMXMaquinaNormal::TimerPiscarTimer()
{
    // Only the maintenance status blinks, between orange and dark orange; any other current fill
    // goes to orange.
    if (!FMaquina || FMaquina->StatusProcesso != EStatusProcesso::spManutencao)
        return;
    FRecStatusProcesso->setFill(FRecStatusProcesso->fill() == kLaranja ? kLaranjaEscuro : kLaranja);
}

void TZOQFMXMaquinaNormal::TimerFotoTimer()
{
    const bool temFoto = FMaquina && !FMaquina->FUNCIONARIO_FOTO.isNull();
    const bool recente = FMaquina && recentAlert(FMaquina->TimeAlerta, nowAsDayCount());
    // nextPhoto picks what to show from the previous choice; without a machine or with FExibirFoto
    // off nothing is shown.
    m_photo = nextPhoto(FExibirFoto && FMaquina, recente, temFoto, !FIMAGEM_ALERTA.isNull(), m_photo);
    switch (m_photo) {
    case EFoto::Nenhuma:
        break;
    case EFoto::Funcionario:
        FIMAGEM->setImage(FMaquina->FUNCIONARIO_FOTO);
        break;
    case EFoto::Alerta:
        FIMAGEM->setImage(FIMAGEM_ALERTA);
        break;
    }
    FIMAGEM->setVisible(m_photo != EFoto::Nenhuma);
}

} // namespace panora
