#pragma once
// Messages to the service manager that started the program (systemd's notify protocol): each
// state line, such as "READY=1" or "WATCHDOG=1", is one datagram on the AF_UNIX socket named by
// NOTIFY_SOCKET. A name starting with '@' is an abstract socket. Without NOTIFY_SOCKET nothing is
// sent and nothing fails.
#include <QByteArray>
#include <QString>

#include <chrono>
#include <optional>

namespace panora {

class ServiceNotifier {
public:
    // A notifier that sends nothing.
    ServiceNotifier() = default;
    // `socketName` as NOTIFY_SOCKET holds it: an absolute path or '@' and an abstract name.
    // Throws std::invalid_argument when it is neither or is too long for a socket address.
    explicit ServiceNotifier(const QByteArray& socketName);
    ~ServiceNotifier();
    ServiceNotifier(ServiceNotifier&& other) noexcept;
    ServiceNotifier& operator=(ServiceNotifier&& other) noexcept;
    ServiceNotifier(const ServiceNotifier&) = delete;
    ServiceNotifier& operator=(const ServiceNotifier&) = delete;

    bool enabled() const { return !m_address.isEmpty(); }
    QByteArray socketName() const { return m_socketName; }

    // Sends `state` as one datagram without waiting (a full queue of the manager drops it).
    // True when sent, or when there is nobody to tell; false with lastError() set otherwise.
    bool notify(const QByteArray& state);
    QString lastError() const { return m_lastError; }

private:
    QByteArray m_socketName;
    // The sockaddr_un bytes, as long as the address needs.
    QByteArray m_address;
    int m_socket = -1;
    QString m_lastError;
};

// How often the keep-alive is sent: half of WATCHDOG_USEC (at least 1 ms), when it is set and
// WATCHDOG_PID is unset or names `ownPid`. Nothing when there is no watchdog for this process;
// throws std::invalid_argument when WATCHDOG_USEC or WATCHDOG_PID is not a positive number.
std::optional<std::chrono::milliseconds> keepAliveInterval(const QByteArray& watchdogUsec,
                                                            const QByteArray& watchdogPid, qint64 ownPid);

} // namespace panora
