#pragma once
// The home screen: a grid of large tiles, one per screen, for a touch display.
#include "app/screen_interfaces.h"
#include "ui/shell/form_base.h"
#include "ui/shell/shell_layout.h"
#include "ui/shell/widgets.h"

#include <QLabel>
#include <functional>
#include <vector>

namespace panora {

// A menu tile: grey rounded rectangle with an icon and a caption strip, drawn in its logical
// 170 x 160 units times the menu's scale. Neither the icon nor the strip takes clicks, so a
// release anywhere on the tile reaches the tile (Liberado).
class TMenuTile : public TRetangulo {
    Q_OBJECT
public:
    TMenuTile(const QString& nome, const QString& legenda, const QString& icone, QWidget* parent = nullptr);

    QString Legenda() const { return FLegenda->text(); }
    // Places the tile and its parts for the given scale.
    void Posicionar(const TEscala& escala, const TMenuCelula& celula);

private:
    TImagemSvg* FIcone;
    TRetangulo* FFaixa;
    QLabel* FLegenda;
};

class TFormMenu : public TFormBase {
    Q_OBJECT
public:
    struct TItem {
        const char* Nome;
        const char* Legenda;
        const char* Icone;
        int Linha;
        int Coluna;
    };
    static const std::vector<TItem>& Itens();

    // `principal` receives the tiles' navigation calls; it may be null (tiles then do nothing).
    explicit TFormMenu(IMainWindow* principal = nullptr);

    TMenuTile* Tile(const QString& nome) const;
    // Scale of the 960 x 557.58 logical layout in the current size.
    TEscala Escala() const { return FEscala; }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void Acionar(const QString& nome);
    void Reposicionar();

    IMainWindow* FPrincipal;
    QWidget* FlayEscala;
    std::vector<TMenuTile*> FTiles;
    TEscala FEscala;
};

} // namespace panora
