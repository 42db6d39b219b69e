/*
 * Exercises the setup screen reached from the main window: its fields are filled from the
 * controller's configuration, its button bar and broker row sit at fixed places, and OK writes
 * every key to the local store, logs each value and reconnects. It also checks the refusals: a bad
 * MQTT port or a non-integer ID writes nothing and stays on the screen, and CANCELAR or Escape
 * leave without saving. SetupTest adds three helpers to ShellTest. openSetup brings the screen up
 * from a fresh window, edit looks up its line edits by name, and storeRows snapshots the TINI
 * table so two moments can be compared.
 */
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
    // Every test enters through here, so controller.calls only ever holds what the setup screen
    // itself triggers. The screen is fetched from the page control's in-memory forms after
    // IrParaSetup has made it current.
    TFormSetup& openSetup()
    {
        TFormPrincipal& w = openWindow();
        w.show();
        controller.calls.clear(); // the first show connects
        w.IrParaSetup();
        auto* setup = w.tbcPrincipal()->GetFormInMemory<TFormSetup>();
        EXPECT_EQ(w.TelaAtual(), ETelaAtual::Setup);
        return *setup;
    }

    // find throws a runtime_error naming the child when the name is wrong, so a renamed edit stops
    // the test with that name instead of crashing on a null pointer.
    static QLineEdit* edit(const TFormSetup& setup, const char* name) { return find<QLineEdit>(setup.layGeral(), name); }

    // Every row of the store, "SESSAO/CHAVE=VALOR", in key order.
    QStringList storeRows() const
    {
        // Rows are ordered by SESSAO then CHAVE, so two snapshots compare equal exactly when the
        // store holds the same keys and values, whatever order they were written in.
        QStringList rows;
        {
            // A separate named connection "inspect" reads the same SQLite file the application
            // uses. The inner block destroys the query and the handle before removeDatabase, which
            // Qt requires for the connection to be dropped without a still-in-use warning.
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

// The screen opens on its last tab, and the tab order is CNC MONITOR, MENSAGERIA, IDENTIFICAÇÃO.
// Each edit mirrors one configuration value, and the ID cannot be edited by the user.
TEST_F(SetupTest, OpensOnTheIdentificationTabFilledFromTheConfiguration)
{
    controller.config.SetID(42);
    controller.config.SetNome(QStringLiteral("Prensa 3"));
    controller.config.SetDASHBOARD_CODIGO(QStringLiteral("D7"));
    controller.config.Mensageria().SetChave(QStringLiteral("123.456.789"));
    controller.config.Mensageria().SetIP(QStringLiteral("broker.local"));
    controller.config.Mensageria().SetPorta(1883);
    controller.config.Mensageria().SetMqttPort(1884);
    TFormSetup& setup = openSetup();

    auto* tabs = find<QTabWidget>(setup.layGeral(), "tbcSetup");
    EXPECT_EQ(tabs->tabText(tabs->currentIndex()), u"IDENTIFICAÇÃO");
    QStringList captions;
    for (int i = 0; i < tabs->count(); ++i)
        captions << tabs->tabText(i);
    EXPECT_EQ(captions, (QStringList{"CNC MONITOR", "MENSAGERIA", "IDENTIFICAÇÃO"}));
    EXPECT_EQ(edit(setup, "edtID")->text(), u"42");
    EXPECT_TRUE(edit(setup, "edtID")->isReadOnly());
    EXPECT_EQ(edit(setup, "edtNOME")->text(), u"Prensa 3");
    EXPECT_EQ(edit(setup, "edtDashBoardCodigo")->text(), u"D7");
    EXPECT_EQ(edit(setup, "edtEmpresaID")->text(), u"123.456.789");
    EXPECT_EQ(edit(setup, "edtServidorNome")->text(), u"broker.local");
    EXPECT_EQ(edit(setup, "edtServidorPorta")->text(), u"1883");
    EXPECT_EQ(edit(setup, "edtMqttPort")->text(), u"1884");
    // Filling the fields logs the ID it read, and that line is the last one in the log when the
    // screen is shown.
    EXPECT_EQ(logLines().last(), u"onde le o ID do aqr .zoq =42");

    // Button bar: 110 x 66 each, OK rightmost, 15 from the right edge of the content.
    const QWidget* content = setup.layGeral();
    auto* okButton = find<TZOQFMXButton>(setup.layGeral(), "btnOK");
    auto* cancelButton = find<TZOQFMXButton>(setup.layGeral(), "btnCancelar");
    const QRect ok(okButton->mapTo(content, QPoint()), okButton->size());
    const QRect cancel(cancelButton->mapTo(content, QPoint()), cancelButton->size());
    EXPECT_EQ(ok.size(), QSize(110, 66));
    EXPECT_EQ(cancel.size(), QSize(110, 66));
    // QRect::right() is left + width - 1, hence the +1. With a content width of 800, the OK
    // button's last pixel column is 784 and its edge falls at 785.
    EXPECT_EQ(ok.right() + 1, content->width() - 15);
    // The bottom margin is 15 plus a further 3 pixels, unlike the right margin of 15 alone.
    EXPECT_EQ(ok.bottom() + 1, content->height() - 15 - 3);
    EXPECT_LT(cancel.right(), ok.left());
    EXPECT_EQ(okButton->Titulo(), u"OK");
    EXPECT_EQ(okButton->Tipo(), ETipoBotao::Confirmacao);
    EXPECT_EQ(cancelButton->Titulo(), u"CANCELAR");
    EXPECT_EQ(cancelButton->Tipo(), ETipoBotao::Cancelamento);
}

// "abc" in the server port is not refused; it is saved as 5040. The name is stored with its spaces
// untouched, and TELA_CHEIA is written as NAO even though no field for it is edited here.
TEST_F(SetupTest, ConfirmWritesEveryKeyLogsReconnectsAndReturnsToTheMenu)
{
    controller.config.SetID(7);
    controller.config.SetDASHBOARD_CODIGO(QStringLiteral("OLD"));
    TFormSetup& setup = openSetup();
    edit(setup, "edtNOME")->setText(QStringLiteral(" Torno  5 "));
    edit(setup, "edtDashBoardCodigo")->setText(QStringLiteral("NEW"));
    edit(setup, "edtEmpresaID")->setText(QStringLiteral("111.222.333"));
    edit(setup, "edtServidorNome")->setText(QStringLiteral("10.0.0.9"));
    edit(setup, "edtServidorPorta")->setText(QStringLiteral("abc"));
    edit(setup, "edtMqttPort")->setText(QStringLiteral("8883"));
    // Only the log lines written by this confirm are compared, via mid(before).
    const int before = logLines().size();

    // clickAt goes through the window's childAt, so the click only reaches OK if nothing covers
    // the button.
    clickAt(window.get(), find(setup.layGeral(), "btnOK"));

    const struct {
        const char* key;
        const char* value;
    } keys[] = {
        {"ID_PANORA", "7"},           {"NOME", " Torno  5 "},       {"DASHBOARD_CODIGO", "NEW"},
        {"ID_EMPRESA", "111.222.333"}, {"SERVIDOR_NOME", "10.0.0.9"}, {"SERVIDOR_PORTA", "5040"},
        {"TELA_CHEIA", "NAO"},           {"PORTA_MQTT", "8883"},
    };
    for (const auto& c : keys)
        EXPECT_EQ(stored(c.key), QString::fromLatin1(c.value)) << c.key;
    // The DASHBOARD_CODIGO line shows the old value OLD while the store gets NEW, so that line is
    // logged before the code is replaced.
    EXPECT_EQ(logLines().mid(before), (QStringList{
                                         "Onde salva o ID da tela no .zoq =7",
                                         "Nome = Torno  5 ",
                                         "DASHBOARD_CODIGO =OLD",
                                         "Chave =111.222.333",
                                         "IP =10.0.0.9",
                                         "Porta =5040",
                                         "Porta MQTT =8883",
                                         "Carregando form principal",
                                     }));
    // The messaging link is dropped and re-opened in that order, after the keys are written.
    EXPECT_EQ(controller.calls, (QStringList{"Desconectar", "Conectar"}));
    EXPECT_EQ(window->TelaAtual(), ETelaAtual::Menu);

    // Confirming without changes still saves and reconnects; the fields come back refilled.
    const QStringList rows = storeRows();
    controller.calls.clear();
    window->IrParaSetup();
    EXPECT_EQ(edit(setup, "edtServidorPorta")->text(), u"5040");
    EXPECT_EQ(edit(setup, "edtNOME")->text(), u" Torno  5 ");
    setup.btnOKClick();
    EXPECT_EQ(storeRows(), rows);
    EXPECT_EQ(controller.calls, (QStringList{"Desconectar", "Conectar"}));
}

// Label geometry is derived from each edit: same x and width, 34 above it, 30 high. The
// server-name edit at y 140 gives a label at y 106. Both ends of the row line up with the company
// key: 16 + 567 = 583 and 464 + 119 = 583. Between the three fields there are 19-pixel gaps (296
// to 315 and 445 to 464).
TEST_F(SetupTest, BrokerRowHoldsHostMqttPortAndServerPortSideBySide)
{
    TFormSetup& setup = openSetup();
    // Host and MQTT port share the row with the server port; the row keeps its 16..583 span and
    // the company key above it stays where it was.
    const struct {
        const char* name;
        QRect edit;
        const char* caption;
    } fields[] = {
        {"EmpresaID", {16, 50, 567, 44}, "IDENTIFICAÇÃO EMPRESA"},
        {"ServidorNome", {16, 140, 280, 44}, "SERVIDOR"},
        {"MqttPort", {315, 140, 130, 44}, "PORTA MQTT"},
        {"ServidorPorta", {464, 140, 119, 44}, "PORTA"},
    };
    // All four edits must share the company key's page, so none of them was re-parented into a
    // separate row widget.
    const QWidget* page = edit(setup, "edtEmpresaID")->parentWidget();
    for (const auto& f : fields) {
        SCOPED_TRACE(f.name);
        const QByteArray name(f.name);
        const QLineEdit* field = edit(setup, ("edt" + name).constData());
        const auto* label = find<QLabel>(setup.layGeral(), ("lbl" + name).constData());
        EXPECT_EQ(field->parentWidget(), page);
        EXPECT_EQ(field->geometry(), f.edit);
        EXPECT_EQ(label->geometry(), QRect(f.edit.x(), f.edit.y() - 34, f.edit.width(), 30));
        EXPECT_EQ(label->text(), QString::fromUtf8(f.caption));
        // The caption is not cut.
        EXPECT_LE(label->fontMetrics().horizontalAdvance(label->text()), label->width());
        EXPECT_TRUE(field->isClearButtonEnabled());
    }
}

// Only plain digits from 1 to 65535 pass, so leading or inner spaces and exponent forms are
// refused as well. Each round also changes the name, to prove no field is applied when the port is
// refused. PANORA_0 and 1883 are the defaults loaded from the fixture's fresh store.
TEST_F(SetupTest, AnMqttPortOutOfRangeIsRefusedWithAMessageAndNothingStored)
{
    TFormSetup& setup = openSetup();
    const QStringList before = storeRows();
    for (const char* text : {"0", "65536", "-1", "abc", "", " 1884", "18 84", "1e3"}) {
        SCOPED_TRACE(text);
        messages.clear();
        edit(setup, "edtNOME")->setText(QStringLiteral("novo"));
        edit(setup, "edtMqttPort")->setText(QString::fromLatin1(text));
        clickAt(window.get(), find(setup.layGeral(), "btnOK"));
        EXPECT_EQ(messages, QStringList{QStringLiteral("Porta MQTT inválida: '%1'. Informe um número de 1 a 65535.")
                                            .arg(QString::fromLatin1(text))});
        EXPECT_EQ(storeRows(), before);
        EXPECT_EQ(controller.config.Nome(), u"PANORA_0");
        EXPECT_EQ(controller.config.Mensageria().MqttPort(), 1883);
        EXPECT_TRUE(controller.calls.isEmpty());
        EXPECT_EQ(window->TelaAtual(), ETelaAtual::Setup);
    }
    // The edges of the range are ports.
    edit(setup, "edtMqttPort")->setText(QStringLiteral("65535"));
    setup.btnOKClick();
    EXPECT_EQ(stored("PORTA_MQTT"), u"65535");
}

// The snapshot is taken before openSetup, which builds a new window each round. Reopening
// afterwards shows PANORA_0 again, so the abandoned edits were discarded and the fields refilled
// from the configuration.
TEST_F(SetupTest, CancelAndEscapeWriteNothing)
{
    const struct {
        const char* name;
        std::function<void(TFormSetup&)> leave;
    } cases[] = {
        {"CANCELAR", [this](TFormSetup& s) { clickAt(window.get(), find(s.layGeral(), "btnCancelar")); }},
        // Escape typed into an edit travels up to the window, which hands it to the screen.
        {"Escape", [](TFormSetup& s) { QTest::keyClick(edit(s, "edtNOME"), Qt::Key_Escape); }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const QStringList before = storeRows();
        TFormSetup& setup = openSetup();
        edit(setup, "edtNOME")->setText(QStringLiteral("abandonado"));
        edit(setup, "edtServidorNome")->setText(QStringLiteral("outro.host"));
        c.leave(setup);
        EXPECT_EQ(window->TelaAtual(), ETelaAtual::Menu);
        EXPECT_EQ(storeRows(), before);
        EXPECT_EQ(controller.config.Nome(), u"PANORA_0");
        EXPECT_TRUE(controller.calls.isEmpty());
        window->IrParaSetup();
        EXPECT_EQ(edit(setup, "edtNOME")->text(), u"PANORA_0");
    }
}

// edtID is read-only for the user, but setText still changes it. The integer check runs before any
// key is written, any configuration value changes, or any reconnect happens.
TEST_F(SetupTest, AnIdThatIsNotAWholeNumberStopsBeforeAnythingChanges)
{
    TFormSetup& setup = openSetup();
    const QStringList before = storeRows();
    edit(setup, "edtID")->setText(QStringLiteral("12a"));
    edit(setup, "edtNOME")->setText(QStringLiteral("novo"));
    clickAt(window.get(), find(setup.layGeral(), "btnOK"));
    EXPECT_EQ(messages, QStringList{"'12a' não é um valor inteiro válido"});
    EXPECT_EQ(storeRows(), before);
    EXPECT_EQ(controller.config.Nome(), u"PANORA_0");
    EXPECT_TRUE(controller.calls.isEmpty());
    EXPECT_EQ(window->TelaAtual(), ETelaAtual::Setup);
}
