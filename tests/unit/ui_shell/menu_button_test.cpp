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
    void MostrarMensagem(const QString&) override { chamadas << QStringLiteral("MostrarMensagem"); }
    void IrParaPrincipal() override { chamadas << QStringLiteral("IrParaPrincipal"); }
    void IrParaGeral() override { chamadas << QStringLiteral("IrParaGeral"); }
    void IrParaProgramacaoFabrica() override { chamadas << QStringLiteral("IrParaProgramacaoFabrica"); }
    void IrParaFatosRelevantes() override { chamadas << QStringLiteral("IrParaFatosRelevantes"); }
    void IrParaPlantaFabrica() override { chamadas << QStringLiteral("IrParaPlantaFabrica"); }
    void IrParaSetup() override { chamadas << QStringLiteral("IrParaSetup"); }
    void AtualizarPaginacao(int, int) override { chamadas << QStringLiteral("AtualizarPaginacao"); }
    ETelaAtual TelaAtual() const override { return ETelaAtual::Menu; }
    bool ProgramacaoFoiAberta() const override { return false; }
    IProgrammingScreen* ProgrammingScreen() override { return nullptr; }
    IOverviewScreen* OverviewScreen() override { return nullptr; }
    IFloorPlanScreen* FloorPlanScreen() override { return nullptr; }
    IFactsScreen* FactsScreen() override { return nullptr; }

    QStringList chamadas;
};

} // namespace

TEST(Menu, ReleaseOnIconOrCaptionTriggersTheTileAction)
{
    const struct {
        const char* tile;
        const char* legenda;
        const char* acao; // nullptr: the tile does nothing
    } casos[] = {
        {"recOEE", "OEE", "IrParaGeral"},
        {"recPROG_FABRICA", "PROG. FÁBRICA", "IrParaProgramacaoFabrica"},
        {"recPLANTA_FABRICA", "PLANTA DE FÁBRICA", "IrParaPlantaFabrica"},
        {"recFATOS_RELEVANTES", "FATOS RELEVANTES", "IrParaFatosRelevantes"},
        {"recDashBoard", "CNC MONITOR", nullptr},
        {"recSETUP", "CONFIGURAÇÃO", "IrParaSetup"},
    };
    RecordingMainWindow principal;
    TFormMenu menu(&principal);
    menu.resize(1280, 663); // wider than the design: scaled by height, centred
    menu.show();
    EXPECT_EQ(menu.windowTitle(), u"Menu");
    EXPECT_NEAR(menu.Escala().Fator, 663.0 / 557.58, 1e-9);

    for (const auto& c : casos) {
        SCOPED_TRACE(c.tile);
        TMenuTile* tile = menu.Tile(QString::fromLatin1(c.tile));
        ASSERT_NE(tile, nullptr);
        EXPECT_EQ(tile->Legenda(), QString::fromUtf8(c.legenda));
        const QStringList esperado = c.acao ? QStringList{c.acao} : QStringList{};
        for (const char* parte : {"_icone", "_legenda"}) {
            auto* alvo = tile->findChild<QWidget*>(QString::fromLatin1(c.tile) + QLatin1String(parte));
            ASSERT_NE(alvo, nullptr);
            principal.chamadas.clear();
            clickAt(&menu, alvo);
            EXPECT_EQ(principal.chamadas, esperado) << parte;
        }
    }
    // Tiles keep the design proportions at the new scale.
    const QRect oee = menu.Tile(QStringLiteral("recOEE"))->geometry();
    EXPECT_NEAR(oee.width(), 170 * menu.Escala().Fator, 1);
    EXPECT_NEAR(oee.height(), 160 * menu.Escala().Fator, 1);
}

TEST(StyledButton, SchemesTable)
{
    const struct {
        ETipoBotao tipo;
        bool selecionado;
        quint32 fill, stroke, texto;
    } casos[] = {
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
    TZOQFMXButton botao;
    botao.resize(110, 66);
    EXPECT_EQ(botao.Tipo(), ETipoBotao::Confirmacao);
    botao.SetTitulo(QStringLiteral("OK"));
    for (const auto& c : casos) {
        SCOPED_TRACE(static_cast<int>(c.tipo));
        // Setting either property re-applies the scheme, whatever the order.
        botao.SetSelecionado(c.selecionado);
        botao.SetTipo(c.tipo);
        EXPECT_EQ(botao.Fill(), QColor::fromRgba(c.fill));
        EXPECT_EQ(botao.Stroke(), QColor::fromRgba(c.stroke));
        EXPECT_EQ(botao.CorTexto(), QColor::fromRgba(c.texto));
        botao.SetSelecionado(!c.selecionado);
        const bool muda = c.tipo == ETipoBotao::Black;
        EXPECT_EQ(botao.Fill() != QColor::fromRgba(c.fill), muda);
        EXPECT_EQ(botao.Texto()->text(), u"OK");
    }
    // Caption inside padding 5, Roboto bold 13.
    botao.show();
    EXPECT_EQ(botao.Texto()->geometry(), QRect(5, 5, 100, 56));
    EXPECT_EQ(botao.Texto()->font().family(), u"Roboto");
    EXPECT_TRUE(botao.Texto()->font().bold());
    EXPECT_EQ(botao.Texto()->font().pixelSize(), 13);
}

TEST(StyledButton, CaptionWithShortcut)
{
    const struct {
        const char* titulo;
        const char* atalho;
        const char* texto;
    } casos[] = {
        {"OK", "F2", "OK (F2)"},
        {"OK", "   ", "OK"},
        {"  OK  ", "", "OK"},
        {"SAIR", " Esc ", "SAIR ( Esc )"},
    };
    for (const auto& c : casos) {
        // Either order of setting gives the same caption.
        TZOQFMXButton tituloPrimeiro;
        tituloPrimeiro.SetTitulo(QString::fromLatin1(c.titulo));
        tituloPrimeiro.SetAtalho(QString::fromLatin1(c.atalho));
        TZOQFMXButton atalhoPrimeiro;
        atalhoPrimeiro.SetAtalho(QString::fromLatin1(c.atalho));
        atalhoPrimeiro.SetTitulo(QString::fromLatin1(c.titulo));
        EXPECT_EQ(tituloPrimeiro.Texto()->text(), QString::fromLatin1(c.texto)) << c.titulo << "|" << c.atalho;
        EXPECT_EQ(atalhoPrimeiro.Texto()->text(), QString::fromLatin1(c.texto)) << c.titulo << "|" << c.atalho;
        EXPECT_EQ(tituloPrimeiro.Titulo(), QString::fromLatin1(c.titulo));
    }
}
