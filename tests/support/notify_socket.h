#pragma once
// A service manager's notify socket for tests: a datagram socket bound to a path (or, for a name
// starting with '@', an abstract name) that keeps every state line the program under test sends,
// with the time it arrived.
#include "tests/support/wait.h"

#include <QByteArray>
#include <QElapsedTimer>
#include <QList>

#include <cerrno>
#include <cstddef>
#include <cstring>
#include <stdexcept>
#include <string>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

namespace panora::test {

class NotifySocket {
public:
    struct Datagram {
        QByteArray text;
        qint64 atMs; // since the socket was made
    };

    // Throws std::runtime_error when it cannot bind.
    explicit NotifySocket(const QByteArray& name)
        : m_name(name)
    {
        m_socket = ::socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
        if (m_socket < 0)
            throw std::runtime_error(std::string("socket: ") + std::strerror(errno));
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        if (size_t(name.size()) >= sizeof(address.sun_path))
            throw std::runtime_error("notify socket name too long");
        std::memcpy(address.sun_path, name.constData(), size_t(name.size()));
        if (name.startsWith('@'))
            address.sun_path[0] = '\0';
        const auto length = socklen_t(offsetof(sockaddr_un, sun_path) + size_t(name.size()));
        if (::bind(m_socket, reinterpret_cast<const sockaddr*>(&address), length) != 0)
            throw std::runtime_error(std::string("bind ") + name.toStdString() + ": " + std::strerror(errno));
        m_clock.start();
    }
    ~NotifySocket() { ::close(m_socket); }
    NotifySocket(const NotifySocket&) = delete;
    NotifySocket& operator=(const NotifySocket&) = delete;

    // As NOTIFY_SOCKET names it.
    QByteArray name() const { return m_name; }

    // Everything received so far, oldest first.
    const QList<Datagram>& received()
    {
        char buffer[4096];
        for (;;) {
            const ssize_t got = ::recv(m_socket, buffer, sizeof buffer, MSG_DONTWAIT);
            if (got < 0)
                break;
            m_received.append({QByteArray(buffer, qsizetype(got)), m_clock.elapsed()});
        }
        return m_received;
    }

    qsizetype count(const QByteArray& text)
    {
        qsizetype n = 0;
        for (const Datagram& d : received())
            n += d.text == text ? 1 : 0;
        return n;
    }

    // Waits until `text` has arrived `times` times in all.
    bool waitFor(const QByteArray& text, int timeoutMs, qsizetype times = 1)
    {
        return waitUntil([&] { return count(text) >= times; }, timeoutMs);
    }

    qint64 elapsedMs() const { return m_clock.elapsed(); }

private:
    QByteArray m_name;
    int m_socket = -1;
    QElapsedTimer m_clock;
    QList<Datagram> m_received;
};

} // namespace panora::test
