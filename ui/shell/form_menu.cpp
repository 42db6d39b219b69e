/*
 * The menu screen. TFormMenu docks a scaling widget as Client in its content panel and creates one
 * MenuTile per entry of the static Items table on it. Each tile's release becomes a navigation
 * call on the main window, chosen by the tile's name. Whenever the scaling widget is resized, the
 * event filter places every tile again from one fit scale, and each tile positions its icon and
 * caption strip inside itself.
 */
#include "ui/shell/form_menu.h"

#include "ui/shell/style.h"

#include <QEvent>
#include <QLabel>

namespace panora {

MenuTile::MenuTile(const QString& name, const QString& caption, const QString& icon, QWidget* parent)
    : RoundedRect(parent)
    , m_icon(new SvgImage(icon, this))
    , m_strip(new RoundedRect(this))
    , m_caption(new QLabel(caption, m_strip))
{
    setObjectName(name);
    setFill(argb(kGreyColor));
    setStroke(argb(0xFF696969)); // dim grey
    setStrokeThickness(1);
    setRadius(3);
    m_icon->setObjectName(name + QStringLiteral("_icone"));
    // The icon, strip and caption all pass mouse events through, so a release anywhere on the tile
    // reaches the tile itself.
    m_icon->setTakesClicks(false);
    m_strip->setObjectName(name + QStringLiteral("_legenda"));
    m_strip->setFill(argb(kHeaderColor));
    m_strip->setAttribute(Qt::WA_TransparentForMouseEvents);
    m_caption->setAlignment(Qt::AlignCenter);
    m_caption->setStyleSheet(QStringLiteral("color: white;"));
    m_caption->setAttribute(Qt::WA_TransparentForMouseEvents);
}

QString MenuTile::caption() const
{
    return m_caption->text();
}

void MenuTile::place(const FitScale& scale, const MenuCell& cell)
{
    setGeometry(toPixels(scale.map(cell.tile)));
    // Parts are positioned in tile coordinates, so this inner scale keeps the factor but drops the
    // offset that was already applied to the tile.
    const FitScale inside{scale.factor, QPointF(0, 0)};
    m_icon->setGeometry(toPixels(inside.map(cell.icon)));
    m_strip->setGeometry(toPixels(inside.map(cell.caption)));
    m_caption->setGeometry(m_strip->rect());
    // The caption size follows the scale but never drops below 1 pixel; for example, factor 0.5
    // gives 7.
    m_caption->setFont(robotoFont(std::max<qreal>(1, 14 * scale.factor)));
}

const std::vector<TFormMenu::Item>& TFormMenu::Items()
{
    // PlaceTiles pairs this table with FTiles by index, so both keep the same order; row and
    // column pick each tile's grid cell.
    static const std::vector<Item> items = {
        {"recOEE", "OEE", ":/panora/oee.svg", 0, 0},
        {"recPROG_FABRICA", "PROG. FÁBRICA", ":/panora/prog_fabrica.svg", 0, 1},
        {"recPLANTA_FABRICA", "PLANTA DE FÁBRICA", ":/panora/planta_fabrica.svg", 0, 2},
        {"recFATOS_RELEVANTES", "FATOS RELEVANTES", ":/panora/fatos_relevantes.svg", 0, 3},
        {"recDashBoard", "CNC MONITOR", ":/panora/cnc_monitor.svg", 0, 4},
        {"recSETUP", "CONFIGURAÇÃO", ":/panora/configuracao.svg", 1, 0},
    };
    return items;
}

TFormMenu::TFormMenu(IMainWindow* pMainWindow)
    : FMainWindow(pMainWindow)
    , FlayScale(new QWidget)
{
    initResources();
    setWindowTitle(QStringLiteral("Menu"));
    resize(960, 560);
    FlayScale->setObjectName(QStringLiteral("layScale"));
    layGeral()->addChild(FlayScale, {DockAlign::Client});
    // Resizes of layScale, a plain QWidget, reach this form only through this filter, which then
    // places the tiles again.
    FlayScale->installEventFilter(this);
    for (const Item& item : Items()) {
        const QString name = QString::fromUtf8(item.name);
        auto* tile = new MenuTile(name, QString::fromUtf8(item.caption), QString::fromUtf8(item.icon), FlayScale);
        connect(tile, &RoundedRect::released, this, [this, name] { Trigger(name); });
        FTiles.push_back(tile);
    }
    PlaceTiles();
}

void TFormMenu::Trigger(const QString& name)
{
    if (!FMainWindow)
        return;
    if (name == u"recOEE")
        FMainWindow->IrParaGeral();
    else if (name == u"recPROG_FABRICA")
        FMainWindow->IrParaProgramacaoFabrica();
    else if (name == u"recPLANTA_FABRICA")
        FMainWindow->IrParaPlantaFabrica();
    else if (name == u"recFATOS_RELEVANTES")
        FMainWindow->IrParaFatosRelevantes();
    else if (name == u"recSETUP")
        FMainWindow->IrParaSetup();
    // recDashBoard: there is no dashboard screen.
}

bool TFormMenu::eventFilter(QObject* watched, QEvent* event)
{
    if (event->type() == QEvent::Resize && watched == FlayScale)
        PlaceTiles();
    return TFormBase::eventFilter(watched, event);
}

void TFormMenu::PlaceTiles()
{
    // One scale serves all tiles and is recomputed from layScale's current size on each call.
    const FitScale scale = fitScale(kMenuSize, FlayScale->size());
    for (std::size_t i = 0; i < FTiles.size(); ++i) {
        const Item& item = Items()[i];
        FTiles[i]->place(scale, menuCellLayout(item.row, item.column));
    }
}

} // namespace panora
