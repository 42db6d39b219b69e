#pragma once
// Runs tasks one at a time, in the order they were posted, on one thread of its own that lives as
// long as the queue (started with the first task). At most `capacity` tasks wait; post() refuses
// more. Destruction drops the tasks not yet started and waits for the one running.
//
// The thread takes every task waiting at once and runs them in order, so that a burst of posts
// costs one wake-up of the thread, not one each.
#include <atomic>
#include <chrono>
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

    // False when `capacity` tasks already wait, or once closed. Any thread, also a task of this
    // queue.
    bool post(std::function<void()> task);
    // Tasks posted and not yet started.
    std::size_t waiting() const;
    // Waits until no task waits or runs, or the time is up; true when idle. Not from a task of
    // this queue.
    bool waitIdle(std::chrono::milliseconds timeout) const;
    // Drops the tasks not yet started, refuses new ones and waits for the one running (the
    // destructor does the same). Not from a task of this queue.
    void close();

private:
    void run();
    std::size_t waitingLocked() const;

    const std::size_t m_capacity;
    mutable std::mutex m_mutex;
    std::condition_variable m_changed;
    mutable std::condition_variable m_idle;
    std::deque<std::function<void()>> m_tasks;
    std::atomic<std::size_t> m_taken{0}; // tasks the thread has taken and not finished
    std::thread m_thread;
    std::atomic<bool> m_stopping{false};
};

} // namespace panora
