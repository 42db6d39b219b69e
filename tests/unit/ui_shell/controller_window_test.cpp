// The real controller with the real main window and its real message boxes, without a broker.
#include "app/dm_principal.h"
#include "app/zoq_ini.h"
#include "tests/support/wait.h"
#include "ui/shell/form_principal.h"

#include <QApplication>
#include <QDir>
#include <QEventLoop>
#include <QFile>
#include <QMessageBox>
#include <QTemporaryDir>
#include <QTimer>

#include <memory>

#include <gtest/gtest.h>

using namespace panora;
using namespace panora::test;

namespace {

class ControllerWindowTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(dir.isValid());
        previousFolder = QDir::currentPath();
        ASSERT_TRUE(QDir::setCurrent(dir.path()));
    }

    void TearDown() override
    {
        controller.reset();
        window.reset();
        TZOQIni::Close();
        TZOQIni::ClearConnectionDefinition();
        QDir::setCurrent(previousFolder);
    }

    // As the program wires them; a termination request waits for the message boxes.
    void start()
    {
        window = std::make_unique<TFormPrincipal>(dir.filePath(QStringLiteral("Log/Panora")));
        ControllerOptions o;
        o.messaging.CloudEntries.clear();
        o.messaging.CloudEntriesAlternate.clear();
        o.statusWait = std::chrono::milliseconds(1);
        o.logLocation = dir.filePath(QStringLiteral("Log/Panora"));
        o.requestTermination = [this] { window->QuitWhenMessagesClosed(1); };
        controller = std::make_unique<TDMPrincipal>(window.get(), o);
        window->SetController(controller.get());
    }

    QList<QMessageBox*> openBoxes() const
    {
        QList<QMessageBox*> open;
        for (QMessageBox* box : window->findChildren<QMessageBox*>()) {
            if (box->isVisible())
                open << box;
        }
        return open;
    }

    // Through the client's own receive path, as a publication from the broker.
    void deliverRefusal(const QString& reason)
    {
        TProtMsg m;
        InicializarProtMsg(m);
        m.IDOrigem = controller->GetServerQAVName();
        m.Tipo = QStringLiteral("panora");
        m.Acao = QStringLiteral("autenticacao.result");
        m.Parametro2 = QStringLiteral("False");
        m.Mensagem = reason;
        controller->ClientProtocol().ClientePublishReceived(ProtMsgToStr(m).toUtf8());
    }

    QTemporaryDir dir;
    QString previousFolder;
    std::unique_ptr<TFormPrincipal> window;
    std::unique_ptr<TDMPrincipal> controller;
};

TEST_F(ControllerWindowTest, RefusedAuthenticationShowsItsReasonWithoutANestedEventLoop)
{
    start();
    window->show();
    bool delivering = false;
    int eventsDuringDelivery = 0;
    // A blocking box would run this timer inside the delivery...
    QTimer probe;
    probe.setInterval(0);
    QObject::connect(&probe, &QTimer::timeout, [&] { eventsDuringDelivery += delivering ? 1 : 0; });
    probe.start();
    // ...and wait for a person: this one closes it, so that the test ends either way.
    QTimer person;
    person.setInterval(100);
    QObject::connect(&person, &QTimer::timeout, [&] {
        if (delivering && QApplication::activeModalWidget())
            QApplication::activeModalWidget()->close();
    });
    person.start();
    const auto deliver = [&](const QString& reason) {
        delivering = true;
        deliverRefusal(reason);
        delivering = false;
    };

    deliver(QStringLiteral("Terminal bloqueado"));
    EXPECT_EQ(eventsDuringDelivery, 0);
    ASSERT_EQ(openBoxes().size(), 1);
    EXPECT_EQ(openBoxes().first()->text(), u"Terminal bloqueado");
    EXPECT_EQ(openBoxes().first()->windowModality(), Qt::WindowModal);

    // Further refusals while it is open: the same reason keeps its one box, another gets its own.
    deliver(QStringLiteral("Terminal bloqueado"));
    deliver(QStringLiteral("Licença vencida"));
    EXPECT_EQ(eventsDuringDelivery, 0);
    ASSERT_EQ(openBoxes().size(), 2);
    EXPECT_EQ(openBoxes().last()->text(), u"Licença vencida");
}

TEST_F(ControllerWindowTest, DatabaseFailureEndsTheEventLoopOnlyOnceItsMessageIsClosed)
{
    QFile garbage(dir.filePath(QStringLiteral("ZOQPanora.zoq")));
    ASSERT_TRUE(garbage.open(QIODevice::WriteOnly));
    garbage.write(QByteArray(4096, 'x'));
    garbage.close();

    start();
    ASSERT_EQ(openBoxes().size(), 1);
    EXPECT_TRUE(openBoxes().first()->text().startsWith(QString::fromUtf8(kLocalDatabaseFailureMessage)));

    bool closed = false;
    QTimer::singleShot(300, [&] {
        closed = true;
        openBoxes().first()->accept();
    });
    QTimer::singleShot(10000, [] { QCoreApplication::exit(-1); }); // a limit, should the loop never end
    QEventLoop loop;
    EXPECT_EQ(loop.exec(), 1);
    EXPECT_TRUE(closed);
}

} // namespace
