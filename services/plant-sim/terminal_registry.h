#pragma once
// The terminal IDs the server handed out, one per terminal GUID, in a small SQLite file of its
// own (Qt's QSQLITE driver), so that a terminal keeps its ID across restarts of both sides.
#include <QString>

#include <optional>
#include <stdexcept>

namespace panora::plantsim {

class TerminalRegistryError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

class TerminalRegistry {
public:
    struct Terminal {
        int id = 0;
        QString guid;
        QString nome;
    };

    // Opens the file, creating it and its table when missing. Throws TerminalRegistryError.
    explicit TerminalRegistry(const QString& path);
    ~TerminalRegistry();
    TerminalRegistry(const TerminalRegistry&) = delete;
    TerminalRegistry& operator=(const TerminalRegistry&) = delete;

    // The ID of the terminal with this GUID (compared trimmed and upper-cased): the one stored
    // for it; else the ID it claims when that is above 0 and held by no other GUID (a terminal
    // that got it from an earlier database keeps it); else one above the highest stored, 1 for
    // the first. Remembers the GUID, the name and when. Throws TerminalRegistryError for a blank
    // GUID or a database failure.
    int registrar(const QString& guid, const QString& nome, int claimedId);

    std::optional<Terminal> find(const QString& guid) const;
    int count() const;
    const QString& path() const { return m_path; }

    static QString normalizedGuid(const QString& guid);

private:
    QString m_path;
    QString m_connection;
};

} // namespace panora::plantsim
