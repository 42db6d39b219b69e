/*
 * Draws the energy chart as one scene item: a header band with the machine label, hour labels and
 * OEE, and a group area below it that holds one row item per machine on the current page. Machine
 * records live in FMaquinas in page order, with m_porCodigo indexing them by code. Update calls
 * change a record and note it in m_alteradas when it is on the shown page. RefreshTela then either
 * redraws just those rows, if the rows shown still match the page, or rebuilds the page. Two
 * timers tick the normal rows' stopwatches and advance the page. Every public operation runs under
 * Protegido.
 */
#include "ui/production/grafico_energia.h"

#include "messaging/clock.h"
#include "ui/production/chart_items.h"
#include "ui/production/maquina_normal.h"
#include "ui/production/maquina_simultanea.h"

#include <QPainter>
#include <algorithm>
#include <cmath>

namespace panora {

using namespace chart;

// FAreaCabecalho with FAreaInfo ("MÁQUINA") and FAreaHoras (hour labels, "OEE").
class TZOQFMXGraficoEnergia::HeaderItem : public QGraphicsItem {
public:
    // Draws the header band from a HeaderLayout prepared by ReconstruirCabecalho. Its bounds are
    // the layout's band.
    explicit HeaderItem(QGraphicsItem* parent) : QGraphicsItem(parent) {}
    QRectF boundingRect() const override { return m_layout.Faixa; }
    void paint(QPainter* painter, const QStyleOptionGraphicsItem*, QWidget*) override
    {
        painter->setPen(CorArgb(kBranco));
        painter->setFont(FonteGrafico(16, true));
        painter->drawText(m_layout.Info, Qt::AlignCenter, QStringLiteral("MÁQUINA"));
        painter->setFont(FonteGrafico(12, true));
        painter->save();
        // The hour labels and OEE are clipped to the band. The labels' rectangles are relative to
        // the hours area, so each is moved by that area's top-left corner.
        painter->setClipRect(m_layout.Faixa);
        const QPointF origin = m_layout.Horas.topLeft();
        for (const TextBox& r : m_layout.Rotulos)
            painter->drawText(r.Rect.translated(origin),
                              Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine, r.Texto);
        if (m_layout.OEE)
            painter->drawText(m_layout.OEE->translated(origin),
                              Qt::AlignLeft | Qt::AlignTop | Qt::TextSingleLine, QStringLiteral("OEE"));
        painter->restore();
    }
    void setLayout(const HeaderLayout& layout)
    {
        // The layout sets the bounding rectangle, so the scene is told of the geometry change
        // before the layout is replaced.
        prepareGeometryChange();
        m_layout = layout;
        update();
    }

private:
    HeaderLayout m_layout;
};

namespace {

// An item that only groups its children.
class GroupItem : public QGraphicsItem {
public:
    // Paints nothing. Its rectangle only gives the rows a parent placed under the header.
    GroupItem(QGraphicsItem* parent, const QRectF& rect) : QGraphicsItem(parent), m_rect(rect) {}
    QRectF boundingRect() const override { return m_rect; }
    void paint(QPainter*, const QStyleOptionGraphicsItem*, QWidget*) override {}

private:
    QRectF m_rect;
};

} // namespace

// Every exception from f is swallowed, so callers get no error signal and a failure can leave an
// operation half applied.
template <class F> void TZOQFMXGraficoEnergia::Protegido(F&& f)
{
    try {
        f();
    } catch (...) {
        // The chart's operations end quietly on any error.
    }
}

// The machine area's height is the item's height minus the header, and never less than 0.
TZOQFMXGraficoEnergia::TZOQFMXGraficoEnergia(QGraphicsItem* parent, const QSizeF& size)
    : QGraphicsObject(parent), m_size(size), FAreaCabecalho(new HeaderItem(this)),
      FAreaMaquinas(new GroupItem(
          this, QRectF(0, 0, size.width(), std::max(0.0, size.height() - kAlturaCabecalho)))),
      FTimerCronometro(new QTimer(this)), FTimerPagina(new QTimer(this))
{
    setFlag(ItemClipsChildrenToShape);
    FAreaMaquinas->setPos(0, kAlturaCabecalho);
    FHoraProgressao = nowAsDayCount();
    // The default window starts 3 hours before now and lasts 10 hours, in day fractions, until the
    // owner sets its own values.
    FTurnoInicio = FHoraProgressao - 3.0 / 24.0;
    FTurnoDuracao = 10.0 / 24.0;
    ReconstruirCabecalho();

    FTimerCronometro->setInterval(kStopwatchIntervalMs);
    connect(FTimerCronometro, &QTimer::timeout, this, &TZOQFMXGraficoEnergia::TimerCronometroTimer);
    FTimerCronometro->start();
    FTimerPagina->setInterval(kPageIntervalMs);
    connect(FTimerPagina, &QTimer::timeout, this, &TZOQFMXGraficoEnergia::PaginaProxima);
    // Both timers run from construction. Automatic paging can be stopped with
    // SetPaginacaoAutomatica(false).
    FTimerPagina->start();
}

TZOQFMXGraficoEnergia::~TZOQFMXGraficoEnergia()
{
    // Rows refer to the machine records: they go first.
    for (QGraphicsObject* row : m_rows)
        delete row;
    m_rows.clear();
}

void TZOQFMXGraficoEnergia::paint(QPainter*, const QStyleOptionGraphicsItem*, QWidget*) {}

// Copies the chart's time window onto one machine record, because the rows read the window from
// their record.
void TZOQFMXGraficoEnergia::CopiarJanela(TMaquinaInfo& m) const
{
    m.HoraProgressao = FHoraProgressao;
    m.TurnoInicio = FTurnoInicio;
    m.TurnoDuracao = FTurnoDuracao;
}

TFuncionarios& TZOQFMXGraficoEnergia::Funcionarios()
{
    // Callers may change employees through this reference. A shown simultaneous view holds a
    // pointer to FFuncionarios, so it is marked as changed.
    if (VisaoSimultanea())
        Sujar();
    return FFuncionarios;
}

void TZOQFMXGraficoEnergia::SujarSeVisivel(const TMaquinaInfo& m)
{
    // Only machines on the shown page are noted. Machines on other pages are drawn fresh when
    // their page is built.
    if (m.Pagina == FPaginaEmTela)
        m_alteradas.insert(&m);
}

void TZOQFMXGraficoEnergia::SetHoraProgressao(double value)
{
    // Each setter spreads the new value to every machine record. Only the start and duration
    // setters rebuild the header.
    Sujar();
    FHoraProgressao = value;
    for (const auto& m : FMaquinas)
        m->HoraProgressao = value;
}

void TZOQFMXGraficoEnergia::SetTurnoInicio(double value)
{
    Sujar();
    FTurnoInicio = value;
    for (const auto& m : FMaquinas)
        m->TurnoInicio = value;
    ReconstruirCabecalho();
}

void TZOQFMXGraficoEnergia::SetTurnoDuracao(double value)
{
    Sujar();
    FTurnoDuracao = value;
    for (const auto& m : FMaquinas)
        m->TurnoDuracao = value;
    ReconstruirCabecalho();
}

void TZOQFMXGraficoEnergia::SetPaginacaoAutomatica(bool value)
{
    FPaginacaoAutomatica = value;
    // Turning automatic paging on restarts the page countdown from a full interval.
    if (value)
        FTimerPagina->start();
    else
        FTimerPagina->stop();
}

void TZOQFMXGraficoEnergia::ReconstruirCabecalho()
{
    m_header = layoutChartHeader({FTurnoInicio, FTurnoDuracao, FHoraProgressao}, m_size.width());
    FAreaCabecalho->setLayout(m_header);
}

TMaquinaInfo* TZOQFMXGraficoEnergia::Maquina(std::int32_t pCodigo) const
{
    const auto it = m_porCodigo.find(pCodigo);
    return it == m_porCodigo.end() ? nullptr : it->second;
}

// The number of rows per page comes from the area left below the header.
int TZOQFMXGraficoEnergia::LinhasPorPagina() const
{
    return rowsPerPage(m_size.height() - kAlturaCabecalho);
}

void TZOQFMXGraficoEnergia::DefinirPaginasExibicao()
{
    // paginate returns the last page. When machines are removed the shown page is pulled back; for
    // example, page 3 with only 2 pages becomes page 2.
    FUltimaPaginaEmTela = paginate(FMaquinas, LinhasPorPagina());
    if (FPaginaEmTela > FUltimaPaginaEmTela)
        FPaginaEmTela = FUltimaPaginaEmTela;
}

void TZOQFMXGraficoEnergia::LimparMaquinas()
{
    Protegido([&] {
        // The rows are deleted before the records they point to are cleared.
        for (QGraphicsObject* row : m_rows)
            delete row;
        m_rows.clear();
        m_porCodigo.clear();
        m_alteradas.clear();
        FMaquinas.clear();
        Sujar();
        RefreshTela();
    });
}

void TZOQFMXGraficoEnergia::LimparTarefas(std::int32_t pCodMaquina)
{
    Protegido([&] {
        if (TMaquinaInfo* m = Maquina(pCodMaquina)) {
            m->LimparTarefas();
            SujarSeVisivel(*m);
        }
    });
}

void TZOQFMXGraficoEnergia::LimparApontamentos(std::int32_t pCodMaquina)
{
    Protegido([&] {
        if (TMaquinaInfo* m = Maquina(pCodMaquina)) {
            m->Apontamentos.clear();
            SujarSeVisivel(*m);
        }
    });
}

void TZOQFMXGraficoEnergia::AtualizarInfoMaquina(const TInfoMaquinaDados& d)
{
    Protegido([&] {
        TMaquinaInfo* m = Maquina(d.Codigo);
        // A new record is kept in `created` until it is inserted, so an exception before the
        // insertion frees it without indexing it.
        const bool nova = m == nullptr;
        std::unique_ptr<TMaquinaInfo> created;
        if (nova) {
            created = std::make_unique<TMaquinaInfo>();
            m = created.get();
            m->Codigo = d.Codigo;
            // Sequencia records the arrival order: the record count when the machine was first
            // seen.
            m->Sequencia = int(FMaquinas.size());
        }
        const bool simultaneaAntes = m->Simultanea;
        m->Nome = d.Nome;
        m->DataStatusSensor = d.StatusSensorData;
        m->StatusSensor = d.StatusSensor;
        m->DataStatusProcesso = d.StatusProcessoData;
        m->StatusProcesso = d.StatusProcesso;
        m->StatusMaquina = d.StatusMaquina;
        m->DentroPrazo = d.DentroPrazo;
        m->TipoServico = d.TipoServico;
        m->TipoServicoNome = d.TipoServicoNome;
        m->QtdeOperacoes = d.QtdeOperacoes;
        m->QtdeHoras = d.QtdeHoras;
        m->Sensorizada = d.Sensorizada;
        m->OEE = d.OEE;
        m->Simultanea = d.Simultanea;
        CopiarJanela(*m);
        if (nova) {
            // Inserted where the page order puts it, so that paging need not sort again.
            const auto onde =
                std::upper_bound(FMaquinas.begin(), FMaquinas.end(), m,
                                 [](const TMaquinaInfo* x, const std::unique_ptr<TMaquinaInfo>& y) {
                                     return pageOrder(*x, *y);
                                 });
            FMaquinas.insert(onde, std::move(created));
            m_porCodigo.emplace(d.Codigo, m);
        } else if (simultaneaAntes != m->Simultanea) {
            std::stable_sort(FMaquinas.begin(), FMaquinas.end(),
                             [](const auto& x, const auto& y) { return pageOrder(*x, *y); });
        }
        // Pages are recomputed and the chart is marked as changed after every info update, new or
        // not.
        DefinirPaginasExibicao();
        Sujar();
    });
}

void TZOQFMXGraficoEnergia::UpdateTarefa(const TTarefaDados& d)
{
    Protegido([&] {
        TMaquinaInfo* m = Maquina(d.CodMaquina);
        if (!m)
            return;
        SujarSeVisivel(*m);
        // Tasks are keyed by CodPP. The first update for a CodPP creates the task, and later
        // updates overwrite every field except CodPP. An unknown machine is ignored.
        std::unique_ptr<TTarefaMaq>& t = m->Tarefas[d.CodPP];
        if (!t) {
            t = std::make_unique<TTarefaMaq>();
            t->CodPP = d.CodPP;
        }
        t->CodOS = d.CodOS;
        t->CodOsAux = d.CodOsAux;
        t->CodOSCompleto = d.CodOSCompleto;
        t->Descricao = d.Descricao;
        t->Inicio = d.Inicio;
        t->Fim = d.Fim;
        t->Ritimo = d.Ritimo;
        t->Desenho = d.Desenho;
        t->Tipo = d.Tipo;
        t->LINHA_03 = d.Linha_03;
        t->Hint = d.Hint;
    });
}

void TZOQFMXGraficoEnergia::AtualizarApontamento(const TApontamentoDados& d)
{
    Protegido([&] {
        TMaquinaInfo* m = Maquina(d.CodMaquina);
        if (!m)
            return;
        SujarSeVisivel(*m);
        std::unique_ptr<TApontamentoInfo>& a = m->Apontamentos[d.CodApont];
        if (!a)
            a = std::make_unique<TApontamentoInfo>();
        a->COD_EMPRESA = d.CodEmpresa;
        a->CODIGO = d.CodApont;
        a->COD_PROCESSO = d.CodProcesso;
        a->SEQ_PROCESSO = d.SeqProcesso;
        a->TITULO_PROCESSO = d.TituloProcesso;
        a->COD_OS = d.CodOs;
        a->COD_OS_AUX = d.CodOsAux;
        a->COD_OS_COMPLETO = d.CodOSCompleto;
        a->TITULO_OS = d.TituloOS;
        a->COD_FUNCIONARIO = d.CodFuncionario;
        a->INICIO = d.Inicio;
        a->STATUS = d.Status;
        // The employee name is filled only if that employee is already known. An employee who
        // arrives later does not update existing appointments.
        const auto f = FFuncionarios.find(d.CodFuncionario);
        if (f != FFuncionarios.end() && f->second)
            a->FUNCIONARIO = f->second->NOME;
    });
}

void TZOQFMXGraficoEnergia::FuncionarioPorMaquina(std::int32_t pCodMaquina, const QString& pNomeFuncionario,
                                                  const QImage* pImagem)
{
    Protegido([&] {
        TMaquinaInfo* m = Maquina(pCodMaquina);
        if (!m)
            return;
        SujarSeVisivel(*m);
        m->FUNCIONARIO_EM_EXECUCAO = pNomeFuncionario;
        // The photo is reset first, so that a null or empty image does not keep the previous
        // employee's photo.
        PreencherImagem(m->FUNCIONARIO_FOTO, 0xFF000000);
        if (pImagem && !pImagem->isNull())
            m->FUNCIONARIO_FOTO = pImagem->copy();
    });
}

void TZOQFMXGraficoEnergia::AtualizarOEEDiario(std::int32_t pCodMaquina, double pValor)
{
    Protegido([&] {
        if (TMaquinaInfo* m = Maquina(pCodMaquina)) {
            m->OEE = float(pValor);
            SujarSeVisivel(*m);
        }
    });
}

void TZOQFMXGraficoEnergia::AtualizarStatusSensor(std::int32_t pCodMaquina, EStatusSensor pStatusSensor)
{
    Protegido([&] {
        TMaquinaInfo* m = Maquina(pCodMaquina);
        if (!m)
            return;
        // The status time is stamped only when the status actually changes, so repeating the same
        // status keeps the original time.
        if (m->StatusSensor != pStatusSensor)
            m->DataStatusSensor = nowAsDayCount();
        m->StatusSensor = pStatusSensor;
        SujarSeVisivel(*m);
        // A shown machine's row is redrawn at once, in addition to being noted for the next
        // RefreshTela.
        if (m->Pagina == FPaginaEmTela)
            RedesenharMaquina(pCodMaquina);
    });
}

void TZOQFMXGraficoEnergia::AtualizarStatusProcesso(std::int32_t pCodMaquina, EStatusProcesso pStatusProcesso)
{
    Protegido([&] {
        TMaquinaInfo* m = Maquina(pCodMaquina);
        if (!m)
            return;
        // Unlike the sensor status, a process status change only notes the machine and waits for
        // RefreshTela.
        if (m->StatusProcesso != pStatusProcesso)
            m->DataStatusProcesso = nowAsDayCount();
        m->StatusProcesso = pStatusProcesso;
        SujarSeVisivel(*m);
    });
}

void TZOQFMXGraficoEnergia::MaquinaComAlerta(std::int32_t pCodMaquina, const QImage* pImageAlerta)
{
    Protegido([&] {
        // A null alert picture or an unknown machine leaves everything unchanged.
        if (!pImageAlerta)
            return;
        TMaquinaInfo* m = Maquina(pCodMaquina);
        if (!m)
            return;
        m->SetAlerta(pImageAlerta);
        SujarSeVisivel(*m);
        if (m->Pagina == FPaginaEmTela)
            RedesenharMaquina(pCodMaquina);
    });
}

void TZOQFMXGraficoEnergia::RedesenharMaquina(std::int32_t pCodMaquina)
{
    // Searches the rows in order and redraws the first one showing this machine code.
    for (QGraphicsObject* item : m_rows) {
        if (auto* row = qobject_cast<TZOQFMXMaquinaNormal*>(item);
            row && row->Maquina() && row->Maquina()->Codigo == pCodMaquina) {
            row->AtualizarTela();
            return;
        }
        if (auto* visao = qobject_cast<TZOQFMXMaquinaSimultanea*>(item);
            visao && visao->Maquina() && visao->Maquina()->Codigo == pCodMaquina) {
            visao->AtualizarTela();
            return;
        }
    }
}

bool TZOQFMXGraficoEnergia::RedesenharAlteradas()
{
    // Compares, in order, the machines that belong to the shown page with the machines held by the
    // rows. Any difference in membership or order returns false so that the caller rebuilds the
    // page.
    std::vector<const TMaquinaInfo*> onPage, onScreen;
    for (const auto& m : FMaquinas)
        if (m->Pagina == FPaginaEmTela)
            onPage.push_back(m.get());
    for (QGraphicsObject* item : m_rows) {
        if (auto* l = qobject_cast<TZOQFMXMaquinaNormal*>(item))
            onScreen.push_back(l->Maquina());
        else if (auto* v = qobject_cast<TZOQFMXMaquinaSimultanea*>(item))
            onScreen.push_back(v->Maquina());
    }
    if (onPage != onScreen)
        return false;
    for (QGraphicsObject* item : m_rows) {
        // A normal row gets the current window and alert copied from its record and is reset
        // before it redraws. A simultaneous view only redraws.
        if (auto* l = qobject_cast<TZOQFMXMaquinaNormal*>(item); l && m_alteradas.count(l->Maquina())) {
            TMaquinaInfo& m = *l->Maquina();
            CopiarJanela(m);
            l->SetAlerta(m.ALERTA_FOTO.isNull() ? nullptr : &m.ALERTA_FOTO);
            l->Reiniciar();
            l->AtualizarTela();
        } else if (auto* v = qobject_cast<TZOQFMXMaquinaSimultanea*>(item);
                   v && m_alteradas.count(v->Maquina())) {
            v->AtualizarTela();
        }
    }
    m_alteradas.clear();
    return true;
}

void TZOQFMXGraficoEnergia::RefreshTela()
{
    Protegido([&] {
        // The cheap path is skipped when the page has changed or the rows no longer match the
        // page's machines. In those cases every row is rebuilt.
        if (!m_pageChanged && RedesenharAlteradas())
            return;
        m_pageChanged = false;
        m_alteradas.clear();
        for (QGraphicsObject* row : m_rows)
            delete row;
        m_rows.clear();
        const QSizeF machineArea = FAreaMaquinas->boundingRect().size();
        double y = 0;
        for (const auto& m : FMaquinas) {
            if (m->Pagina != FPaginaEmTela)
                continue;
            if (m->Simultanea) {
                // Each simultaneous machine gets a view sized to the whole machine area and does
                // not move the y position of the normal rows.
                auto* visao = new TZOQFMXMaquinaSimultanea(FAreaMaquinas, machineArea);
                visao->SetMaquina(m.get());
                visao->SetFuncionarios(&FFuncionarios);
                m_rows.push_back(visao);
                visao->AtualizarTela();
            } else {
                auto* row = new TZOQFMXMaquinaNormal(FAreaMaquinas, m_size.width());
                // Normal rows are stacked with a margin above and below each one. The second row
                // starts at kRowHeight + 3 × kRowMargin.
                row->setPos(0, y + kRowMargin);
                y += kRowHeight + 2 * kRowMargin;
                row->SetExibirFoto(FExibirFotoFuncionario);
                CopiarJanela(*m);
                row->SetMaquina(m.get());
                row->SetAlerta(m->ALERTA_FOTO.isNull() ? nullptr : &m->ALERTA_FOTO);
                m_rows.push_back(row);
                row->AtualizarTela();
            }
        }
        ReconstruirCabecalho();
    });
}

void TZOQFMXGraficoEnergia::PaginaProxima()
{
    MudarPagina(+1);
}

void TZOQFMXGraficoEnergia::PaginaAnterior()
{
    MudarPagina(-1);
}

void TZOQFMXGraficoEnergia::MudarPagina(int passo)
{
    Protegido([&] {
        FPaginaEmTela += passo;
        // Paging wraps around. With 3 pages, moving forward from page 3 shows page 1, and moving
        // back from page 1 shows page 3.
        if (FPaginaEmTela > FUltimaPaginaEmTela)
            FPaginaEmTela = 1;
        else if (FPaginaEmTela <= 0)
            FPaginaEmTela = FUltimaPaginaEmTela;
        Sujar();
        RefreshTela();
        if (AoMudarPagina)
            AoMudarPagina();
        // A manual page change restarts the automatic countdown, so the next automatic change
        // comes a full interval later.
        if (FPaginacaoAutomatica)
            FTimerPagina->start();
    });
}

void TZOQFMXGraficoEnergia::TimerCronometroTimer()
{
    Protegido([&] {
        // Only normal rows have a stopwatch to update. Simultaneous views are not ticked.
        for (QGraphicsObject* item : m_rows)
            if (auto* row = qobject_cast<TZOQFMXMaquinaNormal*>(item))
                row->AtualizarMaquinaInfo();
    });
}

std::vector<TZOQFMXMaquinaNormal*> TZOQFMXGraficoEnergia::LinhasNormais() const
{
    std::vector<TZOQFMXMaquinaNormal*> rows;
    for (QGraphicsObject* item : m_rows)
        if (auto* row = qobject_cast<TZOQFMXMaquinaNormal*>(item))
            rows.push_back(row);
    return rows;
}

TZOQFMXMaquinaSimultanea* TZOQFMXGraficoEnergia::VisaoSimultanea() const
{
    // Returns the first simultaneous view among the rows, or null when the page shows none.
    for (QGraphicsObject* item : m_rows)
        if (auto* visao = qobject_cast<TZOQFMXMaquinaSimultanea*>(item))
            return visao;
    return nullptr;
}

} // namespace panora
