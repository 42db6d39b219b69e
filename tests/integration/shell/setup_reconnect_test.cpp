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

    TFormPrincipal window(logs.filePath(QStringLiteral("Log/Panora")));
    window.SetMessageSink([](const QString&) {});
    ControllerOptions o = options();
    o.brokerPort = broker.port();
    TDMPrincipal terminal(&window, o);
    terminal.Configuracao().Mensageria().SetIP(QStringLiteral("localhost"));
    window.SetController(&terminal);

    terminal.MensageriaConectar();
    // Connected as the controller saw it: the status change has been handled, not only reported.
    ASSERT_TRUE(waitUntil(
        [&] { return terminal.IsConnected() && logLines().count(QStringLiteral("Connectado")) == 1; }, 15000));
    EXPECT_EQ(terminal.ClientProtocol().BrokerHostNameConnected(), QStringLiteral("localhost"));
    const QString firstId = terminal.ClientProtocol().SessionID();

    window.IrParaSetup();
    auto* setup = window.tbcPrincipal()->GetFormInMemory<TFormSetup>();
    ASSERT_NE(setup, nullptr);
    auto* host = setup->layGeral()->findChild<QLineEdit*>(QStringLiteral("edtServidorNome"));
    ASSERT_NE(host, nullptr);
    EXPECT_EQ(host->text(), QStringLiteral("localhost"));
    host->setText(QStringLiteral("127.0.0.1"));
    setup->btnOKClick();

    EXPECT_EQ(storedValue(QStringLiteral("SERVIDOR_NOME")), QStringLiteral("127.0.0.1"));
    ASSERT_TRUE(waitUntil(
        [&] {
            return terminal.IsConnected() &&
                   terminal.ClientProtocol().BrokerHostNameConnected() == QStringLiteral("127.0.0.1");
        },
        15000));
    EXPECT_NE(terminal.ClientProtocol().SessionID(), firstId);
    EXPECT_EQ(window.TelaAtual(), ETelaAtual::Menu);
    // The status line follows the status change; wait for it rather than race it.
    EXPECT_TRUE(waitUntil([&] { return logLines().count(QStringLiteral("Connectado")) >= 2; }, 15000))
        << logLines().join(QLatin1Char('\n')).toStdString();
    const QStringList lines = logLines();
    EXPECT_TRUE(lines.contains(QStringLiteral("IP =127.0.0.1")));
    EXPECT_TRUE(lines.contains(QStringLiteral("Disconnect")));
}

} // namespace
