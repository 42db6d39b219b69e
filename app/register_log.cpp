/*
 * Writes log lines to one file per day, at a location held in process-wide state guarded by a
 * mutex. SetProperties and Destroy set or clear that location. Log wraps Append, which copies the
 * location, makes the folder if needed, stamps the line with Clock::now(), encodes it in
 * Windows-1252 and appends it under a second mutex that covers open, write and close. Write
 * failures become qWarning output instead of exceptions.
 */
#include "app/register_log.h"

#include "messaging/clock.h"
#include "messaging/cp1252.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <cstdio>
#include <exception>
#include <mutex>

namespace panora {
namespace {

struct LogState {
    std::mutex propertiesMutex;
    QString folder;
    QString baseName;
    // Serialises the open-write-close of every line.
    std::mutex writeMutex;
};

LogState& state()
{
    static LogState s;
    return s;
}

} // namespace

TRegisterLog& TRegisterLog::i()
{
    static TRegisterLog instance;
    return instance;
}

void TRegisterLog::SetProperties(const QString& pFullNameLogFile)
{
    // With no '/' lastIndexOf gives -1, so the folder is empty and Append drops every line.
    // "/var/log/Panora" gives folder "/var/log/" and base "Panora".
    const qsizetype slash = pFullNameLogFile.lastIndexOf(u'/');
    LogState& s = state();
    std::lock_guard lock(s.propertiesMutex);
    s.folder = pFullNameLogFile.left(slash + 1);
    s.baseName = pFullNameLogFile.mid(slash + 1);
}

void TRegisterLog::Destroy()
{
    LogState& s = state();
    std::lock_guard lock(s.propertiesMutex);
    s.folder.clear();
    s.baseName.clear();
}

void TRegisterLog::Log(const QString& pMessage, bool pDanger) noexcept
{
    Q_UNUSED(pDanger);
    try {
        Append(pMessage);
    } catch (const std::exception& e) {
        qWarning("Log: %s", e.what());
    }
}

void TRegisterLog::Append(const QString& pMessage)
{
    LogState& s = state();
    // The location is copied under its lock so the file work below runs without it, and a
    // concurrent SetProperties or Destroy cannot change the folder halfway through a line.
    QString folder;
    QString baseName;
    {
        std::lock_guard lock(s.propertiesMutex);
        folder = s.folder;
        baseName = s.baseName;
    }
    if (folder.isEmpty())
        return;
    // mkpath's result is not used; the second exists() decides whether the line is dropped.
    if (!QDir(folder).exists())
        QDir().mkpath(folder);
    if (!QDir(folder).exists())
        return;

    // One instant serves both the file's date and the line's stamp, so a line near midnight lands
    // in the file its own stamp names.
    const QDateTime now = Clock::now();
    const QString fileName =
        folder + baseName + QLatin1Char('_') + now.toString(QStringLiteral("yyyyMMdd")) + QStringLiteral(".log");
    const QByteArray line = cp1252::encode(now.toString(QStringLiteral("dd/MM HH:mm:ss")) +
                                           QStringLiteral("  ") + pMessage + QStringLiteral("\r\n"));

    QString error;
    {
        std::lock_guard lock(s.writeMutex);
        // The file is opened for each line; Append mode creates it when it is missing.
        QFile file(fileName);
        if (!file.open(QIODevice::WriteOnly | QIODevice::Append)) {
            error = QStringLiteral("cannot open \"%1\": %2").arg(fileName, file.errorString());
        } else {
            if (file.write(line) != line.size() || !file.flush())
                error = QStringLiteral("cannot write \"%1\": %2").arg(fileName, file.errorString());
            file.close();
        }
    }
    // The warning is issued after writeMutex is released.
    if (!error.isEmpty())
        qWarning("Log: %s", qUtf8Printable(error));
}

QString DefaultLogLocation()
{
    return QCoreApplication::applicationDirPath() + QStringLiteral("/Log/Panora");
}

void LogAndTellJournal(const QString& pMessage) noexcept
{
    TRegisterLog::i().Log(pMessage);
    // Standard error gets UTF-8, while the file gets Windows-1252.
    std::fprintf(stderr, "panora: %s\n", qUtf8Printable(pMessage));
    std::fflush(stderr);
}

} // namespace panora
