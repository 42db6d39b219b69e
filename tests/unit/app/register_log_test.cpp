/*
 * Checks the application's text log as it appears on disk. A fixture pins the clock to a settable
 * time and provides a temporary folder. Each test points the singleton log at a file prefix there
 * and reads the dated files back byte for byte. A line carries a day/month and time stamp, two
 * spaces, the text and CRLF, and the file name follows the date of each write. The tests also
 * cover unusable folders, write errors reported as warnings rather than thrown, and several
 * threads writing at once.
 */
#include "app/register_log.h"
#include "messaging/clock.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

using namespace panora;

namespace {

class RegisterLogTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(dir.isValid());
        setNow(QDateTime(QDate(2024, 3, 5), QTime(7, 8, 9)));
        // Every Clock read returns the fixture's time under the mutex, because the concurrent test
        // reads it from writer threads while setNow may change it.
        Clock::setSource([this] {
            std::lock_guard lock(nowMutex);
            return now;
        });
    }

    void TearDown() override
    {
        // The source is cleared first because the installed lambda captures this fixture. Destroy
        // drops the singleton, so each test starts with a fresh log that has no folder set.
        Clock::setSource({});
        TRegisterLog::Destroy();
    }

    void setNow(const QDateTime& value)
    {
        std::lock_guard lock(nowMutex);
        now = value;
    }

    QString logFolder() const { return dir.filePath(QStringLiteral("app/Log")); }
    QString logFile(const char* date) const
    {
        // Files are named from the prefix passed to SetProperties plus the date as YYYYMMDD, e.g.
        // logFile("20240305") gives .../app/Log/Panora_20240305.log.
        return logFolder() + QStringLiteral("/Panora_%1.log").arg(QLatin1String(date));
    }

    static QByteArray contents(const QString& path)
    {
        QFile file(path);
        // A missing or unreadable file reads as an empty array, so a comparison fails with a
        // visible difference instead of an error.
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    }

    QTemporaryDir dir;
    std::mutex nowMutex;
    QDateTime now;
};

} // namespace

TEST_F(RegisterLogTest, WritesStampedWindows1252LinesIntoANewFolder)
{
    // The app/Log folder does not exist yet, so the first write has to create it.
    TRegisterLog::i().SetProperties(logFolder() + QStringLiteral("/Panora"));
    TRegisterLog::i().Log(QStringLiteral("Iniciando aplicação"));
    setNow(QDateTime(QDate(2024, 3, 5), QTime(19, 0, 1)));
    TRegisterLog::i().Log(QStringLiteral("first\nsecond"), true);
    // In the expected bytes, 05/03 is day then month and the accented letters come out as one byte
    // each. The embedded newline is written as is, while the line itself still ends in CRLF.
    EXPECT_EQ(contents(logFile("20240305")),
              QByteArray("05/03 07:08:09  Iniciando aplica\xE7\xE3o\r\n"
                         "05/03 19:00:01  first\nsecond\r\n"));
}

TEST_F(RegisterLogTest, NewDayStartsANewFileAndLeavesTheOldOne)
{
    TRegisterLog::i().SetProperties(logFolder() + QStringLiteral("/Panora"));
    setNow(QDateTime(QDate(2024, 12, 31), QTime(23, 59, 59)));
    TRegisterLog::i().Log(QStringLiteral("old"));
    const QByteArray before = contents(logFile("20241231"));
    ASSERT_EQ(before, QByteArray("31/12 23:59:59  old\r\n"));

    // One second into the next day, the log switches to the file named by the new date.
    setNow(QDateTime(QDate(2025, 1, 1), QTime(0, 0, 1)));
    TRegisterLog::i().Log(QStringLiteral("new"));
    EXPECT_EQ(contents(logFile("20250101")), QByteArray("01/01 00:00:01  new\r\n"));
    // The old file keeps exactly its earlier contents.
    EXPECT_EQ(contents(logFile("20241231")), before);
}

TEST_F(RegisterLogTest, RecreatesAFolderDeletedWhileRunning)
{
    TRegisterLog::i().SetProperties(logFolder() + QStringLiteral("/Panora"));
    TRegisterLog::i().Log(QStringLiteral("one"));
    // The folder is removed between writes, so the next write must create it again, and the new
    // file holds only the second line.
    ASSERT_TRUE(QDir(logFolder()).removeRecursively());
    TRegisterLog::i().Log(QStringLiteral("two"));
    EXPECT_EQ(contents(logFile("20240305")), QByteArray("05/03 07:08:09  two\r\n"));
}

TEST_F(RegisterLogTest, DropsLinesWithoutAUsableFolder)
{
    // The folder cannot be created: its parent is a file.
    QFile blocker(dir.filePath(QStringLiteral("blocker")));
    ASSERT_TRUE(blocker.open(QIODevice::WriteOnly));
    blocker.close();
    // mkpath cannot succeed because blocker is a regular file, so the line is dropped without an
    // exception.
    TRegisterLog::i().SetProperties(dir.filePath(QStringLiteral("blocker/Log/Panora")));
    EXPECT_NO_THROW(TRegisterLog::i().Log(QStringLiteral("dropped")));

    TRegisterLog::i().SetProperties(QStringLiteral("Panora")); // no folder part
    EXPECT_NO_THROW(TRegisterLog::i().Log(QStringLiteral("dropped")));

    TRegisterLog::i().SetProperties(logFolder() + QStringLiteral("/Panora"));
    TRegisterLog::i().Log(QStringLiteral("kept"));
    // After Destroy, i() yields a log without the folder set, so this line does not reach the file
    // checked below.
    TRegisterLog::Destroy();
    TRegisterLog::i().Log(QStringLiteral("after destroy"));
    EXPECT_EQ(contents(logFile("20240305")), QByteArray("05/03 07:08:09  kept\r\n"));
    // Only app and blocker exist, so none of the dropped writes created anything in the temporary
    // folder.
    EXPECT_EQ(QDir(dir.path()).entryList(QDir::NoDotAndDotDot | QDir::AllEntries),
              (QStringList{"app", "blocker"}));
}

// The log writer's own warnings while the object lives.
class WarningCatcher {
public:
    // The handler is a plain function pointer with no context, so captured texts live in a static
    // list. Messages it does not keep are not passed on to the previous handler.
    WarningCatcher() { previous = qInstallMessageHandler(&WarningCatcher::handle); }
    ~WarningCatcher() { qInstallMessageHandler(previous); }
    static inline QStringList warnings;

private:
    static void handle(QtMsgType type, const QMessageLogContext&, const QString& text)
    {
        if (type == QtWarningMsg && text.startsWith(QLatin1String("Log: ")))
            warnings << text;
    }
    QtMessageHandler previous;
};

TEST_F(RegisterLogTest, FileErrorsAreWarnedNotThrownAndReleaseTheLock)
{
    // Each case makes the dated log path unusable in a different way before the write.
    const struct {
        const char* name;
        std::function<bool(const QString& file)> block;
    } cases[] = {
        {"a folder where the file should be", [](const QString& file) { return QDir().mkpath(file); }},
        // Opening works, every write fails with ENOSPC.
        {"disk full", [](const QString& file) { return QFile::link(QStringLiteral("/dev/full"), file); }},
    };
    TRegisterLog::i().SetProperties(logFolder() + QStringLiteral("/Panora"));
    ASSERT_TRUE(QDir().mkpath(logFolder()));
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const QString file = logFile("20240305");
        ASSERT_TRUE(c.block(file));
        WarningCatcher::warnings.clear();
        {
            WarningCatcher catcher;
            EXPECT_NO_THROW(TRegisterLog::i().Log(QStringLiteral("lost")));
        }
        // Exactly one warning is expected per failed line, and it must name the file path.
        ASSERT_EQ(WarningCatcher::warnings.size(), 1);
        EXPECT_TRUE(WarningCatcher::warnings.first().contains(file)) << WarningCatcher::warnings.first().toStdString();

        // The lock was released: another thread writes once the file can be written again.
        ASSERT_TRUE(QFileInfo(file).isSymLink() ? QFile::remove(file) : QDir(file).removeRecursively());
        // The write comes from another thread, so it only returns if the error path left the log's
        // lock free; otherwise join would hang.
        std::thread other([] { TRegisterLog::i().Log(QStringLiteral("after the error")); });
        other.join();
        EXPECT_EQ(contents(file), QByteArray("05/03 07:08:09  after the error\r\n"));
        // Removing the file lets the next case create its blocker at the same path.
        ASSERT_TRUE(QFile::remove(file));
    }
}

TEST_F(RegisterLogTest, ConcurrentWritersKeepEveryLineWholeAndInOrder)
{
    TRegisterLog::i().SetProperties(logFolder() + QStringLiteral("/Panora"));
    constexpr int threads = 6;
    constexpr int linesPerThread = 150;
    // The 120-character padding makes each line long, e.g. 16 stamp bytes + 8 for "T5 L149 " + 120
    // = 144 before CRLF, so interleaved writes would show up as broken lines.
    const QString padding(120, u'x');
    std::vector<std::thread> writers;
    for (int t = 0; t < threads; ++t) {
        writers.emplace_back([t, &padding] {
            for (int n = 0; n < linesPerThread; ++n)
                TRegisterLog::i().Log(QStringLiteral("T%1 L%2 ").arg(t).arg(n) + padding);
        });
    }
    for (std::thread& writer : writers)
        writer.join();

    const QList<QByteArray> lines = contents(logFile("20240305")).split('\n');
    // Splitting on LF gives 6 × 150 = 900 lines plus one empty piece after the final CRLF.
    ASSERT_EQ(lines.size(), threads * linesPerThread + 1);
    EXPECT_TRUE(lines.last().isEmpty());
    const QRegularExpression form(
        QStringLiteral("^05/03 07:08:09  T(\\d+) L(\\d+) x{120}\\r$"));
    std::vector<int> next(threads, 0);
    for (qsizetype i = 0; i + 1 < lines.size(); ++i) {
        const QRegularExpressionMatch m = form.match(QString::fromLatin1(lines[i]));
        // Each line must match whole, including its CR, so no line was cut or mixed with another.
        ASSERT_TRUE(m.hasMatch()) << lines[i].toStdString();
        const int t = m.captured(1).toInt();
        // This guards the index into next before it is used.
        ASSERT_LT(t, threads);
        // Each thread's numbers must appear as 0, 1, 2, … in file order, so one thread's lines
        // keep their order.
        EXPECT_EQ(m.captured(2).toInt(), next[t]++);
    }
}
