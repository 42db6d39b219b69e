#include "ui/shell/form_menu.h"

#include "ui/shell/estilo.h"

#include <QEvent>

namespace panora {

TMenuTile::TMenuTile(const QString& nome, const QString& legenda, const QString& icone, QWidget* parent)
    : TRetangulo(parent)
    , FIcone(new TImagemSvg(icone, this))
    , FFaixa(new TRetangulo(this))
    , FLegenda(new QLabel(legenda, FFaixa))
{
    setObjectName(nome);
    SetFill(Argb(kCorCinza));
    SetStroke(Argb(0xFF696969)); // dim grey
    SetStrokeThickness(1);
    SetRaio(3);
    FIcone->setObjectName(nome + QStringLiteral("_icone"));
    FIcone->SetRecebeCliques(false);
    FFaixa->setObjectName(nome + QStringLiteral("_legenda"));
    FFaixa->SetFill(Argb(kCorCabecalho));
    FFaixa->setAttribute(Qt::WA_TransparentForMouseEvents);
    FLegenda->setAlignment(Qt::AlignCenter);
    FLegenda->setStyleSheet(QStringLiteral("color: white;"));
    FLegenda->setAttribute(Qt::WA_TransparentForMouseEvents);
}

void TMenuTile::Posicionar(const TEscala& escala, const TMenuCelula& celula)
{
    setGeometry(ToPixels(escala.Mapear(celula.Tile)));
    const TEscala interna{escala.Fator, QPointF(0, 0)};
    FIcone->setGeometry(ToPixels(interna.Mapear(celula.Icone)));
    FFaixa->setGeometry(ToPixels(interna.Mapear(celula.Legenda)));
    FLegenda->setGeometry(FFaixa->rect());
    FLegenda->setFont(FonteRoboto(std::max<qreal>(1, 14 * escala.Fator)));
}

const std::vector<TFormMenu::TItem>& TFormMenu::Itens()
{
    static const std::vector<TItem> itens = {
        {"recOEE", "OEE", ":/panora/oee.svg", 0, 0},
        {"recPROG_FABRICA", "PROG. FÁBRICA", ":/panora/prog_fabrica.svg", 0, 1},
        {"recPLANTA_FABRICA", "PLANTA DE FÁBRICA", ":/panora/planta_fabrica.svg", 0, 2},
        {"recFATOS_RELEVANTES", "FATOS RELEVANTES", ":/panora/fatos_relevantes.svg", 0, 3},
        {"recDashBoard", "CNC MONITOR", ":/panora/cnc_monitor.svg", 0, 4},
        {"recSETUP", "CONFIGURAÇÃO", ":/panora/configuracao.svg", 1, 0},
    };
    return itens;
}

TFormMenu::TFormMenu(IMainWindow* principal)
    : FPrincipal(principal)
    , FlayEscala(new QWidget)
{
    InicializarRecursos();
    setWindowTitle(QStringLiteral("Menu"));
    resize(960, 560);
    FlayEscala->setObjectName(QStringLiteral("layEscala"));
    layGeral()->AddChild(FlayEscala, {EDockAlign::Client});
    FlayEscala->installEventFilter(this);
    for (const TItem& item : Itens()) {
        const QString nome = QString::fromUtf8(item.Nome);
        auto* tile = new TMenuTile(nome, QString::fromUtf8(item.Legenda), QString::fromUtf8(item.Icone), FlayEscala);
        connect(tile, &TRetangulo::Liberado, this, [this, nome] { Acionar(nome); });
        FTiles.push_back(tile);
    }
    Reposicionar();
}

TMenuTile* TFormMenu::Tile(const QString& nome) const
{
    for (TMenuTile* tile : FTiles) {
        if (tile->objectName() == nome)
            return tile;
    }
    return nullptr;
}

void TFormMenu::Acionar(const QString& nome)
{
    if (!FPrincipal)
        return;
    if (nome == u"recOEE")
        FPrincipal->IrParaGeral();
    else if (nome == u"recPROG_FABRICA")
        FPrincipal->IrParaProgramacaoFabrica();
    else if (nome == u"recPLANTA_FABRICA")
        FPrincipal->IrParaPlantaFabrica();
    else if (nome == u"recFATOS_RELEVANTES")
        FPrincipal->IrParaFatosRelevantes();
    else if (nome == u"recSETUP")
        FPrincipal->IrParaSetup();
    // recDashBoard: there is no dashboard screen.
}

bool TFormMenu::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == FlayEscala && event->type() == QEvent::Resize)
        Reposicionar();
    return TFormBase::eventFilter(watched, event);
}

void TFormMenu::Reposicionar()
{
    FEscala = AjustarEscala(kTamanhoMenu, FlayEscala->size());
    for (std::size_t i = 0; i < FTiles.size(); ++i) {
        const TItem& item = Itens()[i];
        FTiles[i]->Posicionar(FEscala, LayoutMenuCelula(item.Linha, item.Coluna));
    }
}

} // namespace panora
