// The error boundary of event handlers: a slot that throws is logged and reported, and the event
// loop goes on delivering.
#include "app/error_boundary.h"
#include "app/register_log.h"
#include "messaging/cp1252.h"
#include "tests/support/wait.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTimer>

#include <stdexcept>
#include <thread>

#include <gtest/gtest.h>

using namespace panora;

namespace {

// Logs go to a fresh temporary folder, and a reporter registered under this fixture collects the
// texts shown to the user.
class ErrorBoundaryTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(logs.isValid());
        TRegisterLog::i().SetProperties(logs.filePath(QStringLiteral("Log/Panora")));
        // The reporter is registered under an owner pointer; only a clearReporter with that same
        // owner removes it.
        ErrorBoundary::setReporter(this, [this](const QString& text) { shown << text; });
    }

    void TearDown() override
    {
        // The reporter is removed and the log destroyed, so the next test's SetProperties starts
        // from a clean state.
        ErrorBoundary::clearReporter(this);
        TRegisterLog::Destroy();
    }

    // Concatenates every file in the Log folder, decoded from CP1252, so a count covers all files
    // the log wrote.
    QString logText() const
    {
        QString text;
        const QDir folder(logs.filePath(QStringLiteral("Log")));
        for (const QString& name : folder.entryList(QDir::Files)) {
            QFile file(folder.filePath(name));
            if (file.open(QIODevice::ReadOnly))
                text += cp1252::decode(file.readAll());
        }
        return text;
    }

    QTemporaryDir logs;
    QStringList shown;
};

TEST_F(ErrorBoundaryTest, ATimerSlotThatThrowsIsLoggedReportedAndRunsAgain)
{
    int ticks = 0;
    QTimer timer;
    timer.setInterval(1);
    // guarded wraps the slot so the exception ends in the boundary instead of leaving through the
    // event loop, and the timer keeps firing.
    QObject::connect(&timer, &QTimer::timeout, guarded("TimerTeste", [&] {
                         ++ticks;
                         throw std::runtime_error("tick falhou");
                     }));
    timer.start();
    // Reaching three ticks shows that delivery continued after each throw.
    ASSERT_TRUE(test::waitUntil([&] { return ticks >= 3; }));
    timer.stop();

    EXPECT_EQ(shown.size(), ticks);
    EXPECT_EQ(shown.first(), u"tick falhou");
    // Each failure logs exactly one line of the form "Erro em <name>: <what>" ended by CRLF.
    EXPECT_EQ(logText().count(QStringLiteral("Erro em TimerTeste: tick falhou\r\n")), ticks);
}

TEST_F(ErrorBoundaryTest, WhatIsShownAndWhere)
{
    const struct {
        const char* name;
        std::function<void()> run;
        const char* logged;
        QStringList shownText;
    } cases[] = {
        {"an error that is not a std::exception", [] { runGuarded("Teste", [] { throw 42; }); },
         "Erro em Teste: erro desconhecido", {"erro desconhecido"}},
        // Off the main thread the reporter is not called: it belongs to the windows.
        {"another thread",
         [] { std::thread([] { runGuarded("Fila", [] { throw std::runtime_error("fora"); }); }).join(); },
         "Erro em Fila: fora", {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        shown.clear();
        c.run();
        EXPECT_TRUE(logText().contains(QString::fromUtf8(c.logged))) << logText().toStdString();
        EXPECT_EQ(shown, c.shownText);
    }

    // The reporter stays with its owner: another owner's clear leaves it in place.
    int other = 0;
    // Clearing under a different owner pointer must leave this fixture's reporter registered.
    ErrorBoundary::clearReporter(&other);
    runGuarded("Teste", [] { throw std::runtime_error("ainda mostrado"); });
    EXPECT_EQ(shown.last(), u"ainda mostrado");
}

} // namespace
