// The panora program as a process: a local store it cannot use ends it with the database message
// and a non-zero code, leaving the file as it was; SIGTERM and SIGINT end it in order, as its
// close button does.
#include "tests/integration/terminal/terminal_program.h"
#include "tests/support/wait.h"
#include "tests/unit/app/dm_principal_support.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>

#include <csignal>
#include <unistd.h>

#include <gtest/gtest.h>

using namespace panora;
using namespace panora::test;

namespace {

constexpr int kWaitMs = TerminalProgramTest::kWaitMs;

using TerminalProcess = TerminalProgramTest;

TEST_F(TerminalProcess, StoreItCannotUseEndsItWithTheDatabaseMessageAndLeavesTheFile)
{
    for (const UnusableStore& c : unusableStores()) {
        SCOPED_TRACE(c.name);
        QFile::remove(storePath());
        QDir(programDir.filePath(QStringLiteral("Log"))).removeRecursively();
        c.make(storePath());
        const QByteArray before = fileBytes(storePath());

        start();
        ASSERT_TRUE(process.waitForFinished(kWaitMs));
        const QString errors = QString::fromUtf8(process.readAllStandardError());
        EXPECT_EQ(process.exitStatus(), QProcess::NormalExit) << errors.toStdString();
        EXPECT_EQ(process.exitCode(), 1);
        const QString shown = QStringLiteral("panora: ") + QString::fromUtf8(kLocalDatabaseFailureMessage);
        ASSERT_TRUE(errors.contains(shown)) << errors.toStdString();
        EXPECT_TRUE(errors.mid(errors.indexOf(shown)).section(u'\n', 0, 0).contains(QLatin1String(c.error)))
            << errors.toStdString();

        EXPECT_EQ(fileBytes(storePath()), before);
        EXPECT_EQ(QDir(work.path()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden),
                  QStringList{QString::fromLatin1(kLocalDatabaseFileName)});
        const QStringList lines = logLines();
        ASSERT_GE(lines.size(), 3);
        EXPECT_EQ(lines.first(), u"Abrindo tela principal");
        EXPECT_EQ(lines.mid(lines.size() - 2), (QStringList{"Iniciando aplicação", "Encerrando aplicação"}));
    }
}

TEST_F(TerminalProcess, SigtermAndSigintEndItAsItsCloseButtonDoes)
{
    const struct {
        const char* name;
        int signal;
    } cases[] = {{"SIGTERM", SIGTERM}, {"SIGINT", SIGINT}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        QDir(programDir.filePath(QStringLiteral("Log"))).removeRecursively();
        start();
        // The controller exists once this line is written; the signal handler was set up before it.
        ASSERT_TRUE(waitUntil([&] { return logLines().contains(QStringLiteral("Iniciando aplicação")); }, kWaitMs))
            << process.readAllStandardError().toStdString();

        ASSERT_EQ(::kill(pid_t(process.processId()), c.signal), 0);
        ASSERT_TRUE(process.waitForFinished(kWaitMs));
        EXPECT_EQ(process.exitStatus(), QProcess::NormalExit) << process.readAllStandardError().toStdString();
        EXPECT_EQ(process.exitCode(), 0);
        const QStringList lines = logLines();
        EXPECT_EQ(lines.last(), u"Encerrando aplicação") << lines.join(u'\n').toStdString();
        // An open connection is closed by the terminal itself before its last line.
        if (lines.contains(QStringLiteral("Connectado"))) {
            EXPECT_EQ(lines.mid(lines.size() - 2).first(), u"Disconnect");
        }
        EXPECT_EQ(QDir(work.path()).entryList(QDir::Files | QDir::Hidden),
                  QStringList{QString::fromLatin1(kLocalDatabaseFileName)});
    }
}

} // namespace
