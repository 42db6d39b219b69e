#pragma once
// The controller's record for its health report ("suporte" / "saude", messaging/health_report.h):
// when it started, when its connection was made, how many connections it made, and when the last
// data of each kind arrived.
#include "app/screen_interfaces.h"
#include "messaging/health_report.h"

#include <QString>

#include <array>
#include <optional>

namespace panora {

// Times are milliseconds since 1970 as the clock seam gives them (Clock::currentMSecsSinceEpoch),
// so tests set them. A clock set back never gives a negative age or uptime. UI thread only.
class TerminalHealth {
public:
    void started(qint64 nowMs);
    void connected(qint64 nowMs);
    void disconnected();
    void dataArrived(DataKind kind, qint64 nowMs);

    // Uptime, connection uptime (when pConnected and a connection was noted), reconnects and data
    // ages of the report at nowMs; the other fields are left as they are.
    void fill(HealthReport& report, qint64 nowMs, bool pConnected) const;

private:
    qint64 m_startedMs = 0;
    std::optional<qint64> m_connectedMs;
    int m_connections = 0;
    std::array<std::optional<qint64>, kDataKindCount> m_arrivals{};
};

// Resident memory of this process (/proc/self/statm); nothing when it cannot be read.
std::optional<qint64> residentMemoryBytes();

} // namespace panora
