#pragma once
// The terminal under a service manager: "READY=1" once its window has been painted, "WATCHDOG=1"
// from a timer on the UI thread at half the manager's watchdog time, "STOPPING=1" on an orderly
// exit. A frozen event loop stops the keep-alive and the manager restarts the program.
#include "app/service_notify.h"

#include <QObject>
#include <QPointer>
#include <QTimer>

#include <chrono>
#include <optional>

namespace panora {

class ServiceWatchdog : public QObject {
public:
    // What the manager put in the environment (NOTIFY_SOCKET, WATCHDOG_USEC, WATCHDOG_PID).
    struct Settings {
        QByteArray notifySocket;
        QByteArray watchdogUsec;
        QByteArray watchdogPid;
        static Settings fromEnvironment();
    };

    // Settings it cannot use are logged and leave the part they concern off; the program runs on.
    // The keep-alive starts at once (it runs while the event loop does). Main thread.
    explicit ServiceWatchdog(const Settings& settings, QObject* parent = nullptr);

    // Sends "READY=1" after the first paint of `window` (once).
    void readyAfterFirstPaint(QObject* window);
    void ready();
    // Sends "STOPPING=1" and ends the keep-alive.
    void stopping();

    // The keep-alive period, when the manager watches this process.
    std::optional<std::chrono::milliseconds> keepAliveInterval() const { return m_interval; }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void send(const QByteArray& state);

    ServiceNotifier m_notifier;
    std::optional<std::chrono::milliseconds> m_interval;
    QTimer m_keepAlive;
    QPointer<QObject> m_window;
    bool m_ready = false;
    // A failed send is logged once, until one succeeds again.
    bool m_failing = false;
};

} // namespace panora
