#include "messaging/serial_queue.h"

namespace panora {

SerialQueue::SerialQueue(std::size_t capacity)
    : m_capacity(capacity)
{
}

SerialQueue::~SerialQueue()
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
    {
        std::lock_guard lock(m_mutex);
        if (m_stopping || m_tasks.size() >= m_capacity)
            return false;
        m_tasks.push_back(std::move(task));
        if (!m_thread.joinable())
            m_thread = std::thread([this] { run(); });
    }
    m_changed.notify_one();
    return true;
}

std::size_t SerialQueue::waiting() const
{
    std::lock_guard lock(m_mutex);
    return m_tasks.size();
}

void SerialQueue::run()
{
    std::unique_lock lock(m_mutex);
    for (;;) {
        m_changed.wait(lock, [this] { return m_stopping || !m_tasks.empty(); });
        if (m_stopping)
            return;
        std::function<void()> task = std::move(m_tasks.front());
        m_tasks.pop_front();
        lock.unlock();
        try {
            task();
        } catch (...) {
        }
        task = nullptr; // release what it holds outside the lock
        lock.lock();
    }
}

} // namespace panora
