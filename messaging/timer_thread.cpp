/*
 * A pausable periodic timer whose waiting thread and main-thread runs share one State through
 * shared_ptr, so a queued run can outlive the TTimerThread. Every State field is read and written
 * under its mutex. The changed condition variable carries the auto-reset tick and announces each
 * move of run between Idle, Pending and Running. Execute hands each run to RunOnMainThread and
 * blocks until it returns to Idle.
 */
#include "messaging/timer_thread.h"

#include "messaging/queued_calls.h"

#include <QCoreApplication>
#include <QMetaObject>
#include <QThread>
#include <QtGlobal>
#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <exception>
#include <mutex>
#include <random>

namespace panora {

enum class RunStage { Idle, Pending, Running };

struct TTimerThread::State {
    mutable std::mutex mutex;
    std::condition_variable changed;

    bool tickEvent = false; // auto-reset: a successful wait clears it
    int timeMilliSec = 0;
    bool paused = false;
    bool oneExecution = false;
    bool terminated = false;

    Handler handler;
    TTimerThread* owner = nullptr;
    QueuedCalls* mainCalls = nullptr; // the owner's; set before the thread starts
    RunStage run = RunStage::Idle;
    std::thread::id runner;

    // Caller holds the lock.
    void signal()
    {
        tickEvent = true;
        changed.notify_all();
    }

    // Waits for the event up to `ms` (a negative value waits without limit); true when signalled.
    bool waitTick(std::unique_lock<std::mutex>& lock, int ms)
    {
        const auto signalled = [this] { return tickEvent; };
        bool got = true;
        if (ms < 0)
            changed.wait(lock, signalled);
        else
            got = changed.wait_for(lock, std::chrono::milliseconds(ms), signalled);
        // Only a wait that saw the event consumes it, so one signal restarts exactly one interval.
        if (got)
            tickEvent = false;
        return got;
    }
};

TTimerThread::TTimerThread(bool pPaused, int pTimeMilliSec, Handler pEvent, bool pOneExecution)
    : state_(std::make_shared<State>())
{
    state_->paused = pPaused;
    state_->timeMilliSec = pTimeMilliSec;
    state_->handler = std::move(pEvent);
    state_->oneExecution = pOneExecution;
    state_->owner = this;
    // Runs reach the main thread through calls of our own where the timer is made there (the
    // owner's case); otherwise through Qt's event queue.
    QCoreApplication* app = QCoreApplication::instance();
    // Only a timer made on the application's thread gets its own QueuedCalls; any other posts
    // through QMetaObject::invokeMethod.
    if (app && QThread::currentThread() == app->thread()) {
        mainCalls_ = std::make_unique<QueuedCalls>();
        state_->mainCalls = mainCalls_.get();
    }
    thread_ = std::thread(&TTimerThread::Execute, state_);
}

TTimerThread::TTimerThread(int pTimeMilliSecMin, int pTimeMilliSecMax, Handler pEvent, bool pOneExecution)
    : TTimerThread(false, RandomInterval(pTimeMilliSecMin, pTimeMilliSecMax), std::move(pEvent), pOneExecution)
{
}

TTimerThread::~TTimerThread()
{
    // Finishing first wakes the loop from the interval, from a pause or from waiting on a Pending
    // run, so the join returns promptly.
    FinishThreadExecution();
    if (thread_.joinable())
        thread_.join();
    std::unique_lock lock(state_->mutex);
    // A run in progress on another thread still uses the handler and this object.
    state_->changed.wait(lock, [this] {
        // The second clause lets the handler destroy its own timer; waiting there for Running to
        // end would never return.
        return state_->run != RunStage::Running || state_->runner == std::this_thread::get_id();
    });
    state_->owner = nullptr;
    // Inside the handler the std::function is still executing, so it is left in place; terminated
    // keeps it from starting again.
    if (state_->run != RunStage::Running)
        state_->handler = nullptr; // release what it captured now, not when a dropped run is processed
}

int TTimerThread::TimeMilliSeconds() const
{
    std::lock_guard lock(state_->mutex);
    return state_->timeMilliSec;
}

void TTimerThread::SetTimeMilliSeconds(int value)
{
    std::lock_guard lock(state_->mutex);
    state_->timeMilliSec = value;
}

bool TTimerThread::IsPaused() const
{
    std::lock_guard lock(state_->mutex);
    return state_->paused;
}

void TTimerThread::PauseThread()
{
    std::lock_guard lock(state_->mutex);
    if (!state_->paused) {
        state_->paused = true;
        state_->signal();
    }
}

void TTimerThread::RestartThread()
{
    std::lock_guard lock(state_->mutex);
    if (state_->paused) {
        state_->paused = false;
        state_->signal();
    }
}

void TTimerThread::FinishThreadExecution()
{
    std::lock_guard lock(state_->mutex);
    state_->terminated = true;
    state_->signal();
}

bool TTimerThread::HasPendingRun() const
{
    std::lock_guard lock(state_->mutex);
    return state_->run == RunStage::Pending && !state_->terminated;
}

// Works in qint64 so that |a - b| cannot overflow int; e.g. a = 10, b = 4 gives low 4, span 6, a
// pick in 0..5 and a result in 4..9. The thread_local engine needs no lock.
int TTimerThread::RandomInterval(int a, int b)
{
    thread_local std::mt19937 engine{std::random_device{}()};
    const qint64 low = std::min(a, b);
    const qint64 span = static_cast<qint64>(std::max(a, b)) - low;
    if (span == 0)
        return static_cast<int>(low);
    std::uniform_int_distribution<qint64> pick(0, span - 1);
    return static_cast<int>(low + pick(engine));
}

void TTimerThread::Execute(const std::shared_ptr<State>& s)
{
    std::unique_lock lock(s->mutex);
    while (!s->terminated) {
        if (s->waitTick(lock, s->timeMilliSec))
            continue; // pause, restart or finish: a full new interval
        if (s->paused) {
            s->waitTick(lock, -1);
            continue;
        }

        QCoreApplication* app = QCoreApplication::instance();
        if (app && s->handler) {
            // Set before posting: a run that finishes before this thread relocks must leave Idle
            // behind, or the wait below would never end.
            s->run = RunStage::Pending;
            lock.unlock();
            bool posted = true;
            if (s->mainCalls)
                s->mainCalls->post([s] { RunOnMainThread(s); });
            else
                posted = QMetaObject::invokeMethod(app, [s] { RunOnMainThread(s); }, Qt::QueuedConnection);
            lock.lock();
            if (posted)
                s->changed.wait(lock, [&] { return s->run == RunStage::Idle || s->terminated; });
            else
                s->run = RunStage::Idle;
            if (s->terminated)
                break;
        }
        // After the first expiry, with or without a run, a one-shot timer pauses; clearing the
        // flag makes a later RestartThread periodic.
        if (s->oneExecution)
            s->paused = true;
        s->oneExecution = false;
    }
}

void TTimerThread::RunOnMainThread(const std::shared_ptr<State>& s)
{
    std::unique_lock lock(s->mutex);
    if (s->terminated || !s->handler) {
        s->run = RunStage::Idle; // dropped: the timer has finished
        s->changed.notify_all();
        return;
    }
    s->run = RunStage::Running;
    s->runner = std::this_thread::get_id();
    // The handler runs without the lock, so it can call PauseThread, SetTimeMilliSeconds or the
    // destructor, each of which takes this mutex.
    TTimerThread* sender = s->owner;
    lock.unlock();
    try {
        s->handler(sender);
    } catch (const std::exception& e) {
        qWarning("TTimerThread: handler raised: %s", e.what());
    } catch (...) {
        qWarning("TTimerThread: handler raised an unknown exception");
    }
    lock.lock();
    s->run = RunStage::Idle;
    s->runner = {};
    s->changed.notify_all();
}

} // namespace panora
