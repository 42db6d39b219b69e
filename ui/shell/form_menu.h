#pragma once
// The home screen: a grid of large tiles, one per screen, for a touch display.
#include "app/screen_interfaces.h"
#include "ui/shell/form_base.h"
#include "ui/shell/shell_layout.h"
#include "ui/shell/widgets.h"

#include <vector>

class QLabel;

namespace panora {

// A menu tile: grey rounded rectangle with an icon and a caption strip, drawn in its logical
// 170 x 160 units times the menu's scale. Neither the icon nor the strip takes clicks, so a
// release anywhere on the tile reaches the tile (released()). Its parts are named after the tile:
// "<name>_icone" and "<name>_legenda".
class MenuTile : public RoundedRect {
    Q_OBJECT
public:
    MenuTile(const QString& name, const QString& caption, const QString& icon, QWidget* parent = nullptr);

    QString caption() const;
    // Places the tile and its parts for the given scale.
    void place(const FitScale& scale, const MenuCell& cell);

private:
    SvgImage* m_icon;
    RoundedRect* m_strip;
    QLabel* m_caption;
};

class TFormMenu : public TFormBase {
    Q_OBJECT
public:
    struct Item {
        const char* name;
        const char* caption;
        const char* icon;
        int row;
        int column;
    };
    static const std::vector<Item>& Items();

    // `pMainWindow` receives the tiles' navigation calls; it may be null (tiles then do nothing).
    explicit TFormMenu(IMainWindow* pMainWindow = nullptr);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void Trigger(const QString& name);
    void PlaceTiles();

    IMainWindow* FMainWindow;
    QWidget* FlayScale;
    std::vector<MenuTile*> FTiles;
};

} // namespace panora
