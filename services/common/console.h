#pragma once
// Console plumbing shared by the service programs: output lines and an orderly stop on signals.
#include <QObject>
#include <QString>

#include <chrono>
#include <functional>
#include <memory>

class QSocketNotifier;

namespace panora::service {

// One line on standard output, flushed at once (tests and supervisors read it as it comes).
void printLine(const QString& line);
// printLine with the local time (ISO 8601, milliseconds) in front.
void logLine(const QString& line);

// Runs `onStop` once on the owner's thread after the first SIGINT or SIGTERM. The signal handler
// only writes to a socket pair, so it stays async-signal-safe. One instance per process.
class StopSignals : public QObject {
public:
    // Throws std::runtime_error when the socket pair cannot be made.
    explicit StopSignals(std::function<void()> onStop, QObject* parent = nullptr);
    ~StopSignals() override;

private:
    std::function<void()> m_onStop;
    std::unique_ptr<QSocketNotifier> m_notifier;
    bool m_stopped = false;
};

// How long a service that is asked to stop lets what it has sent reach the broker.
inline constexpr std::chrono::milliseconds kStopDrainLimit{10000};

// Calls `then(true)` once `idle()` holds, or `then(false)` once `limit` has passed, testing it on
// the event loop of `context`'s thread every few milliseconds; the loop goes on meanwhile.
void whenIdle(QObject* context, std::function<bool()> idle, std::chrono::milliseconds limit,
              std::function<void(bool idle)> then);

} // namespace panora::service
