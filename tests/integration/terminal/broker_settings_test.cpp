// The broker settings of the programs as an operator gives them: the terminal's MQTT port from its
// store or its command line, TLS to the broker for the terminal and the service programs, and
// what each program says about settings it cannot use.
#include "app/config_panora.h"
#include "app/zoq_ini.h"
#include "messaging/cp1252.h"
#include "tests/support/broker_fixture.h"
#include "tests/support/test_certificates.h"
#include "tests/integration/terminal/terminal_program.h"
#include "tests/support/wait.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QRegularExpression>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QTemporaryDir>

#include <unistd.h>

#include <gtest/gtest.h>

#include <map>

using namespace panora;
using namespace panora::test;

namespace {

constexpr int kWaitMs = TerminalProgramTest::kWaitMs;

class TerminalBrokerSettings : public TerminalProgramTest {
protected:
    void start(const QStringList& arguments)
    {
        TerminalProgramTest::start(QStringList{QStringLiteral("--reconnect-interval"), QStringLiteral("1")} + arguments);
    }

    int logCount(const QString& start) const
    {
        int n = 0;
        for (const QString& line : logLines())
            n += line.startsWith(start);
        return n;
    }
    bool waitForLog(const QString& start, int count = 1)
    {
        return waitUntil([&] { return logCount(start) >= count; }, kWaitMs);
    }
    QString diagnostics()
    {
        return logLines().join(u'\n') + u'\n' + QString::fromUtf8(process.readAllStandardError());
    }

    // Keys of the ZOQPANORA section, written as a deployment would before the first start.
    void writeStore(const std::map<QString, QString>& keys)
    {
        QFile::remove(storePath());
        const QString name = QStringLiteral("prepare");
        {
            QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), name);
            db.setDatabaseName(storePath());
            ASSERT_TRUE(db.open());
            QSqlQuery q(db);
            ASSERT_TRUE(q.exec(QStringLiteral("create table TINI(SESSAO varchar(50), CHAVE varchar(50), VALOR varchar(500))")));
            for (const auto& [key, value] : keys) {
                ASSERT_TRUE(q.prepare(QStringLiteral("insert into TINI (SESSAO,CHAVE,VALOR) values (:S,:C,:V)")));
                q.bindValue(QStringLiteral(":S"), QString::fromLatin1(kConfigSection));
                q.bindValue(QStringLiteral(":C"), key);
                q.bindValue(QStringLiteral(":V"), value);
                ASSERT_TRUE(q.exec()) << q.lastError().text().toStdString();
            }
        }
        QSqlDatabase::removeDatabase(name);
    }
    QString storedValue(const QString& key)
    {
        QString value;
        const QString name = QStringLiteral("inspect");
        {
            QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), name);
            db.setDatabaseName(storePath());
            EXPECT_TRUE(db.open());
            QSqlQuery q(db);
            q.prepare(QStringLiteral("select VALOR from TINI where SESSAO = 'ZOQPANORA' and CHAVE = :C"));
            q.bindValue(QStringLiteral(":C"), key);
            if (q.exec() && q.next())
                value = q.value(0).toString();
        }
        QSqlDatabase::removeDatabase(name);
        return value;
    }

};

int connectionsOf(BrokerFixture& broker)
{
    return int(broker.log().count(QStringLiteral("New client connected from")));
}

TEST_F(TerminalBrokerSettings, ConnectsToTheStoredMqttPortUnlessTheCommandLineOverridesIt)
{
    BrokerFixture broker; // never on 1883: a terminal that ignored the setting could not reach it
    broker.start();
    const QString port = QString::number(broker.port());
    const QString closedPort = QString::number(freeLoopbackPort());

    // The stored key alone.
    writeStore({{"PORTA_MQTT", port}});
    start({});
    ASSERT_TRUE(waitForLog(QStringLiteral("Connectado"))) << diagnostics().toStdString();
    EXPECT_EQ(connectionsOf(broker), 1);
    stop();

    // A stored port where nothing listens, and the option that overrides it for this run only.
    writeStore({{"PORTA_MQTT", closedPort}});
    start({QStringLiteral("--broker-port"), port});
    ASSERT_TRUE(waitForLog(QStringLiteral("Connectado"))) << diagnostics().toStdString();
    EXPECT_EQ(connectionsOf(broker), 2);
    stop();
    EXPECT_EQ(storedValue(QStringLiteral("PORTA_MQTT")), closedPort);

    // Without the option the stored port holds again: nothing answers there.
    start({});
    ASSERT_TRUE(waitForLog(QStringLiteral("csConnectionRejected_ServerUnavailable"), 2)) << diagnostics().toStdString();
    EXPECT_EQ(logCount(QStringLiteral("Connectado")), 0);
    EXPECT_EQ(connectionsOf(broker), 2);
}

TEST_F(TerminalBrokerSettings, TlsFromTheStoreOrTheCommandLine)
{
    const TestCertificates certs;
    BrokerFixture broker(BrokerFixture::Tls{certs.caFile(), certs.serverCertFile(), certs.serverKeyFile()});
    broker.start();
    const QString port = QString::number(broker.port());

    // A CA that did not sign the broker's certificate: refused, logged with OpenSSL's reason, and
    // tried again and again.
    writeStore({{"PORTA_MQTT", port}, {"MQTT_CAFILE", certs.otherCaFile()}});
    start({});
    ASSERT_TRUE(waitForLog(QStringLiteral("Erro de TLS: "), 2)) << diagnostics().toStdString();
    for (const QString& line : logLines().filter(QRegularExpression(QStringLiteral("^Erro de TLS: "))))
        EXPECT_TRUE(line.contains(QStringLiteral("certificate verify failed"))) << line.toStdString();
    EXPECT_EQ(logCount(QStringLiteral("Connectado")), 0);
    stop();

    // The option overrides the stored CA file: connected.
    start({QStringLiteral("--cafile"), certs.caFile()});
    ASSERT_TRUE(waitForLog(QStringLiteral("Connectado"))) << diagnostics().toStdString();
    EXPECT_EQ(logCount(QStringLiteral("Erro de TLS: ")), 0);
    stop();
    EXPECT_EQ(storedValue(QStringLiteral("MQTT_CAFILE")), certs.otherCaFile());

    // Files that are not there: said on standard error and in the log at every attempt; the
    // terminal goes on running.
    const struct {
        const char* name;
        std::map<QString, QString> keys;
        const char* reason;
    } cases[] = {
        {"missing CA file", {{"MQTT_CAFILE", work.filePath("nowhere.pem")}}, "cannot read CA file"},
        {"certificate without key", {{"MQTT_CAFILE", certs.caFile()}, {"MQTT_CERT", certs.clientCertFile()}},
         "given without its key"},
        {"missing key", {{"MQTT_CAFILE", certs.caFile()}, {"MQTT_CERT", certs.clientCertFile()},
                         {"MQTT_KEY", work.filePath("nowhere.key")}}, "cannot read client key"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::map<QString, QString> keys = c.keys;
        keys[QStringLiteral("PORTA_MQTT")] = port;
        writeStore(keys);
        start({});
        ASSERT_TRUE(waitForLog(QStringLiteral("Erro de TLS: "), 2)) << diagnostics().toStdString();
        EXPECT_TRUE(logLines().filter(QStringLiteral("Erro de TLS: ")).first().contains(QLatin1String(c.reason)))
            << diagnostics().toStdString();
        EXPECT_EQ(process.state(), QProcess::Running);
        EXPECT_TRUE(QString::fromUtf8(process.readAllStandardError()).contains(QStringLiteral("panora: Erro de TLS: ")));
        stop();
        EXPECT_EQ(process.exitCode(), 0);
    }
}

// Each program refuses settings it cannot use with one line on standard error and exit code 2,
// before it connects anywhere or writes anything.
TEST(BrokerSettingsBadInput, EveryProgramRefusesWhatItCannotUse)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString missing = dir.filePath(QStringLiteral("missing.pem"));
    QFile present(dir.filePath(QStringLiteral("present.pem")));
    ASSERT_TRUE(present.open(QIODevice::WriteOnly));
    present.close();
    const QString file = present.fileName();
    // The terminal writes its log beside itself: a link of its own keeps that log in the folder.
    const QString terminal = dir.filePath(QStringLiteral("panora"));
    ASSERT_EQ(::link(PANORA_EXE, QFile::encodeName(terminal).constData()), 0) << PANORA_EXE;
    const QByteArray terminalPath = QFile::encodeName(terminal);

    const struct {
        const char* program;
        QStringList command; // what comes before the options
        const char* portOption;
        bool checksFiles; // the terminal takes missing files as a connection failure instead
    } programs[] = {
        {terminalPath.constData(), {}, "--broker-port", false},
        {PANORA_ROUTER_EXE, {}, "--port", true},
        {PANORA_PLANT_SIM_EXE, {}, "--port", true},
        {PANORA_MSG_EXE, {QStringLiteral("listen")}, "--port", true},
    };
    struct Input {
        const char* name;
        QStringList arguments;
        bool fileCheck;
    };
    for (const auto& p : programs) {
        const QString port = QString::fromLatin1(p.portOption);
        const std::vector<Input> inputs = {
            {"port 0", {port, "0"}, false},
            {"port 65536", {port, "65536"}, false},
            {"port not a number", {port, "abc"}, false},
            {"certificate without key", {"--cafile", file, "--cert", file}, false},
            {"key without certificate", {"--cafile", file, "--key", file}, false},
            {"missing CA file", {"--cafile", missing}, true},
            {"missing client certificate", {"--cafile", file, "--cert", missing, "--key", file}, true},
        };
        for (const Input& in : inputs) {
            if (in.fileCheck && !p.checksFiles)
                continue;
            SCOPED_TRACE(std::string(p.program) + ": " + in.name);
            QTemporaryDir work;
            QProcess process;
            QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
            environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
            process.setProcessEnvironment(environment);
            process.setWorkingDirectory(work.path());
            process.start(QString::fromLocal8Bit(p.program), p.command + in.arguments);
            ASSERT_TRUE(process.waitForFinished(kWaitMs));
            const QString errors = QString::fromUtf8(process.readAllStandardError()).trimmed();
            EXPECT_EQ(process.exitCode(), 2) << errors.toStdString();
            // Qt may warn before it (no XDG_RUNTIME_DIR); the program's own line comes last.
            const QString name = QFileInfo(QString::fromLocal8Bit(p.program)).fileName();
            EXPECT_TRUE(errors.section(u'\n', -1).startsWith(name + QStringLiteral(": "))) << errors.toStdString();
            EXPECT_TRUE(QDir(work.path()).isEmpty()) << "nothing is written";
        }
    }
}

} // namespace
