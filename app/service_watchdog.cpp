/*
 * Connects the service notifier to the Qt event loop. The constructor builds the notifier and,
 * when a watchdog applies to this process, starts a timer that sends WATCHDOG=1.
 * readyAfterFirstPaint waits for the window's first Paint event and queues READY=1. stopping ends
 * the keep-alive and sends STOPPING=1. send logs only the first failure in a row of failures.
 */
#include "app/service_watchdog.h"

#include "app/error_boundary.h"
#include "app/register_log.h"

#include <QCoreApplication>
#include <QEvent>

#include <stdexcept>

namespace panora {

ServiceWatchdog::Settings ServiceWatchdog::Settings::fromEnvironment()
{
    return {qgetenv("NOTIFY_SOCKET"), qgetenv("WATCHDOG_USEC"), qgetenv("WATCHDOG_PID")};
}

ServiceWatchdog::ServiceWatchdog(const Settings& settings, QObject* parent)
    : QObject(parent)
{
    // A bad NOTIFY_SOCKET keeps the default notifier, which sends nothing, so READY and STOPPING
    // are off as well.
    try {
        m_notifier = ServiceNotifier(settings.notifySocket);
    } catch (const std::exception& e) {
        LogAndTellJournal(QStringLiteral("Aviso ao systemd desligado: ") + QString::fromUtf8(e.what()));
        return;
    }
    if (!m_notifier.enabled())
        return;
    // A bad watchdog value leaves m_interval empty: no keep-alive is sent, but READY and STOPPING
    // still are.
    try {
        m_interval = panora::keepAliveInterval(settings.watchdogUsec, settings.watchdogPid,
                                               QCoreApplication::applicationPid());
    } catch (const std::exception& e) {
        LogAndTellJournal(QStringLiteral("Watchdog do systemd desligado: ") + QString::fromUtf8(e.what()));
    }
    if (!m_interval)
        return;
    m_keepAlive.setInterval(*m_interval);
    connect(&m_keepAlive, &QTimer::timeout, this,
            guarded("ServiceWatchdog::keepAlive", [this] { send(QByteArrayLiteral("WATCHDOG=1")); }));
    m_keepAlive.start();
    LogAndTellJournal(QStringLiteral("Watchdog do systemd ativo: WATCHDOG=1 a cada %1 ms em %2")
             .arg(m_interval->count())
             .arg(QString::fromLocal8Bit(m_notifier.socketName())));
}

void ServiceWatchdog::readyAfterFirstPaint(QObject* window)
{
    // After READY, or with no notifier, no filter is installed.
    if (m_ready || !m_notifier.enabled())
        return;
    m_window = window;
    window->installEventFilter(this);
}

bool ServiceWatchdog::eventFilter(QObject* watched, QEvent* event)
{
    // The filter is removed at the first paint, so only one READY is queued.
    if (watched == m_window && event->type() == QEvent::Paint) {
        m_window->removeEventFilter(this);
        m_window = nullptr;
        // Once the paint pass has ended, the frame is on the screen.
        QTimer::singleShot(0, this, guarded("ServiceWatchdog::ready", [this] { ready(); }));
    }
    // The event is passed on, so the paint itself goes ahead.
    return QObject::eventFilter(watched, event);
}

void ServiceWatchdog::ready()
{
    if (m_ready)
        return;
    m_ready = true;
    send(QByteArrayLiteral("READY=1"));
}

void ServiceWatchdog::stopping()
{
    m_keepAlive.stop();
    // Removing a pending filter means a window that paints after shutdown has begun does not send
    // READY.
    if (m_window) {
        m_window->removeEventFilter(this);
        m_window = nullptr;
    }
    send(QByteArrayLiteral("STOPPING=1"));
}

void ServiceWatchdog::send(const QByteArray& state)
{
    if (m_notifier.notify(state)) {
        m_failing = false;
        return;
    }
    // A success resets m_failing, so the next failure after it is logged again.
    if (m_failing)
        return;
    m_failing = true;
    LogAndTellJournal(QStringLiteral("Aviso ao systemd falhou (%1): %2")
             .arg(QString::fromLatin1(state), m_notifier.lastError()));
}

} // namespace panora
