#pragma once
// Shared pieces of the controller tests: a main window that records what it is asked to show, a
// fresh working folder per test with the log beside it, and readers of the log and the store.
#include "app/dm_principal.h"
#include "app/zoq_ini.h"
#include "messaging/clock.h"
#include "messaging/cp1252.h"
#include "tests/support/broker_fixture.h"

#include <QDir>
#include <QFile>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <memory>
#include <mutex>
#include <optional>
#include <vector>

namespace panora::test {

// Runs statements on a database file through a connection of the caller's own.
inline void execSql(const QString& path, const QStringList& statements)
{
    const QString name = QStringLiteral("execSql");
    {
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), name);
        db.setDatabaseName(path);
        ASSERT_TRUE(db.open());
        for (const QString& statement : statements) {
            QSqlQuery query(db);
            ASSERT_TRUE(query.exec(statement)) << statement.toStdString();
        }
    }
    QSqlDatabase::removeDatabase(name);
}

// SQLite treats a database whose header gives a write version above 2 (byte 18) as read-only,
// whoever opens it (root included).
inline void markReadOnly(const QString& path)
{
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::ReadWrite));
    ASSERT_TRUE(file.seek(18));
    ASSERT_EQ(file.write("\x03", 1), 1);
}

inline QByteArray fileBytes(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// Local store files the terminal cannot use, each with a part of the error text it causes.
struct UnusableStore {
    const char* name;
    void (*make)(const QString& path);
    const char* error;
};

inline const std::vector<UnusableStore>& unusableStores()
{
    static const QString tini =
        QStringLiteral("create table TINI(SESSAO varchar(50), CHAVE varchar(50), VALOR varchar(500))");
    static const std::vector<UnusableStore> stores = {
        {"not an SQLite file",
         [](const QString& path) {
             QFile file(path);
             ASSERT_TRUE(file.open(QIODevice::WriteOnly));
             file.write(QByteArray("configuração antiga, não um banco\n").repeated(100));
         },
         "file is not a database"},
        {"TINI of another shape",
         [](const QString& path) {
             execSql(path, {QStringLiteral("create table TINI(NOME text, VALOR text)"),
                            QStringLiteral("insert into TINI values ('ID_PANORA', '7')")});
         },
         "no such column"},
        {"read-only without a GUID",
         [](const QString& path) {
             execSql(path, {tini, QStringLiteral("insert into TINI values ('ZOQPANORA', 'ID_PANORA', '7')")});
             markReadOnly(path);
         },
         "readonly"},
        {"read-only without the table",
         [](const QString& path) {
             execSql(path, {QStringLiteral("create table OTHER(X integer)")});
             markReadOnly(path);
         },
         "readonly"},
    };
    return stores;
}

class FakeMainWindow : public IMainWindow {
public:
    void MostrarMensagem(const QString& pMensagem) override { messages << pMensagem; }
    void IrParaPrincipal() override {}
    void IrParaGeral() override {}
    void IrParaProgramacaoFabrica() override {}
    void IrParaFatosRelevantes() override {}
    void IrParaPlantaFabrica() override {}
    void IrParaSetup() override {}
    void AtualizarPaginacao(int, int) override {}
    ETelaAtual TelaAtual() const override { return current; }
    bool ProgramacaoFoiAberta() const override { return programming != nullptr; }
    IProgrammingScreen* ProgrammingScreen() override { return programming; }
    IOverviewScreen* OverviewScreen() override { return overview; }
    IFloorPlanScreen* FloorPlanScreen() override { return floorPlan; }
    IFactsScreen* FactsScreen() override { return facts; }

    QStringList messages;
    // What the tests make current and which screens exist.
    ETelaAtual current = ETelaAtual::Menu;
    IProgrammingScreen* programming = nullptr;
    IOverviewScreen* overview = nullptr;
    IFloorPlanScreen* floorPlan = nullptr;
    IFactsScreen* facts = nullptr;
};

// Envelopes the controller handed to its client, collected from any thread.
struct SentLog {
    mutable std::mutex mutex;
    std::vector<TProtMsg> messages;

    void attach(TDMPrincipal& controller)
    {
        controller.SetSendObserver([this](const TProtMsg& m) {
            std::lock_guard lock(mutex);
            messages.push_back(m);
        });
    }
    std::vector<TProtMsg> of(const QString& tipo, const QString& acao) const
    {
        std::lock_guard lock(mutex);
        std::vector<TProtMsg> found;
        for (const TProtMsg& m : messages)
            if (m.Tipo == tipo && m.Acao == acao)
                found.push_back(m);
        return found;
    }
    std::vector<TProtMsg> all() const
    {
        std::lock_guard lock(mutex);
        return messages;
    }
};

class ControllerTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(work.isValid());
        ASSERT_TRUE(logs.isValid());
        previousFolder = QDir::currentPath();
        ASSERT_TRUE(QDir::setCurrent(work.path()));
        TZOQIni::Close();
        TZOQIni::ClearConnectionDefinition();
    }

    void TearDown() override
    {
        controller.reset();
        TZOQIni::Close();
        TZOQIni::ClearConnectionDefinition();
        Clock::setSource({});
        QDir::setCurrent(previousFolder);
    }

    // Nothing listens on the broker port: every connection attempt fails at once.
    ControllerOptions options()
    {
        ControllerOptions o;
        o.brokerPort = freeLoopbackPort();
        o.messaging.CloudEntries = {QStringLiteral("127.0.0.1:cloud:cloud")};
        o.messaging.CloudEntriesAlternate.clear();
        o.statusWait = std::chrono::milliseconds(1);
        o.logLocation = logs.filePath(QStringLiteral("Log/Panora"));
        o.requestTermination = [this] { ++terminationRequests; };
        return o;
    }

    TDMPrincipal& start(std::optional<ControllerOptions> o = std::nullopt)
    {
        controller = std::make_unique<TDMPrincipal>(&window, o ? std::move(*o) : options());
        sent.attach(*controller);
        controller->Configuracao().Mensageria().SetIP(QStringLiteral("127.0.0.1"));
        return *controller;
    }

    // Lines of every log file, without their time stamps.
    QStringList logLines() const
    {
        QStringList lines;
        const QDir folder(logs.filePath(QStringLiteral("Log")));
        for (const QString& name : folder.entryList({QStringLiteral("Panora_*.log")}, QDir::Files, QDir::Name)) {
            QFile file(folder.filePath(name));
            if (!file.open(QIODevice::ReadOnly))
                continue;
            for (const QString& line : cp1252::decode(file.readAll()).split(QStringLiteral("\r\n"), Qt::SkipEmptyParts))
                lines << line.mid(16); // "dd/MM HH:mm:ss" and two blanks
        }
        return lines;
    }

    QString databasePath() const { return work.filePath(QString::fromLatin1(kLocalDatabaseFileName)); }

    // Value of a ZOQPANORA key in the database file, read through a connection of the test's own.
    std::optional<QString> storedValue(const QString& key) const
    {
        std::optional<QString> value;
        const QString name = QStringLiteral("readback");
        {
            QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), name);
            db.setDatabaseName(databasePath());
            db.setConnectOptions(QStringLiteral("QSQLITE_OPEN_READONLY"));
            if (db.open()) {
                QSqlQuery query(db);
                query.prepare(QStringLiteral("select VALOR from TINI where SESSAO = 'ZOQPANORA' and CHAVE = :C"));
                query.bindValue(QStringLiteral(":C"), key);
                if (query.exec() && query.next())
                    value = query.value(0).toString();
            }
        }
        QSqlDatabase::removeDatabase(name);
        return value;
    }

    // An envelope as a peer would send it to the terminal.
    static TProtMsg envelope(const QString& origin, const QString& tipo, const QString& acao,
                             const QString& mensagem = {})
    {
        TProtMsg m;
        InicializarProtMsg(m);
        m.IDOrigem = origin;
        m.IDDestino = QStringLiteral("ZOQ_PANORA_000.000.000_0_1");
        m.Tipo = tipo;
        m.Acao = acao;
        m.Mensagem = mensagem;
        return m;
    }

    // Delivered through the client's own receive path, as a publication from the broker.
    void deliver(const TProtMsg& m) { controller->ClientProtocol().ClientePublishReceived(ProtMsgToStr(m).toUtf8()); }

    QTemporaryDir work;
    QTemporaryDir logs;
    QString previousFolder;
    FakeMainWindow window;
    int terminationRequests = 0;
    SentLog sent;
    std::unique_ptr<TDMPrincipal> controller;
};

} // namespace panora::test
