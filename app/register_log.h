#pragma once
// Daily log files: one time-stamped line per event.
#include <QString>

namespace panora {

// Process-wide log writer. Lines go to <folder><base>_yyyyMMdd.log (date from Clock::now()),
// formatted "dd/MM HH:mm:ss", two blanks, the message, CR LF, in Windows-1252.
// Safe to call from any thread.
class TRegisterLog {
public:
    static TRegisterLog& i();

    // Folder := everything up to and including the last '/', base name := the rest.
    void SetProperties(const QString& pFullNameLogFile);
    // Appends one line; dropped silently while no folder is set or it cannot be created. Never
    // throws: every caller is an event handler, so a line that cannot be written (folder not
    // writable, disk full) is lost with a warning on standard error. pDanger has no effect.
    void Log(const QString& pMessage, bool pDanger = false) noexcept;
    // Forgets the location: every later line is dropped until SetProperties is called again.
    static void Destroy();

private:
    TRegisterLog() = default;
    void Append(const QString& pMessage);
};

// The program's log location: its own folder, "Log", base name "Panora".
QString DefaultLogLocation();

// Logs the line and writes it on standard error too, after "panora: ", for the service manager's
// journal. Never throws.
void LogAndTellJournal(const QString& pMessage) noexcept;

} // namespace panora
