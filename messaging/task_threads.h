#pragma once
// Runs each task on a thread of its own, at most `maxThreads` at once; further tasks wait and start
// in the order they were posted. For tasks that block for long (a file transfer waiting for its
// acknowledgements). A thread ends when no task waits. Destruction drops the tasks not yet started
// and waits for those running.
#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <deque>
#include <functional>
#include <list>
#include <mutex>
#include <thread>

namespace panora {

class TaskThreads {
public:
    explicit TaskThreads(int maxThreads);
    ~TaskThreads();

    TaskThreads(const TaskThreads&) = delete;
    TaskThreads& operator=(const TaskThreads&) = delete;

    // False once destruction has begun. Any thread.
    bool post(std::function<void()> task);
    // Waits until no task waits or runs, or the time is up; true when idle. Not from a task.
    bool waitIdle(std::chrono::milliseconds timeout);
    // Drops the tasks not yet started, refuses new ones and waits for those running (the
    // destructor does the same). Not from a task.
    void close();

private:
    struct Worker {
        std::thread thread;
        bool done = false;
    };
    void run(Worker* self);
    void joinDone(std::unique_lock<std::mutex>& lock);

    const int m_maxThreads;
    std::mutex m_mutex;
    std::condition_variable m_idle;
    std::deque<std::function<void()>> m_tasks;
    std::list<Worker> m_workers;
    int m_running = 0;
    bool m_stopping = false;
};

} // namespace panora
