#pragma once
// A test that runs the panora program as a process in a folder of its own, and reads its log.
#include "messaging/cp1252.h"
#include "tests/unit/app/dm_principal_support.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>

#include <unistd.h>

#include <gtest/gtest.h>

namespace panora::test {

class TerminalProgramTest : public ::testing::Test {
public:
    static constexpr int kWaitMs = 20000;

protected:
    void SetUp() override
    {
        ASSERT_TRUE(programDir.isValid());
        ASSERT_TRUE(work.isValid());
        // The program writes its log beside itself: a link of its own keeps this test's log apart.
        program = programDir.filePath(QStringLiteral("panora"));
        ASSERT_EQ(::link(PANORA_EXE, QFile::encodeName(program).constData()), 0) << PANORA_EXE;
    }

    void TearDown() override { stop(); }

    // Starts the program offscreen in `work`, with a fresh log.
    void start(const QStringList& arguments = {})
    {
        QDir(programDir.filePath(QStringLiteral("Log"))).removeRecursively();
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
        process.setProcessEnvironment(environment);
        process.setWorkingDirectory(work.path());
        process.start(program, arguments);
        ASSERT_TRUE(process.waitForStarted(kWaitMs));
    }

    void stop()
    {
        if (process.state() == QProcess::NotRunning)
            return;
        process.terminate();
        if (!process.waitForFinished(kWaitMs)) {
            process.kill();
            process.waitForFinished(kWaitMs);
        }
    }

    // The program's log without the time in front.
    QStringList logLines() const
    {
        QStringList lines;
        const QDir folder(programDir.filePath(QStringLiteral("Log")));
        for (const QString& name : folder.entryList({QStringLiteral("Panora_*.log")}, QDir::Files, QDir::Name)) {
            QFile file(folder.filePath(name));
            if (file.open(QIODevice::ReadOnly)) {
                for (const QString& line : cp1252::decode(file.readAll()).split(QStringLiteral("\r\n"), Qt::SkipEmptyParts))
                    lines << line.mid(16); // "dd/MM HH:mm:ss" and two blanks
            }
        }
        return lines;
    }

    QString storePath() const { return work.filePath(QString::fromLatin1(kLocalDatabaseFileName)); }

    QTemporaryDir programDir;
    QTemporaryDir work;
    QString program;
    QProcess process;
};

} // namespace panora::test
