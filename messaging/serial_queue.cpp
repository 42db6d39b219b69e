#include "messaging/serial_queue.h"

namespace panora {

SerialQueue::SerialQueue(std::size_t capacity)
    : m_capacity(capacity)
{
}

SerialQueue::~SerialQueue()
{
    close();
}

void SerialQueue::close()
{
    {
        std::lock_guard lock(m_mutex);
        m_stopping = true;
        m_tasks.clear();
    }
    m_changed.notify_one();
    if (m_thread.joinable())
        m_thread.join();
}

bool SerialQueue::post(std::function<void()> task)
{
    bool wake;
    {
        std::lock_guard lock(m_mutex);
        if (m_stopping || waitingLocked() >= m_capacity)
            return false;
        // The thread only sleeps with nothing queued: a task behind others needs no wake-up.
        wake = m_tasks.empty();
        m_tasks.push_back(std::move(task));
        if (!m_thread.joinable())
            m_thread = std::thread([this] { run(); });
    }
    if (wake)
        m_changed.notify_one();
    return true;
}

std::size_t SerialQueue::waiting() const
{
    std::lock_guard lock(m_mutex);
    return waitingLocked();
}

// The tasks queued, and those of the thread's batch behind the one running.
std::size_t SerialQueue::waitingLocked() const
{
    const std::size_t taken = m_taken;
    return m_tasks.size() + (taken > 0 ? taken - 1 : 0);
}

bool SerialQueue::waitIdle(std::chrono::milliseconds timeout) const
{
    std::unique_lock lock(m_mutex);
    return m_idle.wait_for(lock, timeout, [this] { return m_tasks.empty() && m_taken == 0; });
}

void SerialQueue::run()
{
    std::deque<std::function<void()>> batch;
    std::unique_lock lock(m_mutex);
    for (;;) {
        m_changed.wait(lock, [this] { return m_stopping || !m_tasks.empty(); });
        if (m_stopping)
            return;
        batch.swap(m_tasks);
        m_taken = batch.size();
        lock.unlock();
        // Destruction drops what has not started, also within a batch.
        while (!batch.empty() && !m_stopping) {
            try {
                batch.front()();
            } catch (...) {
            }
            batch.pop_front(); // releases what the task holds outside the lock
            --m_taken;
        }
        batch.clear();
        lock.lock();
        m_taken = 0;
        if (m_tasks.empty())
            m_idle.notify_all();
    }
}

} // namespace panora
