#include "shell_fixture.h"
#include "ui/shell/form_setup.h"
#include "ui/shell/zoq_fmx_button.h"

#include <QLabel>
#include <QLineEdit>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QTabWidget>

#include <gtest/gtest.h>

using namespace panora;
using namespace panora::test;

namespace {

class SetupTest : public ShellTest {
protected:
    TFormSetup& abrirSetup()
    {
        TFormPrincipal& w = abrirJanela();
        w.show();
        controller.chamadas.clear(); // the first show connects
        w.IrParaSetup();
        auto* setup = w.tbcPrincipal()->GetFormInMemory<TFormSetup>();
        EXPECT_EQ(w.TelaAtual(), ETelaAtual::Setup);
        return *setup;
    }

    // Every row of the store, "SESSAO/CHAVE=VALOR", in key order.
    QStringList storeRows() const
    {
        QStringList rows;
        {
            QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), QStringLiteral("inspect"));
            db.setDatabaseName(dir.filePath(QString::fromLatin1(kLocalDatabaseFileName)));
            EXPECT_TRUE(db.open());
            QSqlQuery q(QStringLiteral("select SESSAO, CHAVE, VALOR from TINI order by SESSAO, CHAVE"), db);
            while (q.next())
                rows << q.value(0).toString() + u'/' + q.value(1).toString() + u'=' + q.value(2).toString();
        }
        QSqlDatabase::removeDatabase(QStringLiteral("inspect"));
        return rows;
    }
};

} // namespace

TEST_F(SetupTest, OpensOnTheIdentificationTabFilledFromTheConfiguration)
{
    controller.config.SetID(42);
    controller.config.SetNome(QStringLiteral("Prensa 3"));
    controller.config.SetDASHBOARD_CODIGO(QStringLiteral("D7"));
    controller.config.Mensageria().SetChave(QStringLiteral("123.456.789"));
    controller.config.Mensageria().SetIP(QStringLiteral("broker.local"));
    controller.config.Mensageria().SetPorta(1883);
    TFormSetup& setup = abrirSetup();

    EXPECT_EQ(setup.tbcSetup()->tabText(setup.tbcSetup()->currentIndex()), u"IDENTIFICAÇÃO");
    QStringList abas;
    for (int i = 0; i < setup.tbcSetup()->count(); ++i)
        abas << setup.tbcSetup()->tabText(i);
    EXPECT_EQ(abas, (QStringList{"CNC MONITOR", "MENSAGERIA", "IDENTIFICAÇÃO"}));
    EXPECT_EQ(setup.edtID()->text(), u"42");
    EXPECT_TRUE(setup.edtID()->isReadOnly());
    EXPECT_EQ(setup.edtNOME()->text(), u"Prensa 3");
    EXPECT_EQ(setup.edtDashBoardCodigo()->text(), u"D7");
    EXPECT_EQ(setup.edtEmpresaID()->text(), u"123.456.789");
    EXPECT_EQ(setup.edtServidorNome()->text(), u"broker.local");
    EXPECT_EQ(setup.edtServidorPorta()->text(), u"1883");
    EXPECT_EQ(logLines().last(), u"onde le o ID do aqr .zoq =42");

    // Button bar: 110 x 66 each, OK rightmost, 15 from the right edge of the content.
    const QWidget* conteudo = setup.layGeral();
    const QRect ok(setup.btnOK()->mapTo(conteudo, QPoint()), setup.btnOK()->size());
    const QRect cancelar(setup.btnCancelar()->mapTo(conteudo, QPoint()), setup.btnCancelar()->size());
    EXPECT_EQ(ok.size(), QSize(110, 66));
    EXPECT_EQ(cancelar.size(), QSize(110, 66));
    EXPECT_EQ(ok.right() + 1, conteudo->width() - 15);
    EXPECT_EQ(ok.bottom() + 1, conteudo->height() - 15 - 3);
    EXPECT_LT(cancelar.right(), ok.left());
    EXPECT_EQ(setup.btnOK()->Texto()->text(), u"OK");
    EXPECT_EQ(setup.btnOK()->Tipo(), ETipoBotao::Confirmacao);
    EXPECT_EQ(setup.btnCancelar()->Texto()->text(), u"CANCELAR");
    EXPECT_EQ(setup.btnCancelar()->Tipo(), ETipoBotao::Cancelamento);
}

TEST_F(SetupTest, ConfirmWritesEveryKeyLogsReconnectsAndReturnsToTheMenu)
{
    controller.config.SetID(7);
    controller.config.SetDASHBOARD_CODIGO(QStringLiteral("OLD"));
    TFormSetup& setup = abrirSetup();
    setup.edtNOME()->setText(QStringLiteral(" Torno  5 "));
    setup.edtDashBoardCodigo()->setText(QStringLiteral("NEW"));
    setup.edtEmpresaID()->setText(QStringLiteral("111.222.333"));
    setup.edtServidorNome()->setText(QStringLiteral("10.0.0.9"));
    setup.edtServidorPorta()->setText(QStringLiteral("abc"));
    const int antes = logLines().size();

    clickAt(janela.get(), setup.btnOK());

    const struct {
        const char* chave;
        const char* valor;
    } chaves[] = {
        {"ID_PANORA", "7"},           {"NOME", " Torno  5 "},       {"DASHBOARD_CODIGO", "NEW"},
        {"ID_EMPRESA", "111.222.333"}, {"SERVIDOR_NOME", "10.0.0.9"}, {"SERVIDOR_PORTA", "5040"},
        {"TELA_CHEIA", "NAO"},
    };
    for (const auto& c : chaves)
        EXPECT_EQ(stored(c.chave), QString::fromLatin1(c.valor)) << c.chave;
    EXPECT_EQ(logLines().mid(antes), (QStringList{
                                         "Onde salva o ID da tela no .zoq =7",
                                         "Nome = Torno  5 ",
                                         "DASHBOARD_CODIGO =OLD",
                                         "Chave =111.222.333",
                                         "IP =10.0.0.9",
                                         "Porta =5040",
                                         "Carregando form principal",
                                     }));
    EXPECT_EQ(controller.chamadas, (QStringList{"Desconectar", "Conectar"}));
    EXPECT_EQ(janela->TelaAtual(), ETelaAtual::Menu);

    // Confirming without changes still saves and reconnects; the fields come back refilled.
    const QStringList linhas = storeRows();
    controller.chamadas.clear();
    janela->IrParaSetup();
    EXPECT_EQ(setup.edtServidorPorta()->text(), u"5040");
    EXPECT_EQ(setup.edtNOME()->text(), u" Torno  5 ");
    setup.btnOKClick();
    EXPECT_EQ(storeRows(), linhas);
    EXPECT_EQ(controller.chamadas, (QStringList{"Desconectar", "Conectar"}));
}

TEST_F(SetupTest, CancelAndEscapeWriteNothing)
{
    const struct {
        const char* nome;
        std::function<void(TFormSetup&)> sair;
    } casos[] = {
        {"CANCELAR", [this](TFormSetup& s) { clickAt(janela.get(), s.btnCancelar()); }},
        // Escape typed into an edit travels up to the window, which hands it to the screen.
        {"Escape", [](TFormSetup& s) { QTest::keyClick(s.edtNOME(), Qt::Key_Escape); }},
    };
    for (const auto& caso : casos) {
        SCOPED_TRACE(caso.nome);
        const QStringList antes = storeRows();
        TFormSetup& setup = abrirSetup();
        setup.edtNOME()->setText(QStringLiteral("abandonado"));
        setup.edtServidorNome()->setText(QStringLiteral("outro.host"));
        caso.sair(setup);
        EXPECT_EQ(janela->TelaAtual(), ETelaAtual::Menu);
        EXPECT_EQ(storeRows(), antes);
        EXPECT_EQ(controller.config.Nome(), u"PANORA_0");
        EXPECT_TRUE(controller.chamadas.isEmpty());
        janela->IrParaSetup();
        EXPECT_EQ(setup.edtNOME()->text(), u"PANORA_0");
    }
}

TEST_F(SetupTest, AnIdThatIsNotAWholeNumberStopsBeforeAnythingChanges)
{
    TFormSetup& setup = abrirSetup();
    const QStringList antes = storeRows();
    setup.edtID()->setText(QStringLiteral("12a"));
    setup.edtNOME()->setText(QStringLiteral("novo"));
    clickAt(janela.get(), setup.btnOK());
    EXPECT_EQ(mensagens, QStringList{"'12a' não é um valor inteiro válido"});
    EXPECT_EQ(storeRows(), antes);
    EXPECT_EQ(controller.config.Nome(), u"PANORA_0");
    EXPECT_TRUE(controller.chamadas.isEmpty());
    EXPECT_EQ(janela->TelaAtual(), ETelaAtual::Setup);
}
