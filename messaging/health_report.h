#pragma once
// The health report a terminal gives about itself when asked ("suporte" / "saude"): one row of a
// table that travels in the dataset transport text. The terminal writes it, panora-msg reads it.
//
// Fields, in this order (seconds are whole seconds; a null cell means "not known" or "never"):
//   VERSION              string  the terminal's version text
//   UPTIME_S             int64   since the controller started
//   CONNECTION_UPTIME_S  int64   since the current connection was made; null while not connected
//   RECONNECTS           int32   connections made after the first one
//   SCREEN               string  the current screen ("geral", "programacao", "planta", "fatos",
//                                "menu", "setup", "nenhuma")
//   ROTATION             string  "running" or "stopped"
//   RESIDENT_BYTES       int64   resident memory of the process; null when it cannot be read
//   AGE_MACHINES_S, AGE_STATUSES_S, AGE_INDICATORS_S, AGE_FLOOR_PLAN_S, AGE_FACTS_S
//                        int64   age of the last data of that kind; null when none came yet
#include "messaging/dataset.h"

#include <QString>

#include <array>
#include <optional>
#include <stdexcept>

namespace panora {

// Kinds of data a terminal receives from the server, in the report's order.
enum class DataKind { Machines, Statuses, Indicators, FloorPlan, Facts };
inline constexpr int kDataKindCount = 5;

struct HealthReport {
    QString version;
    qint64 uptimeSeconds = 0;
    std::optional<qint64> connectionUptimeSeconds;
    qint32 reconnects = 0;
    QString screen;
    QString rotation;
    std::optional<qint64> residentBytes;
    std::array<std::optional<qint64>, kDataKindCount> dataAgeSeconds{};

    std::optional<qint64> dataAge(DataKind kind) const { return dataAgeSeconds[std::size_t(kind)]; }
    bool operator==(const HealthReport&) const = default;
};

// A table that is not a health report: missing row or field, a value of the wrong kind.
class HealthReportError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// Column name of a data kind's age ("AGE_MACHINES_S", ...).
QString dataAgeField(DataKind kind);
// Short English name of a data kind ("machines", "statuses", "indicators", "floor_plan", "facts").
QString dataKindName(DataKind kind);

// The report as an open one-row table named "saude".
Dataset healthReportTable(const HealthReport& report);
// Reads the first row of a table written by healthReportTable. Extra fields are ignored, so a
// later terminal may add some. Throws HealthReportError.
HealthReport readHealthReport(const Dataset& table);

} // namespace panora
