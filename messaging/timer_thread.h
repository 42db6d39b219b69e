#pragma once
// A pausable periodic timer that waits on a thread of its own and runs its handler on the main thread.
#include <functional>
#include <memory>
#include <thread>

namespace panora {

class QueuedCalls;

// Loop of the timer thread:
//   wait for the interval on an auto-reset event; when the event was signalled (pause, restart,
//   finish) start a full new interval; on timeout while paused sleep until signalled; on timeout
//   while running hand one run of the handler to the main thread (the thread of the
//   QCoreApplication) and wait until it has returned, then pause if this was a one-shot timer.
//
// Ownership: the owner holds the timer, e.g. in a std::unique_ptr, and destroys it on the main
// thread before it frees what the handler uses. FinishThreadExecution() only asks the loop to end
// and never blocks; from then on no run starts. The destructor finishes, joins the thread (prompt
// even while paused or while a run waits for the main thread) and, when called on another thread
// than the one running the handler, waits for a run already in progress. A run handed to the main
// thread but not yet started when the timer finishes is dropped; it only holds shared state, never
// the timer itself, so it may be processed after the timer is gone. The destructor may be called
// from inside the timer's own handler; the handler must then not touch the timer afterwards.
//
// Without a QCoreApplication no run can be handed over: the interval passes without a run.
// An exception escaping the handler is caught and reported with qWarning; the timer keeps going.
class TTimerThread {
public:
    using Handler = std::function<void(TTimerThread* sender)>;

    // Starts the thread at once, paused when pPaused. A negative interval never times out.
    TTimerThread(bool pPaused, int pTimeMilliSec, Handler pEvent, bool pOneExecution);
    // Starts running (not paused) with an interval drawn by RandomInterval(min, max).
    TTimerThread(int pTimeMilliSecMin, int pTimeMilliSecMax, Handler pEvent, bool pOneExecution);
    ~TTimerThread();

    TTimerThread(const TTimerThread&) = delete;
    TTimerThread& operator=(const TTimerThread&) = delete;

    // Effective from the next wait; setting it does not wake the thread.
    int TimeMilliSeconds() const;
    void SetTimeMilliSeconds(int value);

    bool IsPaused() const;
    // Idempotent; each call that changes the state wakes the thread. Callable from any thread.
    void PauseThread();
    void RestartThread();
    void FinishThreadExecution();

    // True while a run has been handed to the main thread and has not started yet.
    bool HasPendingRun() const;

    // min(a, b) plus a uniformly random integer in [0, |a - b|): a value in [min, max), or min when equal.
    static int RandomInterval(int a, int b);

private:
    struct State;
    static void Execute(const std::shared_ptr<State>& state);
    static void RunOnMainThread(const std::shared_ptr<State>& state);

    std::shared_ptr<State> state_;
    std::unique_ptr<QueuedCalls> mainCalls_; // destroyed after the thread has ended
    std::thread thread_;
};

} // namespace panora
