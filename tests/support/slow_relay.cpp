/*
 * Runs the relay on its own thread. The constructor binds a loopback listener on a port the kernel
 * picks and starts run(). Each tick, run() accepts new clients, opens a matching broker connection
 * for each one, and copies bytes within each pair. Reads from a client are metered by that pair's
 * allowance, refilled from the current rate, and by the shared budget, while broker bytes are
 * copied as they come. The destructor sets m_stop and joins the thread before it closes the
 * listener that run() polls.
 */
#include "tests/support/slow_relay.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <stdexcept>
#include <vector>

namespace panora::test {

namespace {

// The listener's receive buffer size, inherited by accepted clients, and the poll timeout, which
// bounds how often allowances refill and m_stop is checked.
constexpr int kReceiveBuffer = 16 * 1024;
constexpr int kTickMs = 10;

// Loops over partial sends on a blocking socket. MSG_NOSIGNAL turns a closed peer into a false
// return instead of SIGPIPE, and a send of zero bytes also counts as failure.
bool writeAll(int fd, const char* data, ssize_t size)
{
    while (size > 0) {
        const ssize_t n = ::send(fd, data, size_t(size), MSG_NOSIGNAL);
        if (n <= 0)
            return false;
        data += n;
        size -= n;
    }
    return true;
}

} // namespace

SlowRelay::SlowRelay(quint16 brokerPort, qint64 bytesPerSecond, qint64 budget)
    : m_brokerPort(brokerPort)
    , m_bytesPerSecond(bytesPerSecond)
    , m_budget(budget)
{
    m_listen = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    // Set before listen(): accepted sockets inherit it, window scaling included.
    ::setsockopt(m_listen, SOL_SOCKET, SO_RCVBUF, &kReceiveBuffer, sizeof kReceiveBuffer);
    // The zeroed address leaves port 0, so bind takes a free ephemeral port, which getsockname
    // reads back into m_port.
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    if (::bind(m_listen, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 || ::listen(m_listen, 8) != 0
        || ::getsockname(m_listen, reinterpret_cast<sockaddr*>(&address), &length) != 0)
        throw std::runtime_error("SlowRelay: cannot listen");
    m_port = ntohs(address.sin_port);
    // Started last, so run() sees a listening socket and a set m_port.
    m_thread = std::thread([this] { run(); });
}

SlowRelay::~SlowRelay()
{
    m_stop = true;
    m_thread.join();
    ::close(m_listen);
}

void SlowRelay::run()
{
    struct Pair {
        int client = -1;
        int broker = -1;
        double allowance = 0;
    };
    std::vector<Pair> pairs;
    auto last = std::chrono::steady_clock::now();
    char buffer[64 * 1024];
    while (!m_stop) {
        const auto now = std::chrono::steady_clock::now();
        // Time since the previous iteration, including the poll wait, which drives the allowance
        // refill.
        const double seconds = std::chrono::duration<double>(now - last).count();
        last = now;
        std::vector<pollfd> fds{{m_listen, POLLIN, 0}};
        for (Pair& p : pairs) {
            // At most a tenth of a second's worth saved up, so that a new rate holds at once.
            const double rate = double(m_bytesPerSecond.load());
            // Example: at 2000 B/s with 10 ms ticks each pair gains about 20 bytes per tick,
            // capped at 2000/10+1 = 201. At high rates the 64 KiB buffer is the cap instead.
            p.allowance = std::min({p.allowance + seconds * rate, rate / 10 + 1, double(sizeof buffer)});
            const bool budgetLeft = m_budget < 0 || m_forwarded < m_budget;
            // Without POLLIN the relay leaves the client's bytes in the kernel queue, so the
            // client's sending side backs up.
            fds.push_back({p.client, short(p.allowance >= 1 && budgetLeft ? POLLIN : 0), 0});
            fds.push_back({p.broker, POLLIN, 0});
        }
        if (::poll(fds.data(), fds.size(), kTickMs) < 0)
            break;
        if (fds[0].revents & POLLIN) {
            const int client = ::accept4(m_listen, nullptr, nullptr, SOCK_CLOEXEC);
            const int broker = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
            sockaddr_in address{};
            address.sin_family = AF_INET;
            address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
            address.sin_port = htons(m_brokerPort);
            // A failed accept or broker connect closes both descriptors and no pair is made.
            if (client >= 0 && ::connect(broker, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0) {
                pairs.push_back({client, broker, 0});
            } else {
                ::close(client);
                ::close(broker);
            }
            continue; // the descriptors below belong to the list before the accept
        }
        // Pair i's entries sit at fds[1+2i] and fds[2+2i]. poll is level-triggered, so events
        // skipped by the continue above show up again on the next poll.
        for (size_t i = 0; i < pairs.size(); ++i) {
            Pair& p = pairs[i];
            const pollfd& fromClient = fds[1 + 2 * i];
            const pollfd& fromBroker = fds[2 + 2 * i];
            bool closed = false;
            // Broker-to-client bytes are unmetered: a full buffer's worth per read.
            if (fromBroker.revents & (POLLIN | POLLHUP | POLLERR)) {
                const ssize_t n = ::read(p.broker, buffer, sizeof buffer);
                closed = n <= 0 || !writeAll(p.client, buffer, n);
            }
            if (!closed && (fromClient.revents & (POLLIN | POLLHUP | POLLERR))) {
                qint64 want = qint64(p.allowance);
                if (m_budget >= 0)
                    want = std::min<qint64>(want, m_budget - m_forwarded);
                // Reads at most the allowance, clipped to what is left of the budget.
                const ssize_t n = ::read(p.client, buffer, size_t(std::max<qint64>(want, 1)));
                closed = n <= 0 || !writeAll(p.broker, buffer, n);
                if (n > 0) {
                    p.allowance -= double(n);
                    m_forwarded += n;
                }
            }
            if (closed) {
                ::close(p.client);
                ::close(p.broker);
                // Pairs are only marked here and removed after the loop, because erasing inside it
                // would shift them against their fds entries.
                p.client = p.broker = -1;
            }
        }
        std::erase_if(pairs, [](const Pair& p) { return p.client < 0; });
    }
    // On stop or a poll error, every open pair is closed.
    for (const Pair& p : pairs) {
        ::close(p.client);
        ::close(p.broker);
    }
}

} // namespace panora::test
