#pragma once
// Local key/value store in the SQLite file of the working folder, and the controller's
// connection that decides where that file is.
#include <QString>
#include <stdexcept>

namespace panora {

// File name of the local database, without a folder: it lives in the working folder.
inline constexpr char kLocalDatabaseFileName[] = "ZOQPanora.zoq";

// Opening the local database or running one of its statements failed.
class LocalStoreError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// Single values of table TINI, grouped by section. Class-level only; UI thread only.
// Inert (defaults returned, writes dropped) until a connection definition is set.
class TZOQIni {
public:
    TZOQIni() = delete;

    // Stored value of (pSession, pKey), or pDefault. Throws LocalStoreError.
    static QString GetValue(const QString& pSession, const QString& pKey, const QString& pDefault);
    // Updates the (pSession, pKey) row or inserts one. Throws LocalStoreError.
    static void SetValue(const QString& pSession, const QString& pKey, const QString& pValue);

    // Database file the store's own connection opens on first use. A different file closes the
    // store connection so that the next use opens the new one.
    static void SetConnectionDefinition(const QString& databasePath);
    static void ClearConnectionDefinition();
    static bool HasConnectionDefinition();
    // Releases the store query and connection (program unload, tests); the next use reopens.
    static void Close();
};

// The controller's own connection to the local database. Opening it creates the file in the
// working folder and, once the file has passed the probe, makes it the store's connection
// definition.
class LocalDatabase {
public:
    explicit LocalDatabase(QString connectionName = QStringLiteral("conLocal"));
    ~LocalDatabase();
    LocalDatabase(const LocalDatabase&) = delete;
    LocalDatabase& operator=(const LocalDatabase&) = delete;

    // Opens the file and probes it: it must read as an SQLite database, and its TINI, when there
    // is one, must accept every statement of the store. The probe writes nothing. Throws
    // LocalStoreError with the driver's error text; the connection is closed again then.
    void open();
    bool isOpen() const;
    QString connectionName() const { return m_connectionName; }
    // Absolute path of the database file once opened.
    QString databasePath() const { return m_databasePath; }

private:
    QString m_connectionName;
    QString m_databasePath;
};

} // namespace panora
