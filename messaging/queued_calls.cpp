#include "messaging/queued_calls.h"

#include <QSocketNotifier>

#include <stdexcept>
#include <sys/eventfd.h>
#include <unistd.h>

namespace panora {

QueuedCalls::QueuedCalls(QObject* parent)
    : QObject(parent)
    , m_wakeFd(::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK))
{
    if (m_wakeFd < 0)
        throw std::runtime_error("QueuedCalls: no eventfd");
    m_notifier = new QSocketNotifier(m_wakeFd, QSocketNotifier::Read, this);
    connect(m_notifier, &QSocketNotifier::activated, this, [this] { runQueued(); });
}

QueuedCalls::~QueuedCalls()
{
    *m_alive = false; // a call may destroy this object: runQueued() then stops at once
    delete m_notifier;
    ::close(m_wakeFd);
}

void QueuedCalls::post(std::function<void()> call)
{
    std::lock_guard lock(m_mutex);
    m_calls.push_back(std::move(call));
    wakeLocked();
}

void QueuedCalls::wakeLocked()
{
    if (m_woken)
        return;
    m_woken = true;
    ::eventfd_write(m_wakeFd, 1);
}

void QueuedCalls::runQueued()
{
    const std::shared_ptr<bool> alive = m_alive;
    {
        std::lock_guard lock(m_mutex);
        eventfd_t taken = 0;
        ::eventfd_read(m_wakeFd, &taken);
        m_woken = false; // a call posted from here on wakes the thread again
    }
    for (;;) {
        std::function<void()> call;
        {
            std::lock_guard lock(m_mutex);
            if (m_calls.empty())
                return;
            call = std::move(m_calls.front());
            m_calls.pop_front();
            // Calls wait behind this one: a nested loop in it must find a wake-up for them.
            if (!m_calls.empty())
                wakeLocked();
        }
        try {
            call();
        } catch (const std::exception& e) {
            qWarning("QueuedCalls: a call raised: %s", e.what());
        } catch (...) {
            qWarning("QueuedCalls: a call raised an unknown exception");
        }
        if (!*alive)
            return;
    }
}

} // namespace panora
