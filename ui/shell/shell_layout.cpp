#include "ui/shell/shell_layout.h"

#include <algorithm>

namespace panora {
namespace {

TDockNode node(const QString& name, EDockAlign align, QSizeF size = {}, QMarginsF margins = {},
               QMarginsF padding = {}, std::vector<TDockNode> children = {})
{
    TDockNode n;
    n.Name = name;
    n.Dock.Align = align;
    n.Dock.Size = size;
    n.Dock.Margins = margins;
    n.Padding = padding;
    n.Children = std::move(children);
    return n;
}

// Header icon button: 50 x 51 with its icon filling it inside the icon margins.
TDockNode headerButton(const QString& name, const QString& icon, qreal rightMargin, qreal iconMargin)
{
    return node(name, EDockAlign::Right, {50, 51}, {0, 0, rightMargin, 0}, {},
                {node(icon, EDockAlign::Client, {}, {iconMargin, iconMargin, iconMargin, iconMargin})});
}

TDockNode cabecalho(bool paginacaoVisivel)
{
    TDockNode paginacao =
        node(QStringLiteral("layPaginacao"), EDockAlign::Left, {163, 0}, {50, 0, 0, 0}, {3, 3, 3, 3},
             {node(QStringLiteral("btnPagPrior"), EDockAlign::Left, {50, 45}),
              node(QStringLiteral("lblQtdePaginas"), EDockAlign::Client),
              node(QStringLiteral("btnPagNext"), EDockAlign::Right, {50, 45})});
    paginacao.Dock.Visible = paginacaoVisivel;

    // Right-docked children stack leftwards in creation order: the close button is created
    // first so that the group reads clock, home, full-screen, close from left to right.
    TDockNode rodape = node(
        QStringLiteral("LayoutRodape"), EDockAlign::Right, {265, 0}, {}, {},
        {headerButton(QStringLiteral("rtgFechar"), QStringLiteral("imgFechar"), 0, 3),
         headerButton(QStringLiteral("rtgTelaCheia"), QStringLiteral("imgTelaCheia"), 5, 3),
         headerButton(QStringLiteral("rtgInicio"), QStringLiteral("imgInicio"), 5, 5),
         node(QStringLiteral("rtgRelogio"), EDockAlign::Client, {}, {0, 2, 5, 2}, {},
              {node(QStringLiteral("txtRelogio"), EDockAlign::Client)})});

    return node(QStringLiteral("Cabecalho"), EDockAlign::Top, {0, kAlturaCabecalho}, {}, {5, 5, 5, 5},
                {node(QStringLiteral("imgLogo"), EDockAlign::Left, {148, 41}, {0, 5, 5, 5}), std::move(paginacao),
                 node(QStringLiteral("TitleLabel1"), EDockAlign::Client, {}, {0, 0, 10, 0}), std::move(rodape)});
}

} // namespace

TDockResult LayoutPrincipal(const QSizeF& clientSize, bool paginacaoVisivel)
{
    TDockNode root = node(QStringLiteral("FormPrincipal"), EDockAlign::None, clientSize, {}, {},
                          {cabecalho(paginacaoVisivel), node(QStringLiteral("tbcPrincipal"), EDockAlign::Client)});
    return Arrange(root, clientSize);
}

QRectF TEscala::Mapear(const QRectF& logical) const
{
    return QRectF(Origem + logical.topLeft() * Fator, logical.size() * Fator);
}

TEscala AjustarEscala(const QSizeF& logical, const QSizeF& area)
{
    TEscala escala;
    if (logical.width() <= 0 || logical.height() <= 0)
        return escala;
    escala.Fator = std::max<qreal>(0, std::min(area.width() / logical.width(), area.height() / logical.height()));
    escala.Origem = QPointF((area.width() - logical.width() * escala.Fator) / 2,
                            (area.height() - logical.height() * escala.Fator) / 2);
    return escala;
}

TMenuCelula LayoutMenuCelula(int linha, int coluna)
{
    // Scaled layout padding 10; the grid fills it with a top padding of 10.
    const QRectF grade(10, 10 + 10, kTamanhoMenu.width() - 20, kTamanhoMenu.height() - 20 - 10);
    const qreal largura = grade.width() / kColunasMenu;
    const qreal altura = grade.height() / kLinhasMenu;

    TMenuCelula c;
    c.Celula = QRectF(grade.left() + coluna * largura, grade.top() + linha * altura, largura, altura);
    const TDockNode tile = node(QStringLiteral("tile"), EDockAlign::Center, {170, 160}, {}, {},
                                {node(QStringLiteral("icone"), EDockAlign::Center, {96, 96}),
                                 node(QStringLiteral("legenda"), EDockAlign::Bottom, {0, 50})});
    const TDockResult celula =
        Arrange(node(QStringLiteral("celula"), EDockAlign::None, {}, {}, {}, {tile}), c.Celula.size());
    c.Tile = celula.Rect(QStringLiteral("tile")).translated(c.Celula.topLeft());
    c.Icone = celula.Local(QStringLiteral("icone"));
    c.Legenda = celula.Local(QStringLiteral("legenda"));
    return c;
}

} // namespace panora
