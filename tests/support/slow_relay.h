#pragma once
// A TCP relay in front of a broker that takes its clients' bytes slowly: it reads what a client
// sends at a set rate (or not at all once a byte budget is spent) and passes it on, while the
// broker's bytes go back at once. Its small receive buffer keeps the kernel from absorbing what
// the relay has not read, so the client's own queue fills as with a slow broker.
#include <QtGlobal>

#include <atomic>
#include <thread>

namespace panora::test {

class SlowRelay
{
public:
    // `bytesPerSecond` from each client; after `budget` bytes (negative: no budget) no more is read.
    SlowRelay(quint16 brokerPort, qint64 bytesPerSecond, qint64 budget = -1);
    ~SlowRelay();
    SlowRelay(const SlowRelay&) = delete;
    SlowRelay& operator=(const SlowRelay&) = delete;

    quint16 port() const { return m_port; }
    void setBytesPerSecond(qint64 bytesPerSecond) { m_bytesPerSecond = bytesPerSecond; }
    qint64 forwarded() const { return m_forwarded; } // client bytes passed to the broker

private:
    void run();

    quint16 m_brokerPort;
    std::atomic<qint64> m_bytesPerSecond;
    qint64 m_budget;
    int m_listen = -1;
    quint16 m_port = 0;
    std::atomic<bool> m_stop{false};
    std::atomic<qint64> m_forwarded{0};
    std::thread m_thread;
};

} // namespace panora::test
