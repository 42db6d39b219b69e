#pragma once
// Runs tasks one at a time, in the order they were posted, on one thread of its own that lives as
// long as the queue (started with the first task). At most `capacity` tasks wait; post() refuses
// more. Destruction drops the tasks not yet started and waits for the one running.
#include <condition_variable>
#include <cstddef>
#include <deque>
#include <functional>
#include <mutex>
#include <thread>

namespace panora {

class SerialQueue {
public:
    explicit SerialQueue(std::size_t capacity);
    ~SerialQueue();

    SerialQueue(const SerialQueue&) = delete;
    SerialQueue& operator=(const SerialQueue&) = delete;

    // False when `capacity` tasks already wait. Any thread.
    bool post(std::function<void()> task);
    std::size_t waiting() const;

private:
    void run();

    const std::size_t m_capacity;
    mutable std::mutex m_mutex;
    std::condition_variable m_changed;
    std::deque<std::function<void()>> m_tasks;
    std::thread m_thread;
    bool m_stopping = false;
};

} // namespace panora
