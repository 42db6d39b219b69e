/*
 * Tests the menu and the styled button on their own. A RecordingMainWindow stands in for the main
 * window: the menu is built on it, and it records every navigation call the menu makes, so each
 * tile can be checked by clicking its icon and its caption. The button tests check the colour
 * scheme for each type and selection state, the caption's padding and font, and how the title and
 * the shortcut combine into the caption whichever is set first.
 */
#include "shell_fixture.h"
#include "ui/shell/form_menu.h"
#include "ui/shell/zoq_fmx_button.h"

#include <QLabel>

#include <gtest/gtest.h>

using namespace panora;
using namespace panora::test;

namespace {

// Records the navigation calls the menu makes.
class RecordingMainWindow : public IMainWindow {
public:
    // Each action appends its own name; the queries return a fixed menu state with no screens.
    void MostrarMensagem(const QString&) override { calls << QStringLiteral("MostrarMensagem"); }
    void IrParaPrincipal() override { calls << QStringLiteral("IrParaPrincipal"); }
    void IrParaGeral() override { calls << QStringLiteral("IrParaGeral"); }
    void IrParaProgramacaoFabrica() override { calls << QStringLiteral("IrParaProgramacaoFabrica"); }
    void IrParaFatosRelevantes() override { calls << QStringLiteral("IrParaFatosRelevantes"); }
    void IrParaPlantaFabrica() override { calls << QStringLiteral("IrParaPlantaFabrica"); }
    void IrParaSetup() override { calls << QStringLiteral("IrParaSetup"); }
    void AtualizarPaginacao(int, int) override { calls << QStringLiteral("AtualizarPaginacao"); }
    ETelaAtual TelaAtual() const override { return ETelaAtual::Menu; }
    bool ProgramacaoFoiAberta() const override { return false; }
    IProgrammingScreen* ProgrammingScreen() override { return nullptr; }
    IOverviewScreen* OverviewScreen() override { return nullptr; }
    IFloorPlanScreen* FloorPlanScreen() override { return nullptr; }
    IFactsScreen* FactsScreen() override { return nullptr; }

    QStringList calls;
};

} // namespace

TEST(Menu, ReleaseOnIconOrCaptionTriggersTheTileAction)
{
    const struct {
        const char* tile;
        const char* caption;
        const char* action; // nullptr: the tile does nothing
    } cases[] = {
        {"recOEE", "OEE", "IrParaGeral"},
        {"recPROG_FABRICA", "PROG. FÁBRICA", "IrParaProgramacaoFabrica"},
        {"recPLANTA_FABRICA", "PLANTA DE FÁBRICA", "IrParaPlantaFabrica"},
        {"recFATOS_RELEVANTES", "FATOS RELEVANTES", "IrParaFatosRelevantes"},
        {"recDashBoard", "CNC MONITOR", nullptr},
        {"recSETUP", "CONFIGURAÇÃO", "IrParaSetup"},
    };
    RecordingMainWindow mainWindow;
    TFormMenu menu(&mainWindow);
    menu.resize(1280, 663); // wider than the design: scaled by height, centred
    menu.show();
    EXPECT_EQ(menu.windowTitle(), u"Menu");

    for (const auto& c : cases) {
        SCOPED_TRACE(c.tile);
        auto* tile = find<MenuTile>(&menu, c.tile);
        EXPECT_EQ(tile->caption(), QString::fromUtf8(c.caption));
        const QStringList expected = c.action ? QStringList{c.action} : QStringList{};
        // A tile's icon and caption are children named after the tile with "_icone" and
        // "_legenda", and releasing on either one triggers the tile.
        for (const char* part : {"_icone", "_legenda"}) {
            const std::string name = std::string(c.tile) + part;
            // The list is cleared before each click, so the comparison sees only that click's
            // calls.
            mainWindow.calls.clear();
            clickAt(&menu, find(tile, name.c_str()));
            EXPECT_EQ(mainWindow.calls, expected) << part;
        }
    }
    // Tiles keep the design proportions, scaled by the height available to the grid.
    const double factor = find(&menu, "layScale")->height() / kMenuSize.height();
    const QRect oee = find(&menu, "recOEE")->geometry();
    // One pixel of tolerance allows for rounding to whole pixels.
    EXPECT_NEAR(oee.width(), 170 * factor, 1);
    EXPECT_NEAR(oee.height(), 160 * factor, 1);
}

TEST(StyledButton, SchemesTable)
{
    const struct {
        ETipoBotao tipo;
        bool selecionado;
        quint32 fill, stroke, text;
    } cases[] = {
        {ETipoBotao::Confirmacao, false, 0xFF5E9F76, 0xFFBAE0BD, 0xFFFFFFFF},
        {ETipoBotao::Confirmacao, true, 0xFF5E9F76, 0xFFBAE0BD, 0xFFFFFFFF},
        {ETipoBotao::Cancelamento, false, 0xFFC74343, 0xFFF78F8F, 0xFFFFFFFF},
        {ETipoBotao::Acao, false, 0xFF0000FF, 0xFF87CEEB, 0xFFFFFFFF},
        {ETipoBotao::AcaoClara, false, 0xFF3495F2, 0xFF075097, 0xFFFFFFFF},
        {ETipoBotao::Atencao, true, 0xFFFFC49C, 0xFFB08159, 0xFFFFFFFF},
        {ETipoBotao::FundoClaro, false, 0xFFFFFFFF, 0xFF98CCFD, 0xFF98CCFD},
        {ETipoBotao::Black, false, 0xFF696969, 0xFFF5F5F5, 0xFFF5F5F5},
        {ETipoBotao::Black, true, 0xFF969696, 0xFFF5F5F5, 0xFFF5F5F5},
    };
    TZOQFMXButton button;
    button.resize(110, 66);
    auto* caption = find<QLabel>(&button, "FTexto");
    // A new button starts out as Confirmacao.
    EXPECT_EQ(button.Tipo(), ETipoBotao::Confirmacao);
    button.SetTitulo(QStringLiteral("OK"));
    for (const auto& c : cases) {
        SCOPED_TRACE(static_cast<int>(c.tipo));
        // Setting either property re-applies the scheme, whatever the order.
        button.SetSelecionado(c.selecionado);
        button.SetTipo(c.tipo);
        EXPECT_EQ(button.Fill(), QColor::fromRgba(c.fill));
        EXPECT_EQ(button.Stroke(), QColor::fromRgba(c.stroke));
        EXPECT_EQ(button.TextColor(), QColor::fromRgba(c.text));
        // In this table only Black has a different fill when selected, so flipping the selection
        // changes the fill for Black alone.
        button.SetSelecionado(!c.selecionado);
        const bool changes = c.tipo == ETipoBotao::Black;
        EXPECT_EQ(button.Fill() != QColor::fromRgba(c.fill), changes);
        EXPECT_EQ(caption->text(), u"OK");
    }
    // Caption inside padding 5, Roboto bold 13.
    button.show();
    // 110 x 66, minus a padding of 5 on every side, gives a 100 x 56 caption at (5, 5).
    EXPECT_EQ(caption->geometry(), QRect(5, 5, 100, 56));
    EXPECT_EQ(caption->font().family(), u"Roboto");
    EXPECT_TRUE(caption->font().bold());
    EXPECT_EQ(caption->font().pixelSize(), 13);
}

TEST(StyledButton, CaptionWithShortcut)
{
    const struct {
        const char* titulo;
        const char* atalho;
        const char* text;
    } cases[] = {
        {"OK", "F2", "OK (F2)"},
        {"OK", "   ", "OK"},
        {"  OK  ", "", "OK"},
        {"SAIR", " Esc ", "SAIR ( Esc )"},
    };
    // The title is trimmed in the caption, and a blank shortcut is left out; a shortcut that is
    // not blank goes in parentheses untrimmed, as " Esc " shows.
    for (const auto& c : cases) {
        // Either order of setting gives the same caption.
        TZOQFMXButton titleFirst;
        titleFirst.SetTitulo(QString::fromLatin1(c.titulo));
        titleFirst.SetAtalho(QString::fromLatin1(c.atalho));
        TZOQFMXButton shortcutFirst;
        shortcutFirst.SetAtalho(QString::fromLatin1(c.atalho));
        shortcutFirst.SetTitulo(QString::fromLatin1(c.titulo));
        EXPECT_EQ(find<QLabel>(&titleFirst, "FTexto")->text(), QString::fromLatin1(c.text)) << c.titulo << "|" << c.atalho;
        EXPECT_EQ(find<QLabel>(&shortcutFirst, "FTexto")->text(), QString::fromLatin1(c.text))
            << c.titulo << "|" << c.atalho;
        // Titulo returns the title as it was set, spaces included, even though the caption trims
        // it.
        EXPECT_EQ(titleFirst.Titulo(), QString::fromLatin1(c.titulo));
    }
}
