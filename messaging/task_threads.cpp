/*
 * Runs posted tasks in order on at most m_maxThreads worker threads that all take from one queue
 * under one mutex. post starts a worker only while fewer than the maximum are running. Each worker
 * runs tasks until the queue is empty, then marks itself done and lowers m_running; at zero it
 * wakes waitIdle and close. The next post or close joins the finished workers.
 */
#include "messaging/task_threads.h"

#include <algorithm>
#include <vector>

namespace panora {

// A maxThreads of zero or less still allows one thread.
TaskThreads::TaskThreads(int maxThreads)
    : m_maxThreads(std::max(1, maxThreads))
{
}

TaskThreads::~TaskThreads()
{
    close();
}

void TaskThreads::close()
{
    std::unique_lock lock(m_mutex);
    m_stopping = true;
    m_tasks.clear();
    // Clearing the queue first makes each worker leave its loop after its current task, so this
    // wait ends once the running tasks return.
    m_idle.wait(lock, [this] { return m_running == 0; });
    joinDone(lock);
}

bool TaskThreads::post(std::function<void()> task)
{
    std::unique_lock lock(m_mutex);
    if (m_stopping)
        return false;
    m_tasks.push_back(std::move(task));
    if (m_running < m_maxThreads) {
        Worker& w = m_workers.emplace_back();
        // Workers live in a std::list, so the address handed to the thread stays valid while other
        // workers are erased.
        w.thread = std::thread([this, self = &w] { run(self); });
        ++m_running;
    }
    joinDone(lock);
    return true;
}

bool TaskThreads::waitIdle(std::chrono::milliseconds timeout)
{
    std::unique_lock lock(m_mutex);
    return m_idle.wait_for(lock, timeout, [this] { return m_running == 0; });
}

void TaskThreads::run(Worker* self)
{
    std::unique_lock lock(m_mutex);
    while (!m_tasks.empty()) {
        std::function<void()> task = std::move(m_tasks.front());
        m_tasks.pop_front();
        lock.unlock();
        try {
            task();
        } catch (...) {
        }
        task = nullptr; // releases what it holds outside the lock
        lock.lock();
    }
    self->done = true;
    if (--m_running == 0)
        m_idle.notify_all();
}

// Joins the threads whose loop has ended; they only have to return.
void TaskThreads::joinDone(std::unique_lock<std::mutex>& lock)
{
    std::vector<std::thread> ended;
    for (auto it = m_workers.begin(); it != m_workers.end();) {
        if (it->done) {
            ended.push_back(std::move(it->thread));
            it = m_workers.erase(it);
        } else {
            ++it;
        }
    }
    if (ended.empty())
        return;
    lock.unlock();
    for (std::thread& t : ended)
        t.join();
    lock.lock();
}

} // namespace panora
