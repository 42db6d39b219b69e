/*
 * Builds the socket address once from the NOTIFY_SOCKET text, then sends each state as a datagram
 * on a non-blocking socket that is opened on the first send and reused. The constructor checks the
 * name and keeps the sockaddr bytes; notify records the errno text in lastError on failure. Moving
 * hands the descriptor over and leaves -1 behind, so only one object closes it. keepAliveInterval
 * turns the watchdog variables into a keep-alive period.
 */
#include "app/service_notify.h"

#include <algorithm>
#include <cerrno>
#include <cstddef>
#include <cstring>
#include <stdexcept>
#include <string>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>
#include <utility>

namespace panora {
namespace {

qint64 positiveNumber(const QByteArray& text, const char* name)
{
    bool ok = false;
    // Trimming lets values such as " 30000000\n" parse; empty text, non-digits and values that
    // overflow fail toLongLong.
    const qint64 value = text.trimmed().toLongLong(&ok);
    if (!ok || value <= 0)
        throw std::invalid_argument(std::string(name) + " is not a positive number: \"" + text.toStdString() +
                                    '"');
    return value;
}

} // namespace

ServiceNotifier::ServiceNotifier(const QByteArray& socketName)
    : m_socketName(socketName)
{
    // An empty name leaves m_address empty, so enabled() is false and notify sends nothing.
    if (socketName.isEmpty())
        return;
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    const bool abstract = socketName.startsWith('@');
    if (!abstract && !socketName.startsWith('/'))
        throw std::invalid_argument("NOTIFY_SOCKET is neither an absolute path nor an abstract name: \"" +
                                    socketName.toStdString() + '"');
    if (socketName.contains('\0'))
        throw std::invalid_argument("NOTIFY_SOCKET holds a NUL byte");
    // A path needs its terminating NUL inside sun_path; an abstract name replaces '@' with NUL.
    const qsizetype needed = abstract ? socketName.size() : socketName.size() + 1;
    if (needed > qsizetype(sizeof(address.sun_path)))
        throw std::invalid_argument("NOTIFY_SOCKET is longer than a socket address allows (" +
                                    std::to_string(sizeof(address.sun_path) - 1) + " bytes)");
    std::memcpy(address.sun_path, socketName.constData(), size_t(socketName.size()));
    if (abstract)
        address.sun_path[0] = '\0';
    // The length covers only the bytes in use: an abstract name has no terminating NUL, and the
    // kernel takes the given length as the name's extent.
    const size_t length = offsetof(sockaddr_un, sun_path) + size_t(socketName.size()) + (abstract ? 0 : 1);
    m_address = QByteArray(reinterpret_cast<const char*>(&address), qsizetype(length));
}

ServiceNotifier::~ServiceNotifier()
{
    if (m_socket >= 0)
        ::close(m_socket);
}

ServiceNotifier::ServiceNotifier(ServiceNotifier&& other) noexcept
    : m_socketName(std::move(other.m_socketName))
    , m_address(std::move(other.m_address))
    , m_socket(std::exchange(other.m_socket, -1))
    , m_lastError(std::move(other.m_lastError))
{
}

ServiceNotifier& ServiceNotifier::operator=(ServiceNotifier&& other) noexcept
{
    if (this != &other) {
        if (m_socket >= 0)
            ::close(m_socket);
        m_socketName = std::move(other.m_socketName);
        m_address = std::move(other.m_address);
        m_socket = std::exchange(other.m_socket, -1);
        m_lastError = std::move(other.m_lastError);
    }
    return *this;
}

bool ServiceNotifier::notify(const QByteArray& state)
{
    if (!enabled())
        return true;
    // A failed socket() leaves m_socket at -1, so the next call tries again.
    if (m_socket < 0) {
        m_socket = ::socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
        if (m_socket < 0) {
            m_lastError = QStringLiteral("socket: ") + QString::fromLocal8Bit(std::strerror(errno));
            return false;
        }
    }
    const ssize_t sent =
        ::sendto(m_socket, state.constData(), size_t(state.size()), MSG_NOSIGNAL | MSG_DONTWAIT,
                 reinterpret_cast<const sockaddr*>(m_address.constData()), socklen_t(m_address.size()));
    // A short send counts as a failure too; errno is read right after the call.
    if (sent != ssize_t(state.size())) {
        m_lastError = QStringLiteral("%1: %2").arg(QString::fromLocal8Bit(m_socketName),
                                                   QString::fromLocal8Bit(std::strerror(errno)));
        return false;
    }
    // A success clears the error left by an earlier failure.
    m_lastError.clear();
    return true;
}

std::optional<std::chrono::milliseconds> keepAliveInterval(const QByteArray& watchdogUsec,
                                                            const QByteArray& watchdogPid, qint64 ownPid)
{
    if (watchdogUsec.isEmpty())
        return std::nullopt;
    // WATCHDOG_USEC is checked before the PID, so a bad value throws even when the watchdog
    // belongs to another process.
    const qint64 usec = positiveNumber(watchdogUsec, "WATCHDOG_USEC");
    // The manager sets WATCHDOG_PID for its main process; a child that inherited it stays quiet.
    if (!watchdogPid.isEmpty() && positiveNumber(watchdogPid, "WATCHDOG_PID") != ownPid)
        return std::nullopt;
    // usec / 2000 is half the period in milliseconds: 30000000 µs (30 s) gives 15000 ms, and 1500
    // µs gives 0, which is raised to 1.
    return std::chrono::milliseconds(std::max<qint64>(1, usec / 2000));
}

} // namespace panora
