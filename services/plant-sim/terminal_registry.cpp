/*
 * Keeps the mapping from normalized terminal GUIDs to integer IDs in a SQLite table through Qt
 * SQL. The constructor registers a uniquely named connection and creates the table. Every later
 * method fetches that connection by name and runs its statements through run(), which prepares,
 * binds positionally and executes, turning any failure into TerminalRegistryError. registrar reads
 * and writes inside one transaction and rolls back on any exception. The destructor closes and
 * removes the named connection.
 */
#include "services/plant-sim/terminal_registry.h"

#include "messaging/clock.h"

#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QVariant>

#include <atomic>

namespace panora::plantsim {

namespace {

// Numbers the connection names so that each instance gets its own. It is atomic, so instances
// built on different threads still get distinct numbers.
std::atomic<int> g_connections{0};

[[noreturn]] void fail(const QString& what, const QSqlError& error)
{
    throw TerminalRegistryError((what + QStringLiteral(": ") + error.text()).toStdString());
}

// Values bind to the ? placeholders in the order given. The SQL text is included in the error
// message on failure.
QSqlQuery run(const QSqlDatabase& db, const QString& sql, const QVariantList& values = {})
{
    QSqlQuery query(db);
    if (!query.prepare(sql))
        fail(QStringLiteral("terminal registry: cannot prepare \"%1\"").arg(sql), query.lastError());
    for (const QVariant& v : values)
        query.addBindValue(v);
    if (!query.exec())
        fail(QStringLiteral("terminal registry: \"%1\" failed").arg(sql), query.lastError());
    return query;
}

} // namespace

TerminalRegistry::TerminalRegistry(const QString& path)
    : m_path(path)
    , m_connection(QStringLiteral("plant-sim-registry-%1").arg(++g_connections))
{
    QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), m_connection);
    db.setDatabaseName(path);
    try {
        if (!db.open())
            fail(QStringLiteral("terminal registry: cannot open %1").arg(path), db.lastError());
        run(db, QStringLiteral("CREATE TABLE IF NOT EXISTS TERMINAL ("
                               "ID INTEGER PRIMARY KEY, "
                               "GUID TEXT NOT NULL UNIQUE, "
                               "NOME TEXT NOT NULL DEFAULT '', "
                               "PRIMEIRO_REGISTRO TEXT NOT NULL, "
                               "ULTIMO_REGISTRO TEXT NOT NULL)"));
    } catch (...) {
        // The handle is reset to an empty QSqlDatabase before removeDatabase, because Qt warns
        // when a connection is removed while a handle still refers to it.
        db.close();
        db = QSqlDatabase();
        QSqlDatabase::removeDatabase(m_connection);
        throw;
    }
}

TerminalRegistry::~TerminalRegistry()
{
    {
        QSqlDatabase db = QSqlDatabase::database(m_connection, false);
        db.close();
    }
    QSqlDatabase::removeDatabase(m_connection);
}

QString TerminalRegistry::normalizedGuid(const QString& guid)
{
    // " ab-12 " becomes "AB-12". The same form is used for storing and for lookup, so case or
    // surrounding spaces never split one terminal into two.
    return guid.trimmed().toUpper();
}

int TerminalRegistry::registrar(const QString& guid, const QString& nome, int claimedId)
{
    const QString key = normalizedGuid(guid);
    if (key.isEmpty())
        throw TerminalRegistryError("terminal registry: a terminal without GUID cannot be registered");
    QSqlDatabase db = QSqlDatabase::database(m_connection, false);
    // Taken once, so a new row's first and last registration times are identical.
    const QString now = Clock::now().toString(Qt::ISODate);
    if (!db.transaction())
        fail(QStringLiteral("terminal registry: cannot start a transaction"), db.lastError());
    try {
        int id = 0;
        QSqlQuery known = run(db, QStringLiteral("SELECT ID FROM TERMINAL WHERE GUID = ?"), {key});
        if (known.next()) {
            id = known.value(0).toInt();
            // A known GUID always keeps its stored ID and ignores claimedId; only the name and the
            // last registration time change.
            run(db, QStringLiteral("UPDATE TERMINAL SET NOME = ?, ULTIMO_REGISTRO = ? WHERE ID = ?"), {nome, now, id});
        } else {
            // Example: with IDs 1 and 3 stored, a new GUID claiming 2 gets 2, while one claiming 3
            // or 0 gets MAX+1 = 4.
            if (claimedId > 0) {
                QSqlQuery taken = run(db, QStringLiteral("SELECT 1 FROM TERMINAL WHERE ID = ?"), {claimedId});
                if (!taken.next())
                    id = claimedId;
            }
            if (id == 0) {
                QSqlQuery top = run(db, QStringLiteral("SELECT COALESCE(MAX(ID), 0) + 1 FROM TERMINAL"));
                // On an empty table COALESCE gives 0 + 1 = 1; the fallback of 1 covers a query
                // that returns no row.
                id = top.next() ? top.value(0).toInt() : 1;
            }
            run(db, QStringLiteral("INSERT INTO TERMINAL (ID, GUID, NOME, PRIMEIRO_REGISTRO, ULTIMO_REGISTRO) "
                                   "VALUES (?, ?, ?, ?, ?)"),
                {id, key, nome, now, now});
        }
        // A failed commit throws into the handler below, so the transaction is still rolled back.
        if (!db.commit())
            fail(QStringLiteral("terminal registry: cannot commit"), db.lastError());
        return id;
    } catch (...) {
        // Rolls back, then rethrows the original exception unchanged to the caller.
        db.rollback();
        throw;
    }
}

std::optional<TerminalRegistry::Terminal> TerminalRegistry::find(const QString& guid) const
{
    QSqlDatabase db = QSqlDatabase::database(m_connection, false);
    QSqlQuery q = run(db, QStringLiteral("SELECT ID, GUID, NOME FROM TERMINAL WHERE GUID = ?"), {normalizedGuid(guid)});
    if (!q.next())
        return std::nullopt;
    return Terminal{q.value(0).toInt(), q.value(1).toString(), q.value(2).toString()};
}

int TerminalRegistry::count() const
{
    QSqlDatabase db = QSqlDatabase::database(m_connection, false);
    QSqlQuery q = run(db, QStringLiteral("SELECT COUNT(*) FROM TERMINAL"));
    // COUNT(*) returns one row even on an empty table; 0 is only the fallback when no row comes
    // back.
    return q.next() ? q.value(0).toInt() : 0;
}

} // namespace panora::plantsim
