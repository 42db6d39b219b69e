/*
 * Stores section/key/value strings in one SQLite table, TINI, through a single function-local
 * state: the database path set as the connection definition and one reusable query. GetValue and
 * SetValue each start with ensureStore. It returns false while no path is set; otherwise it opens
 * the named store connection on that path when that connection is closed, creating TINI if absent.
 * LocalDatabase opens its own connection on the working-folder file, probes it, then hands its
 * path to the store. Failures throw LocalStoreError with the driver's error text.
 */
#include "app/zoq_ini.h"

#include <QFileInfo>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QVariant>
#include <optional>

namespace panora {
namespace {

const QString kStoreConnectionName = QStringLiteral("panora.ZOQIni");
const QString kDriver = QStringLiteral("QSQLITE");

// Statement texts, one element per line, lines joined by "\n".
const QString kCreateTable = QStringLiteral("create table TINI(\n"
                                            "  SESSAO varchar(50),\n"
                                            "  CHAVE varchar(50),\n"
                                            "  VALOR varchar(500)\n"
                                            ");");
const QString kSelectValue = QStringLiteral("select VALOR\n"
                                            "from   TINI\n"
                                            "where\n"
                                            "      CHAVE  = :CHAVE\n"
                                            "  and SESSAO = :SESSAO");
const QString kCountValue = QStringLiteral("select count(VALOR) QTDE\n"
                                           "from   TINI\n"
                                           "where\n"
                                           "      CHAVE  = :CHAVE\n"
                                           "  and SESSAO = :SESSAO");
const QString kUpdateValue =
    QStringLiteral("update TINI set VALOR = :VALOR where SESSAO = :SESSAO and CHAVE = :CHAVE");
const QString kInsertValue =
    QStringLiteral("insert into TINI (SESSAO,CHAVE,VALOR) values (:SESSAO,:CHAVE,:VALOR)");

// No definition means the store is inert; the query lives on the store connection and is reset
// whenever that connection closes or reopens.
struct StoreState {
    std::optional<QString> definition;
    std::optional<QSqlQuery> query;
};

StoreState& store()
{
    static StoreState state;
    return state;
}

[[noreturn]] void fail(const QString& what, const QSqlError& error)
{
    throw LocalStoreError(QStringLiteral("Local store: %1: %2").arg(what, error.text()).toStdString());
}

// A null QString would be bound as SQL NULL; values are always stored as text.
QVariant asText(const QString& text)
{
    // CHAVE = NULL never matches in SQL, so a key bound as NULL could not find its own row; here
    // null and empty become one key.
    return text.isNull() ? QVariant(QStringLiteral("")) : QVariant(text);
}

void runSetup(QSqlDatabase& db, const QString& statement)
{
    QSqlQuery setup(db);
    if (!setup.exec(statement)) {
        // The error is copied first, as it belongs to the query, and the query is released before
        // the connection closes.
        const QSqlError error = setup.lastError();
        setup = QSqlQuery();
        db.close();
        fail(QStringLiteral("cannot prepare \"%1\"").arg(db.databaseName()), error);
    }
}

// Common preamble: false while the store is inert, otherwise the store query is ready.
bool ensureStore()
{
    StoreState& s = store();
    if (!s.definition)
        return false;
    QSqlDatabase db = QSqlDatabase::contains(kStoreConnectionName)
                          ? QSqlDatabase::database(kStoreConnectionName, false)
                          : QSqlDatabase::addDatabase(kDriver, kStoreConnectionName);
    if (!db.isOpen()) {
        // A query from before the connection closed is dropped here and rebuilt below.
        s.query.reset();
        db.setDatabaseName(*s.definition);
        if (!db.open())
            fail(QStringLiteral("cannot open \"%1\"").arg(*s.definition), db.lastError());
        // Every write is synced through the rollback journal: a crash between two writes
        // leaves the file intact. FULL is SQLite's default; it is stated so nobody relaxes it.
        runSetup(db, QStringLiteral("PRAGMA synchronous = FULL"));
        // Created only when absent, so stored values survive each reopen.
        if (!db.tables().contains(QStringLiteral("TINI"), Qt::CaseInsensitive))
            runSetup(db, kCreateTable);
    }
    if (!db.isOpen())
        return false;
    if (!s.query)
        s.query.emplace(db);
    return true;
}

// A database file the store cannot use fails here, before anything is read into the
// configuration or written to the file.
void probe(QSqlDatabase& db)
{
    QSqlQuery query(db);
    // Fails when the file is not an SQLite database.
    if (!query.exec(QStringLiteral("select count(*) from sqlite_master")))
        fail(QStringLiteral("cannot read \"%1\"").arg(db.databaseName()), query.lastError());
    query.finish();
    // Views too: a view named TINI would refuse the writes.
    if (!db.tables(QSql::AllTables).contains(QStringLiteral("TINI"), Qt::CaseInsensitive))
        return;
    // Prepared, never run: preparing fails when TINI lacks a column that a statement names. A file
    // without TINI passes, since ensureStore creates it.
    for (const QString& statement : {kSelectValue, kCountValue, kUpdateValue, kInsertValue}) {
        if (!query.prepare(statement))
            fail(QStringLiteral("table TINI of \"%1\" does not fit").arg(db.databaseName()), query.lastError());
    }
}

void prepare(QSqlQuery& query, const QString& text)
{
    if (!query.prepare(text))
        fail(QStringLiteral("cannot prepare statement"), query.lastError());
}

void execute(QSqlQuery& query)
{
    if (!query.exec()) {
        const QSqlError error = query.lastError();
        query.finish();
        fail(QStringLiteral("statement failed"), error);
    }
}

} // namespace

QString TZOQIni::GetValue(const QString& pSession, const QString& pKey, const QString& pDefault)
{
    if (!ensureStore())
        return pDefault;
    QSqlQuery& query = *store().query;
    QString result = pDefault;
    // Re-prepared on every call, since the shared query may still hold another statement.
    prepare(query, kSelectValue);
    query.bindValue(QStringLiteral(":CHAVE"), asText(pKey));
    query.bindValue(QStringLiteral(":SESSAO"), asText(pSession));
    execute(query);
    // No row leaves the default; with several rows for the pair, the first one returned wins.
    if (query.next())
        result = query.value(0).toString();
    query.finish();
    return result;
}

void TZOQIni::SetValue(const QString& pSession, const QString& pKey, const QString& pValue)
{
    if (!ensureStore())
        return;
    QSqlQuery& query = *store().query;
    prepare(query, kCountValue);
    query.bindValue(QStringLiteral(":CHAVE"), asText(pKey));
    query.bindValue(QStringLiteral(":SESSAO"), asText(pSession));
    execute(query);
    // This code never writes VALOR as NULL, so count(VALOR) counts the pair's rows; no result row
    // counts as none.
    const int count = query.next() ? query.value(0).toInt() : 0;
    query.finish();

    // Example: the first SetValue on a pair inserts a row, and the second finds count 1 and
    // updates it.
    prepare(query, count > 0 ? kUpdateValue : kInsertValue);
    query.bindValue(QStringLiteral(":SESSAO"), asText(pSession));
    query.bindValue(QStringLiteral(":CHAVE"), asText(pKey));
    query.bindValue(QStringLiteral(":VALOR"), asText(pValue));
    execute(query);
    query.finish();
}

void TZOQIni::SetConnectionDefinition(const QString& databasePath)
{
    StoreState& s = store();
    // Setting the same path again keeps the connection and query; a different path closes them,
    // and the next use opens the new file.
    if (s.definition && *s.definition != databasePath)
        Close();
    s.definition = databasePath;
}

void TZOQIni::ClearConnectionDefinition()
{
    // The connection stays open; calls turn inert at once because ensureStore checks the
    // definition first.
    store().definition.reset();
}

bool TZOQIni::HasConnectionDefinition()
{
    return store().definition.has_value();
}

void TZOQIni::Close()
{
    // The query goes first, then the handle in its own block: removeDatabase needs every use of
    // the connection released.
    store().query.reset();
    if (QSqlDatabase::contains(kStoreConnectionName)) {
        {
            QSqlDatabase db = QSqlDatabase::database(kStoreConnectionName, false);
            db.close();
        }
        QSqlDatabase::removeDatabase(kStoreConnectionName);
    }
}

LocalDatabase::LocalDatabase(QString connectionName)
    : m_connectionName(std::move(connectionName))
{
}

LocalDatabase::~LocalDatabase()
{
    if (QSqlDatabase::contains(m_connectionName)) {
        {
            QSqlDatabase db = QSqlDatabase::database(m_connectionName, false);
            db.close();
        }
        QSqlDatabase::removeDatabase(m_connectionName);
    }
}

void LocalDatabase::open()
{
    // Before connect: the SQLite driver on the file of the working folder.
    QSqlDatabase db = QSqlDatabase::contains(m_connectionName)
                          ? QSqlDatabase::database(m_connectionName, false)
                          : QSqlDatabase::addDatabase(kDriver, m_connectionName);
    // Relative name: the path depends on the working folder that is current when open runs.
    const QString path = QFileInfo(QString::fromLatin1(kLocalDatabaseFileName)).absoluteFilePath();
    if (!db.isOpen()) {
        db.setDatabaseName(path);
        if (!db.open())
            fail(QStringLiteral("cannot open \"%1\"").arg(path), db.lastError());
        try {
            probe(db);
        } catch (const LocalStoreError&) {
            db.close();
            throw;
        }
    }
    // Read back from the connection, which keeps its file when it was already open; handing it
    // over closes the store connection when the store's previous path differs.
    m_databasePath = db.databaseName();
    // After connect: the store follows this connection's definition.
    TZOQIni::SetConnectionDefinition(m_databasePath);
}

bool LocalDatabase::isOpen() const
{
    return QSqlDatabase::contains(m_connectionName) && QSqlDatabase::database(m_connectionName, false).isOpen();
}

} // namespace panora
