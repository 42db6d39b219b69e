/*
 * Computes geometry and texts of the production chart without painting: hour labels of the header,
 * pages of machines, the docked parts of each machine row, grid lines, task bars cut to the shift
 * window, stripe and bar colours with their texts, and employee cards. Times are day counts, one
 * unit per day, so an hour span is a difference times 24 and a position is hours times a, the
 * pixels per hour from pixelsPerHour. Fixed parts are laid out with the docking helpers, whose
 * child rectangles are relative to their parent and are moved by its top-left. paginate reorders
 * the machine vector when needed and rewrites each machine's Pagina.
 */
#include "ui/production/chart_layout.h"

#include "app/regional.h"
#include "messaging/clock.h"
#include "ui/shell/docking.h"

#include <algorithm>
#include <cmath>

namespace panora::chart {
namespace {

// Half an hour as a fraction of a day, 30 / 1440; a task may overrun the shift window by at most
// this.
constexpr double kHalfHour = 30.0 / (24.0 * 60.0);

// Insets each side, clamping width and height at 0 so a too-large inset yields an empty rectangle,
// not a negative one.
QRectF shrink(const QRectF& r, double left, double top, double right, double bottom)
{
    return QRectF(r.left() + left, r.top() + top, std::max(0.0, r.width() - left - right),
                  std::max(0.0, r.height() - top - bottom));
}

} // namespace

int windowHours(double duration)
{
    // Days to whole hours, rounded: 0.375 days gives 9; a NaN or infinite duration gives 0.
    const double h = std::round(duration * 24.0);
    return std::isfinite(h) ? int(h) : 0;
}

double pixelsPerHour(double width, int horas)
{
    // Zero hours give infinity or NaN; these and any non-positive result become 0, which the
    // callers treat as nothing to lay out.
    const double a = width / double(horas);
    return (std::isfinite(a) && a > 0) ? a : 0.0;
}

HeaderLayout layoutChartHeader(const ChartWindow& mainWindow, double chartWidth)
{
    HeaderLayout h;
    h.Faixa = QRectF(0, 0, chartWidth, kAlturaCabecalho);
    h.Info = QRectF(0, 0, kMachineColumnWidth, kAlturaCabecalho);
    h.Horas = QRectF(kMachineColumnWidth, 0, std::max(0.0, chartWidth - kMachineColumnWidth),
                     kAlturaCabecalho);
    const int horas = windowHours(mainWindow.Duracao);
    const double a = pixelsPerHour(h.Horas.width(), horas);
    // With no hours or no width only the three strips are returned.
    if (a <= 0)
        return h;
    // Labels run from hour 0 to one past the window, each shifted 15 left to sit over its hour
    // line, and only those starting left of the OEE strip are kept; with a = 100 and a 900-wide
    // hours area, x runs 0 to 1000 and stops below 900 - kFolgaOEE. Label times add i/24 days to
    // the window start.
    for (int i = 0; i <= horas + 1; ++i) {
        const double x = i * a;
        if (x < h.Horas.width() - kFolgaOEE)
            h.Rotulos.push_back({QRectF(x - 15, 0, a, kAlturaCabecalho),
                                 FormatarHoraDoDia(mainWindow.Inicio + i / 24.0, QStringLiteral("HH:mm"))});
    }
    // Labels and this strip are in the hours area's own coordinates, starting at 0 rather than at
    // kMachineColumnWidth.
    h.OEE = QRectF(h.Horas.width() - kFolgaOEE, 0, kFolgaOEE, kAlturaCabecalho);
    return h;
}

int rowsPerPage(double machineAreaHeight)
{
    if (!std::isfinite(machineAreaHeight) || machineAreaHeight <= 0)
        return 0;
    // Only whole rows count; a partial row at the bottom is dropped.
    return int(machineAreaHeight / kRowHeight);
}

bool pageOrder(const TMaquinaInfo& a, const TMaquinaInfo& b)
{
    // Non-simultaneous machines come first, then each group by Sequencia.
    if (a.Simultanea != b.Simultanea)
        return !a.Simultanea;
    return a.Sequencia < b.Sequencia;
}

int paginate(std::vector<std::unique_ptr<TMaquinaInfo>>& maquinas, int rows)
{
    const auto order = [](const std::unique_ptr<TMaquinaInfo>& a, const std::unique_ptr<TMaquinaInfo>& b) {
        return pageOrder(*a, *b);
    };
    // The stable sort keeps the given order among equal keys and is skipped when the vector is
    // already ordered.
    if (!std::is_sorted(maquinas.begin(), maquinas.end(), order))
        std::stable_sort(maquinas.begin(), maquinas.end(), order);
    int page = 1;
    int i = 0;
    for (const std::unique_ptr<TMaquinaInfo>& m : maquinas) {
        ++i;
        // i counts rows on the current page; a new page starts when rows is passed or when a
        // simultaneous machine would not be first, so each simultaneous machine gets its own page.
        // With rows 2 and machines N, N, N, S, S the pages are 1, 1, 2, 3, 4 and 4 is returned; an
        // empty vector returns 1.
        if (rows < i || (m->Simultanea && i > 1)) {
            ++page;
            i = 1;
        }
        m->Pagina = page;
    }
    return page;
}

RowGeometry rowGeometry(double rowWidth)
{
    RowGeometry g;
    g.Linha = QRectF(0, 0, rowWidth, kRowHeight);
    // The row is docked like a form: a kMachineColumnWidth machine column with 1-unit margins,
    // split into a 50-wide alert strip and the info part (50-high name over status), and the hours
    // area with a 45-wide OEE column on its right.
    DockNode row{QStringLiteral("linha"), {}, {}, {}};
    DockNode area{QStringLiteral("FAreaMaquina"),
                   DockItem(DockAlign::Left, {kMachineColumnWidth, 0}),
                   QMarginsF(1, 1, 1, 1),
                   {}};
    DockNode info{QStringLiteral("FAreaMaquinaInfo"), DockItem(DockAlign::Client), {}, {}};
    info.children = {
        {QStringLiteral("FAreaMaquinaInfoNome"), DockItem(DockAlign::Top, {0, 50}), {}, {}},
        {QStringLiteral("FAreaMaquinaInfoStatus"), DockItem(DockAlign::Client), {}, {}},
    };
    area.children = {{QStringLiteral("FAreaMaquinaAlerta"), DockItem(DockAlign::Left, {50, 0}), {}, {}},
                     info};
    DockNode horas{
        QStringLiteral("FLayoutAreaHoras"), DockItem(DockAlign::Client), QMarginsF(0, 1, 0, 1), {}};
    horas.children = {
        {QStringLiteral("FLinhaOEE"), DockItem(DockAlign::Right, {45, 0}, QMarginsF(0, 0, 5, 0)), {}, {}},
        {QStringLiteral("FMaquinaPP"), DockItem(DockAlign::Client), {}, {}},
    };
    row.children = {area, horas};
    const DockResult r = arrange(row, g.Linha.size());

    // Each part is looked up by its node name, so a renamed node needs its lookup renamed too.
    g.AreaMaquina = r.rect(QStringLiteral("FAreaMaquina"));
    g.Alerta = r.rect(QStringLiteral("FAreaMaquinaAlerta"));
    g.Info = r.rect(QStringLiteral("FAreaMaquinaInfo"));
    g.InfoNome = r.rect(QStringLiteral("FAreaMaquinaInfoNome"));
    g.InfoStatus = r.rect(QStringLiteral("FAreaMaquinaInfoStatus"));
    // The process stripe covers the name rectangle; all stripe texts are inset 2 horizontally and
    // 1 vertically.
    g.StatusProcesso = g.InfoNome;
    g.TextoProcesso = shrink(g.StatusProcesso, 2, 1, 2, 1);
    // The first item, 125 wide on the right, becomes the machine status and the rest the sensor
    // status.
    const std::vector<QRectF> status = dockChildren(
        g.InfoStatus.size(), {}, {DockItem(DockAlign::Right, {125, 0}), DockItem(DockAlign::Client)});
    g.StatusMaquina = status[0].translated(g.InfoStatus.topLeft());
    g.StatusSensor = status[1].translated(g.InfoStatus.topLeft());
    g.TextoMaquina = shrink(g.StatusMaquina, 2, 1, 2, 1);
    g.TextoSensor = shrink(g.StatusSensor, 2, 1, 2, 1);
    g.AreaHoras = r.rect(QStringLiteral("FLayoutAreaHoras"));
    // The completion bar keeps 1 unit free above and below inside the hours area.
    g.BarraConclusao = shrink(g.AreaHoras, 0, 1, 0, 1);
    g.OEE = r.rect(QStringLiteral("FLinhaOEE"));
    g.Tarefas = r.rect(QStringLiteral("FMaquinaPP"));
    return g;
}

StripeStyle sensorStyle(const TMaquinaInfo& m)
{
    // An unsensorised machine is red whatever its sensor status; ssParado, and any value the
    // switch does not return for, ends as red "Parado".
    if (!m.Sensorizada)
        return {kVermelho, kBranco, QStringLiteral("Não sensorizada")};
    switch (m.StatusSensor) {
    case EStatusSensor::ssTrabalhando:
        return {kVerde, kBranco, QStringLiteral("Trabalhando")};
    case EStatusSensor::ssErro:
        return {kOuro, kPreto, QStringLiteral("Sensor sem comunicação")};
    case EStatusSensor::ssParado:
        break;
    }
    return {kVermelho, kBranco, QStringLiteral("Parado")};
}

StripeStyle processStyle(EStatusProcesso status)
{
    switch (status) {
    case EStatusProcesso::spSetup:
        return {kVerde, kBranco, QStringLiteral("Em Setup")};
    case EStatusProcesso::spTrabalhando:
        return {kVerde, kBranco, QStringLiteral("Com apontamento em aberto")};
    case EStatusProcesso::spManutencao:
        return {kLaranja, kBranco, QStringLiteral("Em manuteção")};
    case EStatusProcesso::spParado:
        break;
    }
    // spParado, and any status the switch does not return for, ends as red "Sem apontamento".
    return {kVermelho, kBranco, QStringLiteral("Sem apontamento")};
}

QString operationsText(const TMaquinaInfo& m)
{
    return QString::number(m.QtdeOperacoes) + QStringLiteral(" - ") + QString::number(m.QtdeHoras) +
           QStringLiteral("h.");
}

StripeStyle machineStyle(const TMaquinaInfo& m)
{
    StripeStyle s;
    QString status;
    switch (m.StatusMaquina) {
    // smTodas sets grey and no status text, so its hint starts with the carriage return.
    case EStatusMaquina::smTodas:
        s.Fill = kCinza;
        break;
    case EStatusMaquina::smNormal:
        s.Fill = kVerde;
        status = QStringLiteral("No rítmo");
        break;
    case EStatusMaquina::smPrevisaoOciosidade:
        s.Fill = kAmarelo;
        s.CorTexto = kPreto;
        status = QStringLiteral("Previsão de ociosidade");
        break;
    case EStatusMaquina::smGargalo:
        s.Fill = kVermelho;
        status = QStringLiteral("Gargalo");
        break;
    case EStatusMaquina::smGargaloGerador:
        s.Fill = kRoxo;
        status = QStringLiteral("Gerador de gargalo");
        break;
    }
    const QString resumo =
        QString::number(m.QtdeOperacoes) +
        (m.QtdeOperacoes <= 1 ? QStringLiteral(" Operação - ") : QStringLiteral(" Operações - ")) +
        QString::number(m.QtdeHoras) + QStringLiteral(" horas de produção");
    s.Hint = status + QLatin1Char('\r') + resumo;
    return s;
}

QString processStatusText(const TMaquinaInfo& m, double now)
{
    // The time since DataStatusProcesso, a difference in days, is handed to FormatarHoraDoDia as a
    // time of day; employee and service name are appended only when not blank after trimming, the
    // service only during maintenance.
    QString t = QString::number(m.Codigo) + QLatin1Char('-') + m.Nome + QLatin1Char('-') +
                FormatarHoraDoDia(now - m.DataStatusProcesso, QStringLiteral("HH:mm:ss"));
    if (!m.FUNCIONARIO_EM_EXECUCAO.trimmed().isEmpty())
        t += QLatin1Char('-') + m.FUNCIONARIO_EM_EXECUCAO;
    if (m.StatusProcesso == EStatusProcesso::spManutencao && !m.TipoServicoNome.trimmed().isEmpty())
        t += QLatin1Char('-') + m.TipoServicoNome;
    return t;
}

QString sensorStatusText(const TMaquinaInfo& m, double now)
{
    if (!m.Sensorizada)
        return QStringLiteral("SEM SENSOR");
    return FormatarHoraDoDia(now - m.DataStatusSensor, QStringLiteral("HH:mm:ss"));
}

QString oeeText(float oee, const QLocale& locale)
{
    return FormatarDecimal(double(oee), 1, locale);
}

std::vector<GridLine> layoutGrade(int horas, double a, double areaHeight)
{
    std::vector<GridLine> rows;
    if (a <= 0 || horas <= 0)
        return rows;
    rows.reserve(std::size_t(horas) * 2);
    for (int k = 1; k <= horas; ++k) {
        // Per hour k, a half-hour line starting 4 down and then the full-height hour line flagged
        // true; a = 100 and 2 hours give x = 50, 100, 150, 200.
        const double halfHour = (k - 0.5) * a;
        rows.push_back({QLineF(halfHour, 4, halfHour, areaHeight), false});
        rows.push_back({QLineF(k * a, 0, k * a, areaHeight), true});
    }
    return rows;
}

double progressWidth(const TMaquinaInfo& m, double a, double currentWidth)
{
    // Hours since the shift start; below one hour the current width stays, so 0.5 hours changes
    // nothing and 2.5 hours at a = 100 gives 250.
    const double h = (m.HoraProgressao - m.TurnoInicio) * 24.0;
    return h >= 1 ? h * a : currentWidth;
}

std::vector<BarLayout> layoutTaskBars(const TMaquinaInfo& m, double a, const QSizeF& area, double hoje)
{
    std::vector<BarLayout> bars;
    const double windowStart = m.TurnoInicio;
    const double windowEnd = m.TurnoInicio + m.TurnoDuracao;
    std::vector<const TTarefaMaq*> tasks;
    tasks.reserve(m.Tarefas.size());
    for (const auto& [cod, t] : m.Tarefas)
        tasks.push_back(t.get());
    // Tasks with a NaN start go after all others, keeping the map's order; the rest by start.
    std::stable_sort(tasks.begin(), tasks.end(), [](const TTarefaMaq* x, const TTarefaMaq* y) {
        if (std::isnan(x->Inicio) || std::isnan(y->Inicio))
            return !std::isnan(x->Inicio) && std::isnan(y->Inicio);
        return x->Inicio < y->Inicio;
    });
    const double today = std::floor(hoje);
    bool parar = false;
    for (const TTarefaMaq* t : tasks) {
        if (parar)
            break;
        double start = t->Inicio;
        double fim = t->Fim;
        // A task begun on an earlier date is drawn from the shift start.
        if (std::floor(t->Inicio) < today)
            start = windowStart;
        // The first task ending past the shift is still drawn, but no later one.
        if (t->Fim > windowEnd)
            parar = true;
        // An inverted span runs to the shift end; a NaN start is dropped below, since its duration
        // is NaN.
        if (start > fim || std::isnan(start) || std::isnan(fim))
            fim = windowEnd;
        if (start < windowStart)
            start = windowStart;
        // An overrun is capped at half an hour past the shift: end 0.75 and task end 0.9 give 0.75
        // + 0.0208.
        if (fim > windowEnd)
            fim = std::min(fim, windowEnd + kHalfHour);
        if (start > windowEnd || fim < windowStart)
            continue;
        const double d = (fim - start) * 24.0;
        // The negated test also rejects NaN and zero-length spans.
        if (!(d > 0))
            continue;
        const double o = (start - windowStart) * 24.0;
        const double x = o * a;
        double width = d * a;
        // Bars are cut at the area's right edge; y 2 and height less 6 leave room inside the row.
        // A two-hour task at the shift start with a = 100 gives x 0, width 200.
        if (x + width > area.width())
            width = area.width() - x;
        bars.push_back({QRectF(x, 2, width, area.height() - 6), t});
    }
    return bars;
}

BarStyle taskStyle(const TTarefaMaq& t)
{
    BarStyle s;
    // Executed tasks skip fill, rhythm hint and blink colour; of the others, only the current task
    // (ttAtual) keeps its blink colour.
    if (t.Tipo != ETarefaTipo::ttExecutada) {
        switch (t.Ritimo) {
        case ETarefaRitimo::Normal:
            s.Fill = kVerde;
            s.Hint = QStringLiteral("No ritmo");
            s.Piscar = 0xFF32CD32;
            break;
        case ETarefaRitimo::Risco:
            s.Fill = kAmarelo;
            s.Hint = QStringLiteral("Risco de atrasar");
            s.Piscar = kLaranja;
            break;
        case ETarefaRitimo::Critico:
            s.Fill = kVermelho;
            s.Hint = QStringLiteral("Fora do ritmo ou atrasada");
            s.Piscar = 0xFFFF6347;
            break;
        }
        if (t.Tipo != ETarefaTipo::ttAtual)
            s.Piscar = 0;
    }
    // Black text only on the yellow Risco fill.
    s.CorTexto = t.Ritimo == ETarefaRitimo::Risco ? kPreto : kBranco;
    s.Linhas[0] = QStringLiteral("OS ") + t.CodOSCompleto;
    // A blank third line falls back to the drawing.
    s.Linhas[1] = t.LINHA_03.trimmed().isEmpty() ? t.Desenho : t.LINHA_03;
    s.Linhas[2] = t.CodPP + QStringLiteral(" - ") + t.Descricao;
    // The task's own hint follows the rhythm text.
    s.Hint += t.Hint;
    return s;
}

bool recentAlert(double timeAlerta, double now)
{
    // The time of day of the alert is placed on today's date; it is recent within one minute
    // either way: now 0.5 and timeAlerta 0.5003 differ by about 0.43 minutes.
    const double momento = std::floor(now) + timeAlerta;
    return std::abs(now - momento) * 24.0 * 60.0 < 1.0;
}

EFoto nextPhoto(bool exibir, bool recente, bool temFoto, bool temAlerta, EFoto previous)
{
    if (!exibir)
        return EFoto::Nenhuma;
    if (recente) {
        if (temFoto && temAlerta)
            return previous == EFoto::Funcionario ? EFoto::Alerta : EFoto::Funcionario;
        if (temFoto)
            return EFoto::Funcionario;
        return temAlerta ? EFoto::Alerta : EFoto::Nenhuma;
    }
    return temFoto ? EFoto::Funcionario : EFoto::Nenhuma;
}

std::vector<QRectF> layoutCards(int count, const QSizeF& viewArea)
{
    std::vector<QRectF> cartoes;
    // Cards fill a grid below one row height and two row margins, top to bottom and then in
    // further columns; with a 300-high grid and 100-high cards there are 3 per column, and card 4
    // opens column 2. At least one per column keeps the division from yielding zero.
    const QRectF grade(kCardsLeftMargin, kRowHeight + 2 * kRowMargin,
                       std::max(0.0, viewArea.width() - kCardsLeftMargin),
                       std::max(0.0, viewArea.height() - kRowHeight - 2 * kRowMargin));
    const int perColumn = std::max(1, int(grade.height() / kCardHeight));
    for (int i = 0; i < count; ++i) {
        const int column = i / perColumn;
        const int row = i % perColumn;
        cartoes.emplace_back(grade.left() + column * kCardWidth, grade.top() + row * kCardHeight,
                             kCardWidth, kCardHeight);
    }
    return cartoes;
}

CardGeometry cardGeometry()
{
    CardGeometry g;
    // Left to right: a square photo as wide as the card is high, with 1-unit margins, a 250-wide
    // data part, and the time part filling the rest.
    const std::vector<QRectF> partes = dockChildren(
        {kCardWidth, kCardHeight}, {},
        {DockItem(DockAlign::Left, {kCardHeight, 0}, QMarginsF(1, 1, 1, 1)),
         DockItem(DockAlign::Left, {250, 0}), DockItem(DockAlign::Client, {}, QMarginsF(1, 1, 1, 1))});
    g.Foto = partes[0];
    g.DadosProcesso = partes[1];
    g.TempoProcesso = partes[2];
    const std::vector<QRectF> data =
        dockChildren(g.DadosProcesso.size(), {},
                     {DockItem(DockAlign::Top, {0, 22}, QMarginsF(5, 5, 5, 1)),
                      DockItem(DockAlign::Top, {0, 18}, QMarginsF(5, 1, 5, 1)),
                      DockItem(DockAlign::Client, {}, QMarginsF(5, 1, 5, 1))});
    g.Linha01 = data[0].translated(g.DadosProcesso.topLeft());
    g.Linha02 = data[1].translated(g.DadosProcesso.topLeft());
    g.Linha03 = data[2].translated(g.DadosProcesso.topLeft());
    const std::vector<QRectF> times =
        dockChildren(g.TempoProcesso.size(), {},
                     {DockItem(DockAlign::Top, {0, 20}, QMarginsF(5, 5, 5, 1)),
                      DockItem(DockAlign::Top, {0, 20}, QMarginsF(5, 5, 5, 1))});
    g.Linha01Tempo = times[0].translated(g.TempoProcesso.topLeft());
    g.Linha02Tempo = times[1].translated(g.TempoProcesso.topLeft());
    return g;
}

quint32 apontamentoColour(EStatusProcesso status)
{
    // Setup and working are both green; parado, and any status the switch does not return for, is
    // red.
    switch (status) {
    case EStatusProcesso::spSetup:
    case EStatusProcesso::spTrabalhando:
        return kVerde;
    case EStatusProcesso::spManutencao:
        return kLaranja;
    case EStatusProcesso::spParado:
        break;
    }
    return kVermelho;
}

QString cardTimeText(const TApontamentoInfo& a, double now, const QLocale& locale)
{
    return QStringLiteral("TEMPO : ") + FormatarHoraDoDia(now - a.INICIO, FormatoHoraLonga(locale));
}

CardTexts cardTexts(const TApontamentoInfo* a, const TFuncionarios* employees, double now,
                       const QLocale& locale)
{
    CardTexts c;
    if (employees && a) {
        const auto it = employees->find(a->COD_FUNCIONARIO);
        if (it != employees->end() && it->second) {
            c.Funcionario = it->second.get();
            c.Linha01 = c.Funcionario->IDENTIFICACAO + QStringLiteral(" - ") + c.Funcionario->NOME;
        }
    }
    // Without a record nothing else is set.
    if (!a)
        return c;
    c.Linha02 = QString::number(a->SEQ_PROCESSO) + QStringLiteral(" - ") + a->TITULO_PROCESSO;
    // Without a full OS code it is built from COD_OS and COD_OS_AUX padded to three digits, a
    // minus kept in front: 1234 and -7 give "OS 1234/-007".
    if (!a->COD_OS_COMPLETO.trimmed().isEmpty())
        c.Linha03 = QStringLiteral("OS ") + a->COD_OS_COMPLETO;
    else
        c.Linha03 = QStringLiteral("OS ") + QString::number(a->COD_OS) + QLatin1Char('/') +
                    (a->COD_OS_AUX < 0 ? QStringLiteral("-") : QString()) +
                    QStringLiteral("%1").arg(std::abs(a->COD_OS_AUX), 3, 10, QLatin1Char('0'));
    c.Linha03 += QLatin1Char(' ') + a->TITULO_OS;
    c.Fill = apontamentoColour(a->STATUS);
    const QString sd = SeparadorData(locale);
    const QString sh = SeparadorHora(locale);
    // The locale's date and time separators are quoted into a fixed day-month-year pattern so they
    // count as literal text.
    c.Linha01Tempo =
        QStringLiteral("INÍCIO : ") +
        fromDayCount(a->INICIO).toString(QStringLiteral("dd'%1'MM'%1'yy HH'%2'mm'%2'ss").arg(sd, sh));
    c.Linha02Tempo = cardTimeText(*a, now, locale);
    return c;
}

} // namespace panora::chart
