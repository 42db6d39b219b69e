/*
 * Builds the tabbed floor plan map from three layers. TZOQFMXMapaFabrica keeps one tab per sector
 * and forwards each status or alert to every tab. Each TZOQFMXPlantaBaixa view holds a scene with
 * the plan picture drawn as background and one TZOQFMXInfoMaquina tile per machine. Each tile
 * paints from colours given by the status functions and blinks its ring through TPiscaAnel, driven
 * by its own one-second timer. DesenharSetores must run after Setores() is filled; status calls
 * only reach tiles that already exist.
 */
#include "ui/production/floor_plan_map.h"

#include "app/register_log.h"
#include "ui/indicators/scene_items.h"

#include <QPainter>
#include <QTabWidget>
#include <QVBoxLayout>

namespace panora {

// --- TZOQFMXInfoMaquina ----------------------------------------------------------------------

TZOQFMXInfoMaquina::TZOQFMXInfoMaquina(std::int32_t pCodigo, QGraphicsItem* parent)
    : QGraphicsObject(parent), FCodigo(pCodigo),
      FCorSuperior(QColor::fromRgba(*CorStatusProcesso(FStatusProcesso))),
      FCorSensor(QColor::fromRgba(*CorStatusSensor(FStatusSensor))),
      FCorMaquina(QColor::fromRgba(*CorStatusMaquina(FStatusMaquina)))
{
    // The colours above start from the default statuses, which are all inside their enumerations,
    // so the dereferences always find a value. The timer is only configured here; EmAlerta starts
    // it.
    FTimerAlerta.setInterval(kAlertIntervalMs);
    connect(&FTimerAlerta, &QTimer::timeout, this, &TZOQFMXInfoMaquina::SegundoDeAlerta);
}

void TZOQFMXInfoMaquina::Recolorir(QColor& area, std::optional<QRgb> colour)
{
    // No colour, or a colour equal to the current one, skips the repaint.
    if (!colour || QColor::fromRgba(*colour) == area)
        return;
    area = QColor::fromRgba(*colour);
    update();
}

void TZOQFMXInfoMaquina::SetStatusMaquina(EStatusMaquina value)
{
    // The status is stored even when it has no colour, so the getter can differ from what is
    // painted.
    FStatusMaquina = value;
    Recolorir(FCorMaquina, CorStatusMaquina(value));
}

void TZOQFMXInfoMaquina::SetStatusSensor(EStatusSensor value)
{
    FStatusSensor = value;
    Recolorir(FCorSensor, CorStatusSensor(value));
}

void TZOQFMXInfoMaquina::SetStatusProcesso(EStatusProcesso value)
{
    FStatusProcesso = value;
    Recolorir(FCorSuperior, CorStatusProcesso(value));
}

void TZOQFMXInfoMaquina::EmAlerta(int pIntervalo)
{
    // Only a new blink starts the timer; a blink already running keeps its own timer. The repaint
    // still runs so the reset count takes effect.
    if (FAnel.Iniciar(pIntervalo))
        FTimerAlerta.start();
    update();
}

void TZOQFMXInfoMaquina::SegundoDeAlerta()
{
    // The last tick stops the timer, and the repaint that follows erases the ring.
    if (!FAnel.Segundo())
        FTimerAlerta.stop();
    update();
}

QRectF TZOQFMXInfoMaquina::boundingRect() const
{
    const qreal halfHour = kEspessuraAnel / 2;
    // Covers the ring rectangle plus half the thickest pen, so every thickness the ring takes
    // stays inside the item's area.
    return LayoutTile().Anel.adjusted(-halfHour, -halfHour, halfHour, halfHour);
}

void TZOQFMXInfoMaquina::paint(QPainter* painter, const QStyleOptionGraphicsItem*, QWidget*)
{
    const TTileLayout& l = LayoutTile();
    painter->fillRect(l.Superior, FCorSuperior);
    painter->fillRect(l.Sensor, FCorSensor);
    painter->fillRect(l.Maquina, FCorMaquina);
    if (FAnel.Visivel()) {
        painter->setRenderHint(QPainter::Antialiasing);
        painter->setBrush(Qt::NoBrush);
        painter->setPen(QPen(QColor::fromRgba(0xFFFF0000), FAnel.Espessura()));
        const qreal halfHour = FAnel.Espessura() / 2;
        // The ellipse is inset by half the pen so its stroke stays within the ring rectangle.
        painter->drawEllipse(l.Anel.adjusted(halfHour, halfHour, -halfHour, -halfHour));
    }
}

// --- TZOQFMXPlantaBaixa ----------------------------------------------------------------------

TZOQFMXPlantaBaixa::TZOQFMXPlantaBaixa(QWidget* parent) : QGraphicsView(parent)
{
    setScene(&FCena);
    prepareStaticView(*this);
    // A tile change repaints only its own area, plan included: no view-sized background cache
    // (7 MB a view at 1920 x 1080) is kept for it.
    setViewportUpdateMode(QGraphicsView::MinimalViewportUpdate);
    // Tiles are located without a spatial index.
    FCena.setItemIndexMethod(QGraphicsScene::NoIndex);
}

TZOQFMXPlantaBaixa::~TZOQFMXPlantaBaixa()
{
    // Tiles (and their blink timers) go with the scene before the view.
    LimparMaquinas();
    // The scene is a member, so the view is detached from it before the members are destroyed.
    setScene(nullptr);
}

void TZOQFMXPlantaBaixa::CarregarPlanta(const TSetorInfo* pSetor)
{
    // A null sector clears the picture, the declared size and the sector code.
    FImagem = pSetor ? pSetor->Planta : QImage();
    FTamanhoDeclarado = pSetor ? QSizeF(pSetor->Width, pSetor->Height) : QSizeF();
    FCodigoSetor = pSetor ? pSetor->CODIGO : 0;
    Recalcular();
}

QSizeF TZOQFMXPlantaBaixa::TamanhoPlanta() const
{
    if (!FImagem.isNull())
        return FImagem.size();
    // A plan without a picture takes the size the server declared for it.
    if (FTamanhoDeclarado.width() > 0 && FTamanhoDeclarado.height() > 0)
        return FTamanhoDeclarado;
    return {};
}

void TZOQFMXPlantaBaixa::Recalcular()
{
    const QSizeF planta = TamanhoPlanta();
    FZoom = CalcularZoomPlanta(planta, viewport()->size());
    // Centring is done through centerOn rather than the zoom's area offset; the zoom is kept for
    // Zoom() and the tiles share the plan's scale through the transform.
    if (planta.isEmpty()) {
        // Nothing to keep in proportion: the tiles stand at their own scale from the top-left.
        FCena.setSceneRect(QRectF(QPointF(0, 0), QSizeF(viewport()->size())));
        setTransform(QTransform());
    } else {
        FCena.setSceneRect(QRectF(QPointF(0, 0), planta));
        setTransform(QTransform::fromScale(FZoom.Fator, FZoom.Fator));
    }
    centerOn(FCena.sceneRect().center());
    viewport()->update();
}

void TZOQFMXPlantaBaixa::DesenharMaquina(const TSetorMaquina& pMaquina)
{
    // The tile gets no parent; the scene owns it once added, and FMaquinas keeps the pointer for
    // lookup. The view's alert interval replaces the one set in the constructor.
    auto* tile = new TZOQFMXInfoMaquina(pMaquina.Codigo);
    tile->TimerAlerta().setInterval(FIntervaloAlertaMs);
    tile->setPos(pMaquina.X, pMaquina.Y);
    FCena.addItem(tile);
    FMaquinas.push_back(tile);
    const QSizeF planta = TamanhoPlanta();
    // A position outside the plan is only logged; the tile is still placed there. The check is
    // skipped while the plan has no size.
    if (!planta.isEmpty() && !QRectF(QPointF(0, 0), planta).contains(QPointF(pMaquina.X, pMaquina.Y))) {
        TRegisterLog::i().Log(QStringLiteral("Máquina %1 fora da planta do setor %2 (%3, %4)")
                                  .arg(pMaquina.Codigo)
                                  .arg(FCodigoSetor)
                                  .arg(pMaquina.X)
                                  .arg(pMaquina.Y));
    }
}

void TZOQFMXPlantaBaixa::LimparMaquinas()
{
    // Deleting a graphics item also removes it from its scene.
    for (TZOQFMXInfoMaquina* tile : FMaquinas)
        delete tile;
    FMaquinas.clear();
}

TZOQFMXInfoMaquina* TZOQFMXPlantaBaixa::Maquina(std::int32_t pCodMaquina) const
{
    for (TZOQFMXInfoMaquina* tile : FMaquinas) {
        // Linear search; with duplicate codes only the first tile is found.
        if (tile->Codigo() == pCodMaquina)
            return tile;
    }
    return nullptr;
}

void TZOQFMXPlantaBaixa::StatusSensor(std::int32_t pCodMaquina, EStatusSensor pStatus)
{
    if (TZOQFMXInfoMaquina* tile = Maquina(pCodMaquina))
        tile->SetStatusSensor(pStatus);
}

void TZOQFMXPlantaBaixa::StatusProcesso(std::int32_t pCodMaquina, EStatusProcesso pStatus)
{
    if (TZOQFMXInfoMaquina* tile = Maquina(pCodMaquina))
        tile->SetStatusProcesso(pStatus);
}

void TZOQFMXPlantaBaixa::StatusMaquina(std::int32_t pCodMaquina, EStatusMaquina pStatus)
{
    if (TZOQFMXInfoMaquina* tile = Maquina(pCodMaquina))
        tile->SetStatusMaquina(pStatus);
}

void TZOQFMXPlantaBaixa::EmAlerta(std::int32_t pCodMaquina, int pSegundos)
{
    if (TZOQFMXInfoMaquina* tile = Maquina(pCodMaquina))
        tile->EmAlerta(pSegundos);
}

void TZOQFMXPlantaBaixa::resizeEvent(QResizeEvent* event)
{
    QGraphicsView::resizeEvent(event);
    Recalcular();
}

void TZOQFMXPlantaBaixa::paintEvent(QPaintEvent* event)
{
    QGraphicsView::paintEvent(event);
    // Emitted after every repaint, tiles included.
    Q_EMIT Pintado();
}

void TZOQFMXPlantaBaixa::drawBackground(QPainter* painter, const QRectF& rect)
{
    // The exposed area is filled first; the picture is drawn at its own pixel size at the scene
    // origin, and the view transform scales it.
    painter->fillRect(rect, QColor::fromRgba(kPlanBackgroundColour));
    if (!FImagem.isNull())
        painter->drawImage(QRectF(QPointF(0, 0), QSizeF(FImagem.size())), FImagem);
}

// --- TZOQFMXMapaFabrica ----------------------------------------------------------------------

TZOQFMXMapaFabrica::TZOQFMXMapaFabrica(QWidget* parent) : QWidget(parent), FTabControl(new QTabWidget(this))
{
    FTabControl->setObjectName(QStringLiteral("FTabControl"));
    FTabControl->setTabPosition(QTabWidget::North);
    FTabControl->setDocumentMode(true);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(FTabControl);
    FTimerPaginacao.setInterval(kSectorIntervalMs);
    // The rotation timer runs only once SetPaginacaoAutomatica(true) is called.
    connect(&FTimerPaginacao, &QTimer::timeout, this, &TZOQFMXMapaFabrica::ProximoSetor);
}

TZOQFMXMapaFabrica::~TZOQFMXMapaFabrica()
{
    FTimerPaginacao.stop();
    // Tabs, views and tiles first; the sectors they show go afterwards.
    delete FTabControl;
    FTabControl = nullptr;
}

void TZOQFMXMapaFabrica::SetPaginacaoAutomatica(bool value)
{
    FPaginacaoAutomatica = value;
    // The timer starts whatever the tab count; ProximoSetor ignores ticks with fewer than two
    // tabs.
    if (value)
        FTimerPaginacao.start();
    else
        FTimerPaginacao.stop();
}

int TZOQFMXMapaFabrica::QtdeAbas() const
{
    return FTabControl->count();
}

TZOQFMXPlantaBaixa* TZOQFMXMapaFabrica::Planta(int aba) const
{
    // Null for an index out of range or for a tab whose widget is not a plan view.
    return qobject_cast<TZOQFMXPlantaBaixa*>(FTabControl->widget(aba));
}

void TZOQFMXMapaFabrica::DesenharSetores()
{
    // Sectors come in code order. Two sectors with the same caption share one tab, and the later
    // one's plan and tiles replace the earlier one's.
    for (const auto& [code, sector] : FSetores) {
        int aba = -1;
        for (int i = 0; i < FTabControl->count(); ++i) {
            if (FTabControl->tabText(i) == sector->DESCRICAO) {
                aba = i;
                break;
            }
        }
        TZOQFMXPlantaBaixa* planta = aba >= 0 ? Planta(aba) : nullptr;
        if (!planta) {
            planta = new TZOQFMXPlantaBaixa;
            planta->SetIntervaloAlertaMs(FIntervaloAlertaMs);
            // A tab whose widget is not a plan view gets a new view at the same index, keeping the
            // tab order.
            if (aba >= 0) {
                FTabControl->removeTab(aba);
                FTabControl->insertTab(aba, planta, sector->DESCRICAO);
            } else {
                FTabControl->addTab(planta, sector->DESCRICAO);
            }
        }
        planta->CarregarPlanta(sector.get());
        // Old tiles are cleared and drawn anew, so earlier statuses and blinking rings are lost.
        planta->LimparMaquinas();
        for (const auto& [machineCode, maquina] : sector->Maquinas)
            planta->DesenharMaquina(*maquina);
    }
}

template <class F> void TZOQFMXMapaFabrica::ParaCadaPlanta(F&& f) const
{
    for (int i = 0; i < FTabControl->count(); ++i) {
        if (TZOQFMXPlantaBaixa* planta = Planta(i))
            f(*planta);
    }
}

void TZOQFMXMapaFabrica::StatusSensor(std::int32_t pCodMaquina, EStatusSensor pStatus)
{
    ParaCadaPlanta([&](TZOQFMXPlantaBaixa& p) { p.StatusSensor(pCodMaquina, pStatus); });
}

void TZOQFMXMapaFabrica::StatusProcesso(std::int32_t pCodMaquina, EStatusProcesso pStatus)
{
    ParaCadaPlanta([&](TZOQFMXPlantaBaixa& p) { p.StatusProcesso(pCodMaquina, pStatus); });
}

void TZOQFMXMapaFabrica::StatusMaquina(std::int32_t pCodMaquina, EStatusMaquina pStatus)
{
    ParaCadaPlanta([&](TZOQFMXPlantaBaixa& p) { p.StatusMaquina(pCodMaquina, pStatus); });
}

void TZOQFMXMapaFabrica::EmAlerta(std::int32_t pCodMaquina, int pSegundos)
{
    ParaCadaPlanta([&](TZOQFMXPlantaBaixa& p) { p.EmAlerta(pCodMaquina, pSegundos); });
}

void TZOQFMXMapaFabrica::ProximoSetor()
{
    const int abas = FTabControl->count();
    if (abas >= 2)
        FTabControl->setCurrentIndex((FTabControl->currentIndex() + 1) % abas);
}

} // namespace panora
