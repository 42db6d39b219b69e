#pragma once
// The terminal as a kiosk runs it: on a private X server without a window manager, and under a
// service manager's notify socket. The test main starts the X server (kiosk_main.cpp).
#include "messaging/cp1252.h"
#include "tests/support/notify_socket.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QProcessEnvironment>
#include <QTemporaryDir>

#include <stdexcept>
#include <unistd.h>

namespace panora::test {

// The private X server of this test program: its display (":N"), or why there is none.
struct KioskDisplay {
    QString display;
    // Empty when Xvfb is not installed; else what went wrong starting it.
    QString failure;
    bool installed = false;
};
const KioskDisplay& kioskDisplay();

// The real panora program in a folder of its own (its log goes beside it), with a working folder
// and a notify socket; killed at the end if still running.
class TerminalRun {
public:
    TerminalRun()
        : notify(QFile::encodeName(programDir.filePath(QStringLiteral("notify"))))
    {
        if (!programDir.isValid() || !work.isValid())
            throw std::runtime_error("no temporary folder");
        program = programDir.filePath(QStringLiteral("panora"));
        if (::link(PANORA_EXE, QFile::encodeName(program).constData()) != 0 &&
            !QFile::copy(QStringLiteral(PANORA_EXE), program))
            throw std::runtime_error("cannot place " PANORA_EXE);
    }
    ~TerminalRun()
    {
        if (process.state() != QProcess::NotRunning) {
            process.kill();
            process.waitForFinished(10000);
        }
    }

    // Starts it with the notify socket in NOTIFY_SOCKET and `environment` on top of this one.
    void start(const QProcessEnvironment& extra, const QStringList& arguments)
    {
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert(QStringLiteral("NOTIFY_SOCKET"), QFile::decodeName(notify.name()));
        for (const QString& key : extra.keys())
            environment.insert(key, extra.value(key));
        process.setProcessEnvironment(environment);
        process.setWorkingDirectory(work.path());
        process.start(program, arguments);
        if (!process.waitForStarted(10000))
            throw std::runtime_error("panora did not start");
    }

    // The lines of its log file without their time stamps.
    QStringList logLines() const
    {
        QStringList lines;
        const QDir folder(programDir.filePath(QStringLiteral("Log")));
        for (const QString& name :
             folder.entryList({QStringLiteral("Panora_*.log")}, QDir::Files, QDir::Name)) {
            QFile file(folder.filePath(name));
            if (file.open(QIODevice::ReadOnly)) {
                for (const QString& line :
                     cp1252::decode(file.readAll()).split(QStringLiteral("\r\n"), Qt::SkipEmptyParts))
                    lines << line.mid(16); // "dd/MM HH:mm:ss" and two blanks
            }
        }
        return lines;
    }

    QString errors() { return m_errors += QString::fromLocal8Bit(process.readAllStandardError()); }

    QTemporaryDir programDir;
    QTemporaryDir work;
    QString program;
    NotifySocket notify;
    QProcess process;

private:
    QString m_errors;
};

} // namespace panora::test
