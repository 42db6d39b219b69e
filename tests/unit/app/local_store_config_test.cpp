/*
 * Checks the SQLite-backed key/value store behind TZOQIni and how TConfigPanora loads, saves and
 * resets its settings through it. Each test works in a fresh temporary folder, because the store's
 * file name is relative to the working folder. Until LocalDatabase::open succeeds, reads return
 * the caller's default, writes are dropped and no file is created. queryRows opens a separate
 * connection so tests can read or alter TINI directly. One test restarts this binary as a child
 * that writes in a loop until it is killed, then checks the file it left.
 */
#include "app/config_panora.h"
#include "app/zoq_ini.h"
#include "tests/support/wait.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QDir>
#include <QFileInfo>
#include <QProcess>
#include <QRegularExpression>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QSqlRecord>
#include <QTemporaryDir>
#include <QVariant>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <optional>

#include <gtest/gtest.h>

using namespace panora;

namespace {

// Section used for the configuration keys. Rows written under it show SESSAO "ZOQPANORA".
const QString kSection = QString::fromLatin1(kConfigSection);

// Rows of one statement, run through a connection of the test's own.
QList<QStringList> queryRows(const QString& databasePath, const QString& sql)
{
    QList<QStringList> rows;
    // The connection has its own name so it never replaces the store's connection. A failed open
    // or statement adds a test failure and still returns the rows read so far, often none.
    const QString name = QStringLiteral("inspect");
    {
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), name);
        db.setDatabaseName(databasePath);
        if (!db.open()) {
            ADD_FAILURE() << db.lastError().text().toStdString();
        } else {
            QSqlQuery query(db);
            if (!query.exec(sql))
                ADD_FAILURE() << sql.toStdString() << ": " << query.lastError().text().toStdString();
            while (query.next()) {
                QStringList row;
                // Cells are read as text, so numbers and counts compare as strings such as "0" or
                // "ok".
                for (int c = 0; c < query.record().count(); ++c)
                    row << query.value(c).toString();
                rows << row;
            }
        }
    }
    QSqlDatabase::removeDatabase(name);
    return rows;
}

// Keeps the first cell of each row. value(0) gives an empty string for a row with no cells.
QStringList column(const QList<QStringList>& rows)
{
    QStringList values;
    for (const QStringList& row : rows)
        values << row.value(0);
    return values;
}

// --- child process for the crash test: writes until it is killed ---------------------------

constexpr char kCrashChildEnv[] = "PANORA_LOCAL_STORE_CRASH_CHILD";

// Returns "i:" followed by 400 copies of one letter cycling from 'a'. For example i = 27 gives
// "27:" plus 400 'b'. The prefix lets the parent recover i from a stored LAST value.
QString crashValue(int i)
{
    return QStringLiteral("%1:").arg(i) + QString(400, QChar(u'a' + i % 26));
}

// Takes over the test binary when it is started as the crash child; never returns then.
class CrashChildEnvironment : public ::testing::Environment {
public:
    // In the child, points TZOQIni straight at the database file in the working folder the parent
    // chose. It then writes K<i> and LAST for up to 60 seconds and prints i after each completed
    // pair. _Exit skips destructors and gtest: exit code 2 means a store error, 3 means the time
    // ran out before the parent killed it.
    void SetUp() override
    {
        if (!qEnvironmentVariableIsSet(kCrashChildEnv))
            return;
        try {
            TZOQIni::SetConnectionDefinition(
                QFileInfo(QString::fromLatin1(kLocalDatabaseFileName)).absoluteFilePath());
            QDeadlineTimer limit(60000);
            for (int i = 0; !limit.hasExpired(); ++i) {
                TZOQIni::SetValue(QStringLiteral("CRASH"), QStringLiteral("K%1").arg(i), crashValue(i));
                TZOQIni::SetValue(QStringLiteral("CRASH"), QStringLiteral("LAST"), crashValue(i));
                std::printf("%d\n", i);
                std::fflush(stdout);
            }
        } catch (const std::exception& e) {
            std::fprintf(stderr, "%s\n", e.what());
            std::_Exit(2);
        }
        std::_Exit(3);
    }
};

// Registered during static initialization, so gtest calls SetUp before running the selected tests,
// including in the child.
[[maybe_unused]] ::testing::Environment* const crashChildEnvironment =
    ::testing::AddGlobalTestEnvironment(new CrashChildEnvironment);

// --- fixture: a fresh working folder per test ------------------------------------------------

class LocalStoreTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(dir.isValid());
        previousFolder = QDir::currentPath();
        // The store file is found by its bare name, so the working folder decides where it goes.
        // databasePath mirrors that with dir.filePath.
        ASSERT_TRUE(QDir::setCurrent(dir.path()));
    }

    void TearDown() override
    {
        // Tears down the store state before the folder changes back, so no test inherits an open
        // connection or connection definition.
        TZOQIni::Close();
        TZOQIni::ClearConnectionDefinition();
        local.reset();
        QDir::setCurrent(previousFolder);
    }

    // The controller's connection opens; from then on the store is live.
    void openLocal()
    {
        // Default construction followed by open makes the store live. open throws LocalStoreError
        // when the file cannot be used.
        local.emplace();
        local->open();
    }

    QString databasePath() const { return dir.filePath(QString::fromLatin1(kLocalDatabaseFileName)); }

    QList<QStringList> rows(const QString& sql) const { return queryRows(databasePath(), sql); }

    QTemporaryDir dir;
    QString previousFolder;
    std::optional<LocalDatabase> local;
};

} // namespace

TEST_F(LocalStoreTest, InertUntilTheControllerConnectionOpens)
{
    // Before open: the default comes back, the write is dropped, and no file appears.
    EXPECT_EQ(TZOQIni::GetValue(kSection, QStringLiteral("NOME"), QStringLiteral("dflt")), u"dflt");
    TZOQIni::SetValue(kSection, QStringLiteral("NOME"), QStringLiteral("dropped"));
    EXPECT_FALSE(QFileInfo::exists(databasePath()));

    // Without a store every start makes a new GUID and keeps the defaults.
    TConfigPanora first;
    TConfigPanora second;
    first.CarregarConfiguracao();
    second.CarregarConfiguracao();
    // With no store nothing keeps the GUID, so two loads differ. The name follows ID 0 as
    // "PANORA_0".
    EXPECT_NE(first.GUID(), second.GUID());
    EXPECT_EQ(first.Nome(), u"PANORA_0");
    EXPECT_FALSE(QFileInfo::exists(databasePath()));

    openLocal();
    EXPECT_TRUE(local->isOpen());
    EXPECT_EQ(local->databasePath(), databasePath());
    EXPECT_EQ(TZOQIni::GetValue(kSection, QStringLiteral("NOME"), QStringLiteral("dflt")), u"dflt");
    // Opening alone creates only TINI, and the dropped write is not replayed.
    EXPECT_EQ(column(rows("select name from sqlite_master where type = 'table'")), QStringList{"TINI"});
}

TEST_F(LocalStoreTest, ReadsWritesOneRowPerSectionAndKey)
{
    openLocal();
    const QString key = QStringLiteral("NOME");
    // A missing key returns whatever default is passed, even an empty one.
    EXPECT_EQ(TZOQIni::GetValue(kSection, key, QString()), QString());
    EXPECT_EQ(TZOQIni::GetValue(kSection, key, QStringLiteral("x")), u"x");

    TZOQIni::SetValue(kSection, key, QStringLiteral("first"));
    TZOQIni::SetValue(kSection, key, QStringLiteral("Produção 'B' \"C\""));
    TZOQIni::SetValue(QStringLiteral("zoqpanora"), key, QStringLiteral("lower section"));
    // Section and key are matched case-sensitively. "zoqpanora" and "nome" each get their own row,
    // and the second NOME write updates the first row in place, as the rowid order shows. Quotes
    // round-trip unchanged.
    TZOQIni::SetValue(kSection, QStringLiteral("nome"), QStringLiteral("lower key"));
    // An empty value is a value: written twice it stays one row.
    TZOQIni::SetValue(kSection, QStringLiteral("EMPTY"), QString());
    TZOQIni::SetValue(kSection, QStringLiteral("EMPTY"), QString());

    EXPECT_EQ(TZOQIni::GetValue(kSection, key, QString()), QStringLiteral("Produção 'B' \"C\""));
    EXPECT_EQ(TZOQIni::GetValue(QStringLiteral("zoqpanora"), key, QString()), u"lower section");
    EXPECT_EQ(TZOQIni::GetValue(kSection, QStringLiteral("nome"), QString()), u"lower key");
    // A stored empty value is returned as "", not as the default "d".
    EXPECT_EQ(TZOQIni::GetValue(kSection, QStringLiteral("EMPTY"), QStringLiteral("d")), QString(""));
    EXPECT_EQ(rows("select SESSAO, CHAVE, VALOR from TINI order by rowid"),
              (QList<QStringList>{{"ZOQPANORA", "NOME", QStringLiteral("Produção 'B' \"C\"")},
                                  {"zoqpanora", "NOME", "lower section"},
                                  {"ZOQPANORA", "nome", "lower key"},
                                  {"ZOQPANORA", "EMPTY", ""}}));
}

TEST_F(LocalStoreTest, RecreatesADroppedTableWithTheExactStatement)
{
    openLocal();
    TZOQIni::SetValue(kSection, QStringLiteral("NOME"), QStringLiteral("gone"));
    // Closing first lets the test's own connection drop TINI. The next GetValue then recreates it,
    // returns the default and leaves the exact CREATE text checked below.
    TZOQIni::Close();
    rows("drop table TINI");

    EXPECT_EQ(TZOQIni::GetValue(kSection, QStringLiteral("NOME"), QStringLiteral("dflt")), u"dflt");
    EXPECT_EQ(column(rows("select sql from sqlite_master where name = 'TINI'")),
              QStringList{QStringLiteral("CREATE TABLE TINI(\n  SESSAO varchar(50),\n"
                                         "  CHAVE varchar(50),\n  VALOR varchar(500)\n)")});
}

TEST_F(LocalStoreTest, OpenAndStatementErrorsReachTheCaller)
{
    // The working folder cannot hold the database: a folder already has its name.
    ASSERT_TRUE(QDir(dir.path()).mkdir(QString::fromLatin1(kLocalDatabaseFileName)));
    LocalDatabase blocked(QStringLiteral("blocked"));
    EXPECT_THROW(blocked.open(), LocalStoreError);
    EXPECT_FALSE(blocked.isOpen());
    EXPECT_FALSE(TZOQIni::HasConnectionDefinition());

    // Points at a file inside a folder that does not exist. The error text must name that path.
    TZOQIni::SetConnectionDefinition(dir.filePath(QStringLiteral("missing/ZOQPanora.zoq")));
    try {
        TZOQIni::GetValue(kSection, QStringLiteral("NOME"), QString());
        ADD_FAILURE() << "no error";
    } catch (const LocalStoreError& e) {
        EXPECT_TRUE(QString::fromUtf8(e.what()).contains(QStringLiteral("missing/ZOQPanora.zoq"))) << e.what();
    }

    // A TINI of another shape: the statements fail with SQLite's own text.
    const QString other = dir.filePath(QStringLiteral("other.zoq"));
    // The file now holds a one-column TINI. Statements against it fail with SQLite's message,
    // which mentions the missing VALOR column.
    queryRows(other, QStringLiteral("create table TINI(X integer)"));
    TZOQIni::SetConnectionDefinition(other);
    try {
        TZOQIni::SetValue(kSection, QStringLiteral("NOME"), QStringLiteral("v"));
        ADD_FAILURE() << "no error";
    } catch (const LocalStoreError& e) {
        EXPECT_TRUE(QString::fromUtf8(e.what()).contains(QStringLiteral("VALOR"))) << e.what();
    }
    EXPECT_THROW(TZOQIni::GetValue(kSection, QStringLiteral("NOME"), QString()), LocalStoreError);
}

TEST_F(LocalStoreTest, OpenProbesTheFileWithoutWritingToIt)
{
    const struct {
        const char* name;
        QStringList statements; // run on the file first; empty: the file holds `bytes`
        QByteArray bytes;
        bool usable;
    } cases[] = {
        {"not an SQLite file", {}, QByteArray("not a database at all\n").repeated(200), false},
        {"truncated SQLite header", {}, QByteArray("SQLite format 3\0", 16) + QByteArray(40, '\x01'), false},
        {"TINI without SESSAO", {"create table TINI(CHAVE text, VALOR text)"}, {}, false},
        {"TINI as a view", {"create table T(SESSAO text, CHAVE text, VALOR text)", "create view TINI as select * from T"},
         {}, false},
        {"empty file", {}, QByteArray(), true},
        {"no TINI yet", {"create table OTHER(X integer)"}, {}, true},
        {"TINI with one more column", {"create table TINI(SESSAO text, CHAVE text, VALOR text, EXTRA text)"}, {}, true},
    };
    // Each case starts from no connection and no file, then builds the file from raw bytes or from
    // statements. Its bytes are captured before open and compared afterwards, whether open
    // succeeds or throws.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        TZOQIni::Close();
        TZOQIni::ClearConnectionDefinition();
        local.reset();
        QFile::remove(databasePath());
        // Statements run through the test's connection, which creates the file as a real SQLite
        // database.
        if (c.statements.isEmpty()) {
            QFile file(databasePath());
            ASSERT_TRUE(file.open(QIODevice::WriteOnly));
            file.write(c.bytes);
        } else {
            for (const QString& statement : c.statements)
                rows(statement);
        }
        QFile file(databasePath());
        ASSERT_TRUE(file.open(QIODevice::ReadOnly));
        const QByteArray before = file.readAll();
        file.close();

        local.emplace();
        // An empty file, a database without TINI, and a TINI with an extra column are accepted. A
        // bad header, a TINI missing SESSAO, or a TINI that is a view are rejected, and no
        // connection definition is left.
        if (c.usable) {
            EXPECT_NO_THROW(local->open());
            EXPECT_TRUE(local->isOpen());
            EXPECT_TRUE(TZOQIni::HasConnectionDefinition());
        } else {
            EXPECT_THROW(local->open(), LocalStoreError);
            EXPECT_FALSE(local->isOpen());
            EXPECT_FALSE(TZOQIni::HasConnectionDefinition());
        }
        ASSERT_TRUE(file.open(QIODevice::ReadOnly));
        EXPECT_EQ(file.readAll(), before);
    }
}

TEST_F(LocalStoreTest, SurvivesAKillBetweenWrites)
{
    // The child is this same binary with the marker variable set and the same working folder. It
    // therefore writes into the database this test reads.
    QProcess child;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QString::fromLatin1(kCrashChildEnv), QStringLiteral("1"));
    child.setProcessEnvironment(environment);
    child.setWorkingDirectory(dir.path());
    child.setProgram(QCoreApplication::applicationFilePath());
    // Global set-up runs only when some test is selected; the child never reaches it.
    child.setArguments({QStringLiteral("--gtest_filter=LocalStoreTest.SurvivesAKillBetweenWrites")});
    child.start();
    ASSERT_TRUE(child.waitForStarted(10000));

    int reported = -1;
    QByteArray pending;
    // Appends new output and keeps the number on the last complete line. A partial line waits in
    // pending until its newline arrives.
    const auto readProgress = [&] {
        pending += child.readAllStandardOutput();
        qsizetype end;
        while ((end = pending.indexOf('\n')) >= 0) {
            reported = pending.left(end).toInt();
            pending.remove(0, end + 1);
        }
    };
    ASSERT_TRUE(test::waitUntil(
        [&] { readProgress(); return reported >= 60 || child.state() == QProcess::NotRunning; }, 60000));
    ASSERT_EQ(child.state(), QProcess::Running) << child.readAllStandardError().toStdString();
    // The kill can land at any point inside a write.
    child.kill(); // SIGKILL: no chance to clean up
    ASSERT_TRUE(child.waitForFinished(10000));
    EXPECT_EQ(child.exitStatus(), QProcess::CrashExit);
    readProgress();
    // Numbering starts at 0, so reported + 1 pairs were complete.
    std::fprintf(stderr, "[ figure ] %d write pairs reported before the kill\n", reported + 1);

    // The file must pass SQLite's own integrity check after the kill.
    EXPECT_EQ(column(rows("pragma integrity_check")), QStringList{"ok"});
    const QList<QStringList> stored = rows("select CHAVE, VALOR from TINI where SESSAO = 'CRASH'");
    int keys = 0;
    for (const QStringList& row : stored) {
        const QString& key = row[0];
        if (key == u"LAST") {
            // Takes the number before ':' to rebuild the expected value. LAST can be newer than
            // the last printed number, but never older, and its text must be whole.
            const int last = row[1].section(u':', 0, 0).toInt();
            EXPECT_GE(last, reported);
            EXPECT_EQ(row[1], crashValue(last));
        } else {
            ++keys;
            // Each K<i> row must hold exactly crashValue(i), so no torn value survives.
            EXPECT_EQ(row[1], crashValue(key.mid(1).toInt())) << key.toStdString();
        }
    }
    // Every reported key is there; at most the one in flight besides.
    EXPECT_GE(keys, reported + 1);
    EXPECT_LE(keys, reported + 2);
    // LAST was written many times but stays one row, so repeated SetValue updates rather than
    // inserts.
    EXPECT_EQ(column(rows("select count(*) from TINI where CHAVE = 'LAST'")), QStringList{"1"});
}

// --- configuration ---------------------------------------------------------------------------

TEST_F(LocalStoreTest, EmptyStoreLoadsDefaultsAndStoresAFreshGuid)
{
    openLocal();
    // On an empty store every property keeps its default. Telas is empty and the TLS paths are
    // blank.
    TConfigPanora config;
    config.CarregarConfiguracao();
    EXPECT_EQ(config.ID(), 0);
    EXPECT_EQ(config.Nome(), u"PANORA_0");
    EXPECT_EQ(config.Mensageria().Porta(), 5040);
    EXPECT_EQ(config.Mensageria().MqttPort(), 1883);
    EXPECT_TRUE(config.Mensageria().TlsCaFile().isEmpty() && config.Mensageria().TlsCertFile().isEmpty()
                && config.Mensageria().TlsKeyFile().isEmpty());
    EXPECT_EQ(config.Mensageria().Chave(), u"000.000.000");
    EXPECT_EQ(config.Mensageria().IP(), DefaultBrokerHost());
    EXPECT_EQ(config.QTDE_HORAS(), 10);
    EXPECT_EQ(config.QTDE_HORAS_HISTORICO(), 3);
    EXPECT_TRUE(config.EXIBIR_FOTO_FUNCIONARIO());
    EXPECT_FALSE(config.TeclaCheia());
    EXPECT_TRUE(config.DASHBOARD_CODIGO().isEmpty());
    EXPECT_TRUE(config.TAREFA_CAMPO_01().isEmpty() && config.TAREFA_CAMPO_03_PREFIXO().isEmpty());
    EXPECT_TRUE(config.Telas().empty());

    // Braced upper-case hex in 8-4-4-4-12 groups, 38 characters in all.
    static const QRegularExpression guidForm(
        QStringLiteral("^\\{[0-9A-F]{8}-[0-9A-F]{4}-[0-9A-F]{4}-[0-9A-F]{4}-[0-9A-F]{12}\\}$"));
    EXPECT_TRUE(guidForm.match(config.GUID()).hasMatch()) << config.GUID().toStdString();
    // Only the GUID is written by a load.
    EXPECT_EQ(rows("select CHAVE, VALOR from TINI"), (QList<QStringList>{{"GUID_PANORA", config.GUID()}}));

    // A second load reads back the stored GUID instead of making a new one.
    TConfigPanora again;
    again.CarregarConfiguracao();
    EXPECT_EQ(again.GUID(), config.GUID());

    // A blank stored GUID is replaced.
    TZOQIni::SetValue(kSection, QStringLiteral("GUID_PANORA"), QStringLiteral(" \t"));
    TConfigPanora renewed;
    renewed.CarregarConfiguracao();
    EXPECT_TRUE(guidForm.match(renewed.GUID()).hasMatch());
    EXPECT_NE(renewed.GUID(), config.GUID());
    EXPECT_EQ(TZOQIni::GetValue(kSection, QStringLiteral("GUID_PANORA"), QString()), renewed.GUID());
}

TEST_F(LocalStoreTest, StoredTextsAreReadByTheirRules)
{
    openLocal();
    using Read = std::function<QString(const TConfigPanora&)>;
    // Each reader turns one loaded property into text, so all cases share one comparison.
    const Read teclaCheia = [](const TConfigPanora& c) { return QString::number(c.TeclaCheia()); };
    const Read photo = [](const TConfigPanora& c) { return QString::number(c.EXIBIR_FOTO_FUNCIONARIO()); };
    const Read horas = [](const TConfigPanora& c) { return QString::number(c.QTDE_HORAS()); };
    const Read historico = [](const TConfigPanora& c) { return QString::number(c.QTDE_HORAS_HISTORICO()); };
    const Read porta = [](const TConfigPanora& c) { return QString::number(c.Mensageria().Porta()); };
    const Read idNome = [](const TConfigPanora& c) { return QStringLiteral("%1 %2").arg(c.ID()).arg(c.Nome()); };
    const Read mqtt = [](const TConfigPanora& c) { return QString::number(c.Mensageria().MqttPort()); };
    const Read tls = [](const TConfigPanora& c) {
        return QStringList{c.Mensageria().TlsCaFile(), c.Mensageria().TlsCertFile(), c.Mensageria().TlsKeyFile()}.join(u'|');
    };
    // Keys are written in sequence and never cleared, so earlier cases stay stored. The three TLS
    // cases rely on this to build up "ca|cert|key". Flags are true only for exact "SIM". Numbers
    // must be plain digits that fit an int: "5.0", " 5", "" and "99999999999" fall back to 10. The
    // MQTT port must lie between 1 and 65535. With NOME unset, the name follows the ID, as in
    // "PANORA_-7".
    const struct { const char* key; QString stored; Read read; QString expected; } cases[] = {
        {"TELA_CHEIA", "SIM", teclaCheia, "1"},
        {"TELA_CHEIA", "sim", teclaCheia, "0"},
        {"TELA_CHEIA", " SIM", teclaCheia, "0"},
        {"EXIBIR_FOTO_FUNCIONARIO", "NAO", photo, "0"},
        {"EXIBIR_FOTO_FUNCIONARIO", "Sim", photo, "0"},
        {"EXIBIR_FOTO_FUNCIONARIO", "SIM", photo, "1"},
        {"QTDE_HORAS", "24", horas, "24"},
        {"QTDE_HORAS", "abc", horas, "10"},
        {"QTDE_HORAS", "5.0", horas, "10"},
        {"QTDE_HORAS", " 5", horas, "10"},
        {"QTDE_HORAS", "", horas, "10"},
        {"QTDE_HORAS", "99999999999", horas, "10"},
        {"QTDE_HORAS_HISTORICO", "6", historico, "6"},
        {"QTDE_HORAS_HISTORICO", "x", historico, "3"},
        {"SERVIDOR_PORTA", "1883", porta, "1883"},
        {"SERVIDOR_PORTA", "50x", porta, "5040"},
        // The MQTT port is its own key; anything but a port number reads as 1883.
        {"PORTA_MQTT", "1884", mqtt, "1884"},
        {"PORTA_MQTT", "65535", mqtt, "65535"},
        {"PORTA_MQTT", "0", mqtt, "1883"},
        {"PORTA_MQTT", "65536", mqtt, "1883"},
        {"PORTA_MQTT", "-1884", mqtt, "1883"},
        {"PORTA_MQTT", " 1884", mqtt, "1883"},
        {"PORTA_MQTT", "18a4", mqtt, "1883"},
        {"PORTA_MQTT", "", mqtt, "1883"},
        {"MQTT_CAFILE", "/etc/panora/ca.pem", tls, "/etc/panora/ca.pem||"},
        {"MQTT_CERT", "/etc/panora/cert.pem", tls, "/etc/panora/ca.pem|/etc/panora/cert.pem|"},
        {"MQTT_KEY", "/etc/panora/key.pem", tls, "/etc/panora/ca.pem|/etc/panora/cert.pem|/etc/panora/key.pem"},
        {"ID_PANORA", "12", idNome, "12 PANORA_12"},
        {"ID_PANORA", "-7", idNome, "-7 PANORA_-7"},
        {"ID_PANORA", "1e3", idNome, "0 PANORA_0"},
    };
    // Each case loads a fresh config, so only what is stored can affect the result.
    for (const auto& c : cases) {
        TZOQIni::SetValue(kSection, QLatin1String(c.key), c.stored);
        TConfigPanora config;
        config.CarregarConfiguracao();
        EXPECT_EQ(c.read(config), c.expected) << c.key << " = '" << c.stored.toStdString() << "'";
    }
}

TEST_F(LocalStoreTest, SaveAndRestartKeepEveryPropertyInKeyOrder)
{
    openLocal();
    TConfigPanora saved;
    // The GUID and the TLS CA path are set but never saved. They are missing from the rows below
    // and empty or new after the restart.
    saved.SetGUID(QStringLiteral("{NOT-WRITTEN-BY-SAVE}"));
    saved.SetID(42);
    saved.SetNome(QStringLiteral("Linha de prensas"));
    saved.SetDASHBOARD_CODIGO(QStringLiteral("DB-7"));
    saved.Mensageria().SetChave(QStringLiteral("123.456.789"));
    saved.Mensageria().SetIP(QStringLiteral("broker.plant"));
    saved.Mensageria().SetPorta(1883);
    saved.Mensageria().SetMqttPort(8883);
    saved.Mensageria().SetTlsCaFile(QStringLiteral("/not/written.pem"));
    saved.SetQTDE_HORAS(16);
    saved.SetQTDE_HORAS_HISTORICO(5);
    saved.SetTAREFA_CAMPO_01_PREFIXO(QStringLiteral("P1"));
    saved.SetTAREFA_CAMPO_01(QStringLiteral("C1"));
    saved.SetTAREFA_CAMPO_02_PREFIXO(QStringLiteral("P2"));
    saved.SetTAREFA_CAMPO_02(QStringLiteral("C2"));
    saved.SetTAREFA_CAMPO_03_PREFIXO(QStringLiteral("P3"));
    saved.SetTAREFA_CAMPO_03(QStringLiteral("Observação"));
    saved.SetTeclaCheia(true);
    saved.SetEXIBIR_FOTO_FUNCIONARIO(false);
    // Saving twice still leaves one row per key. The 17 keys appear in a fixed order, with flags
    // stored as "SIM" and "NAO".
    saved.SalvarConfiguracao();
    saved.SalvarConfiguracao();

    EXPECT_EQ(rows("select CHAVE, VALOR from TINI order by rowid"),
              (QList<QStringList>{{"ID_PANORA", "42"},
                                  {"DASHBOARD_CODIGO", "DB-7"},
                                  {"NOME", "Linha de prensas"},
                                  {"ID_EMPRESA", "123.456.789"},
                                  {"SERVIDOR_NOME", "broker.plant"},
                                  {"SERVIDOR_PORTA", "1883"},
                                  {"QTDE_HORAS", "16"},
                                  {"QTDE_HORAS_HISTORICO", "5"},
                                  {"TAREFA_CAMPO_01_PREFIXO", "P1"},
                                  {"TAREFA_CAMPO_01", "C1"},
                                  {"TAREFA_CAMPO_02_PREFIXO", "P2"},
                                  {"TAREFA_CAMPO_02", "C2"},
                                  {"TAREFA_CAMPO_03_PREFIXO", "P3"},
                                  {"TAREFA_CAMPO_03", QStringLiteral("Observação")},
                                  {"TELA_CHEIA", "SIM"},
                                  {"EXIBIR_FOTO_FUNCIONARIO", "NAO"},
                                  {"PORTA_MQTT", "8883"}}));

    // Restart: both connections go away and come back.
    TZOQIni::Close();
    TZOQIni::ClearConnectionDefinition();
    local.reset();
    openLocal();
    TConfigPanora loaded;
    loaded.CarregarConfiguracao();
    EXPECT_EQ(loaded.ID(), 42);
    EXPECT_EQ(loaded.Nome(), saved.Nome());
    EXPECT_EQ(loaded.DASHBOARD_CODIGO(), saved.DASHBOARD_CODIGO());
    EXPECT_EQ(loaded.GUID().size(), 38);
    // No GUID was saved, so the load makes a new 38-character one.
    EXPECT_NE(loaded.GUID(), saved.GUID());
    EXPECT_EQ(loaded.Mensageria().Chave(), saved.Mensageria().Chave());
    EXPECT_EQ(loaded.Mensageria().IP(), saved.Mensageria().IP());
    EXPECT_EQ(loaded.Mensageria().Porta(), 1883);
    EXPECT_EQ(loaded.Mensageria().MqttPort(), 8883);
    EXPECT_TRUE(loaded.Mensageria().TlsCaFile().isEmpty());
    EXPECT_EQ(loaded.QTDE_HORAS(), 16);
    EXPECT_EQ(loaded.QTDE_HORAS_HISTORICO(), 5);
    EXPECT_EQ(loaded.TAREFA_CAMPO_01_PREFIXO(), u"P1");
    EXPECT_EQ(loaded.TAREFA_CAMPO_01(), u"C1");
    EXPECT_EQ(loaded.TAREFA_CAMPO_02_PREFIXO(), u"P2");
    EXPECT_EQ(loaded.TAREFA_CAMPO_02(), u"C2");
    EXPECT_EQ(loaded.TAREFA_CAMPO_03_PREFIXO(), u"P3");
    EXPECT_EQ(loaded.TAREFA_CAMPO_03(), saved.TAREFA_CAMPO_03());
    EXPECT_TRUE(loaded.TeclaCheia());
    EXPECT_FALSE(loaded.EXIBIR_FOTO_FUNCIONARIO());
}

TEST_F(LocalStoreTest, SetDefaultValueResetsOnlyTheChartSettings)
{
    openLocal();
    TConfigPanora config;
    config.SetID(9);
    config.SetNome(QStringLiteral("T9"));
    config.SetGUID(QStringLiteral("{G}"));
    config.SetTeclaCheia(true);
    config.Mensageria().SetPorta(1);
    config.Telas().push_back(std::make_unique<TConfigTela>(ETelaPanora::tvSetores, 20));
    config.SetQTDE_HORAS(30);
    config.SetQTDE_HORAS_HISTORICO(8);
    config.SetTAREFA_CAMPO_02(QStringLiteral("C2"));
    config.SetTAREFA_CAMPO_03_PREFIXO(QStringLiteral("P3"));
    config.SetEXIBIR_FOTO_FUNCIONARIO(false);

    // Reading once makes the table exist, so the count at the end reads a real table instead of
    // failing.
    TZOQIni::GetValue(kSection, QStringLiteral("NOME"), QString()); // the table exists now

    // Resets the hour counts, the task fields and the photo flag. ID, name, GUID, fullscreen, port
    // and the screen list are kept. The screen keeps its 20 seconds with TempoExec at 0, and
    // nothing is written to TINI.
    config.SetDefaultValue();
    EXPECT_EQ(config.QTDE_HORAS(), 10);
    EXPECT_EQ(config.QTDE_HORAS_HISTORICO(), 3);
    EXPECT_TRUE(config.TAREFA_CAMPO_02().isEmpty());
    EXPECT_TRUE(config.TAREFA_CAMPO_03_PREFIXO().isEmpty());
    EXPECT_TRUE(config.EXIBIR_FOTO_FUNCIONARIO());
    EXPECT_EQ(config.ID(), 9);
    EXPECT_EQ(config.Nome(), u"T9");
    EXPECT_EQ(config.GUID(), u"{G}");
    EXPECT_TRUE(config.TeclaCheia());
    EXPECT_EQ(config.Mensageria().Porta(), 1);
    ASSERT_EQ(config.Telas().size(), 1u);
    EXPECT_EQ(config.Telas()[0]->Segundos(), 20);
    EXPECT_EQ(config.Telas()[0]->TempoExec(), 0);
    EXPECT_EQ(column(rows("select count(*) from TINI")), QStringList{"0"});
}

TEST(TelaPanora, FromStringTrimsThenMatchesExactly)
{
    // FromString trims surrounding whitespace, then matches case-sensitively. Any other text,
    // including "TVSETORES" and "tvDashBoard", gives tvGeral.
    const struct { QString text; ETelaPanora expected; } cases[] = {
        {" tvSetores ", ETelaPanora::tvSetores},
        {"\ttvFatosRelevantes\r\n", ETelaPanora::tvFatosRelevantes},
        {"tvProgramacaoFabrica", ETelaPanora::tvProgramacaoFabrica},
        {"TVSETORES", ETelaPanora::tvGeral},
        {"tvDashBoard", ETelaPanora::tvGeral},
        {"tvGeral", ETelaPanora::tvGeral},
        {"", ETelaPanora::tvGeral},
    };
    for (const auto& c : cases)
        EXPECT_EQ(TTelaPanoraHelper::FromString(c.text), c.expected) << c.text.toStdString();

    // tvDashBoard is left out of the round trip: ToString gives it an empty string, which reads
    // back as tvGeral.
    for (ETelaPanora tela : {ETelaPanora::tvGeral, ETelaPanora::tvProgramacaoFabrica,
                             ETelaPanora::tvFatosRelevantes, ETelaPanora::tvSetores})
        EXPECT_EQ(TTelaPanoraHelper::FromString(TTelaPanoraHelper::ToString(tela)), tela);
    EXPECT_EQ(TTelaPanoraHelper::ToString(ETelaPanora::tvFatosRelevantes), u"tvFatosRelevantes");
    EXPECT_EQ(TTelaPanoraHelper::ToString(ETelaPanora::tvDashBoard), QString());
}
