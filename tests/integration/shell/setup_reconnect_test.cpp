// Confirming the setup screen stores the new broker host and moves the controller's connection to
// it, against a real broker.
#include "tests/support/wait.h"
#include "tests/unit/app/dm_principal_support.h"
#include "ui/shell/form_principal.h"
#include "ui/shell/form_setup.h"
#include "ui/shell/main_layout.h"

#include <QLineEdit>

using namespace panora;
using namespace panora::test;

namespace {

class SetupReconnect : public ControllerTest {};

TEST_F(SetupReconnect, ConfirmSavesTheHostAndReconnectsThere)
{
    BrokerFixture broker;
    broker.start();

    TFormPrincipal janela(logs.filePath(QStringLiteral("Log/Panora")));
    janela.SetMessageSink([](const QString&) {});
    TDMPrincipalOptions o = options();
    o.Mensageria.BrokerPort = broker.port();
    TDMPrincipal controlador(&janela, o);
    controlador.Configuracao().Mensageria().SetIP(QStringLiteral("localhost"));
    janela.SetController(&controlador);

    controlador.MensageriaConectar();
    ASSERT_TRUE(waitUntil([&] { return controlador.IsConnected(); }, 15000));
    EXPECT_EQ(controlador.ClientProtocol().BrokerHostNameConnected(), QStringLiteral("localhost"));
    const QString firstId = controlador.ClientProtocol().SessionID();

    janela.IrParaSetup();
    auto* setup = janela.tbcPrincipal()->GetFormInMemory<TFormSetup>();
    ASSERT_NE(setup, nullptr);
    EXPECT_EQ(setup->edtServidorNome()->text(), QStringLiteral("localhost"));
    setup->edtServidorNome()->setText(QStringLiteral("127.0.0.1"));
    setup->btnOKClick();

    EXPECT_EQ(storedValue(QStringLiteral("SERVIDOR_NOME")), QStringLiteral("127.0.0.1"));
    ASSERT_TRUE(waitUntil(
        [&] {
            return controlador.IsConnected() &&
                   controlador.ClientProtocol().BrokerHostNameConnected() == QStringLiteral("127.0.0.1");
        },
        15000));
    EXPECT_NE(controlador.ClientProtocol().SessionID(), firstId);
    EXPECT_EQ(janela.TelaAtual(), ETelaAtual::Menu);
    // The status line follows the status change; wait for it rather than race it.
    EXPECT_TRUE(waitUntil([&] { return logLines().count(QStringLiteral("Connectado")) >= 2; }, 15000));
    const QStringList lines = logLines();
    EXPECT_TRUE(lines.contains(QStringLiteral("IP =127.0.0.1")));
    EXPECT_TRUE(lines.contains(QStringLiteral("Disconnect")));
}

} // namespace
