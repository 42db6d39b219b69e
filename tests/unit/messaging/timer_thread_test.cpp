/*
 * Checks that TTimerThread runs its handler on the main thread, and how it behaves when created
 * paused, paused from its handler, run as one-shot, finished while paused, destroyed with a run
 * still waiting, or given a handler that throws. Recorder's handler logs each run's start time and
 * sender, and whether it ran off the main thread. The tests read those logs through waitUntil,
 * which keeps processing events, so runs handed to the main thread are delivered while waiting.
 * The last test draws RandomInterval between two bounds and builds the timer from two bounds.
 */
#include "messaging/timer_thread.h"
#include "tests/support/wait.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QElapsedTimer>
#include <QThread>
#include <gtest/gtest.h>
#include <limits>
#include <memory>
#include <vector>

using namespace panora;
using panora::test::waitUntil;

namespace {

// Base interval in milliseconds; kIntervalNs is the same span in nanoseconds, to compare with
// nsecsElapsed readings.
constexpr int kInterval = 100;
constexpr qint64 kIntervalNs = kInterval * 1'000'000LL;

// Records the runs of a handler; everything here is touched on the main thread only.
struct Recorder {
    QElapsedTimer clock;
    std::vector<qint64> startNs;
    std::vector<TTimerThread*> senders;
    bool offMainThread = false;

    Recorder() { clock.start(); }
    int runs() const { return static_cast<int>(startNs.size()); }

    // then runs after the run is logged, so runs() already counts the current run inside it:
    // during the first run it is 1.
    TTimerThread::Handler handler(std::function<void(TTimerThread*)> then = {})
    {
        return [this, then](TTimerThread* sender) {
            // The |= keeps the flag set once any single run was seen off the main thread.
            offMainThread |= QThread::currentThread() != QCoreApplication::instance()->thread();
            startNs.push_back(clock.nsecsElapsed());
            senders.push_back(sender);
            if (then)
                then(sender);
        };
    }
};

} // namespace

TEST(TTimerThread, CreatedPausedFiresOnlyAFullIntervalAfterRestart)
{
    Recorder r;
    // The arguments are: created paused, interval in milliseconds, handler, one-shot.
    auto timer = std::make_unique<TTimerThread>(true, kInterval, r.handler(), false);
    EXPECT_TRUE(timer->IsPaused());
    // Three intervals with no run show that a timer created paused does not fire on its own.
    EXPECT_FALSE(waitUntil([&] { return r.runs() > 0; }, 3 * kInterval));

    const qint64 restartedNs = r.clock.nsecsElapsed();
    timer->RestartThread();
    EXPECT_FALSE(timer->IsPaused());
    ASSERT_TRUE(waitUntil([&] { return r.runs() >= 3; }));
    // The first run must come a whole interval after the restart, not at once.
    EXPECT_GE(r.startNs[0] - restartedNs, kIntervalNs);
    EXPECT_GE(r.startNs[1] - r.startNs[0], kIntervalNs);
    EXPECT_GE(r.startNs[2] - r.startNs[1], kIntervalNs);
    EXPECT_FALSE(r.offMainThread);
    EXPECT_EQ(r.senders[0], timer.get());
}

TEST(TTimerThread, PausedFromItsHandlerStaysPausedAndOneRestartResumes)
{
    Recorder r;
    // Half the interval, so runs come quickly; the handler pauses the timer twice in a row.
    auto timer = std::make_unique<TTimerThread>(false, kInterval / 2, r.handler([](TTimerThread* t) {
        t->PauseThread();
        t->PauseThread();
    }), false);
    ASSERT_TRUE(waitUntil([&] { return r.runs() == 1; }));
    EXPECT_TRUE(timer->IsPaused());
    // Both pauses are undone by the single restart below, so pauses are not counted up.
    EXPECT_FALSE(waitUntil([&] { return r.runs() > 1; }, 4 * kInterval));

    timer->RestartThread();
    ASSERT_TRUE(waitUntil([&] { return r.runs() == 2; }));
    // Paused again because the second run's handler paused it once more.
    EXPECT_TRUE(timer->IsPaused());
}

TEST(TTimerThread, OneShotFiresOnceThenRestartMakesItPeriodic)
{
    Recorder r;
    auto timer = std::make_unique<TTimerThread>(false, kInterval / 2, r.handler(), true);
    ASSERT_TRUE(waitUntil([&] { return r.runs() == 1; }));
    ASSERT_TRUE(waitUntil([&] { return timer->IsPaused(); }));
    // Four intervals at a half-interval spacing would allow about eight runs; none may come.
    EXPECT_FALSE(waitUntil([&] { return r.runs() > 1; }, 4 * kInterval));

    timer->RestartThread();
    // At least four runs show that the restarted one-shot timer keeps firing periodically.
    ASSERT_TRUE(waitUntil([&] { return r.runs() >= 4; }));
    EXPECT_FALSE(timer->IsPaused());
}

TEST(TTimerThread, FinishingAPausedTimerIsPromptAndRunsNothing)
{
    // Created paused with a long interval: finished during the timed wait.
    // One-shot with a short interval: paused after its run, then sleeping without limit.
    struct Case {
        bool createdPaused;
        int interval;
        bool oneShot;
        int runsBeforeFinish;
    };
    // runsBeforeFinish is 0 for the paused 10-second timer and 1 for the one-shot timer that fired
    // once with its 1 ms interval.
    for (const Case& c : {Case{true, 10'000, false, 0}, Case{false, 1, true, 1}}) {
        SCOPED_TRACE(c.interval);
        Recorder r;
        auto timer = std::make_unique<TTimerThread>(c.createdPaused, c.interval, r.handler(), c.oneShot);
        // Waits until the timer sleeps in its paused state before timing the finish.
        ASSERT_TRUE(waitUntil([&] { return r.runs() == c.runsBeforeFinish && timer->IsPaused(); }));
        QElapsedTimer elapsed;
        elapsed.start();
        timer->FinishThreadExecution();
        timer.reset();
        // Under a second, so finishing wakes the sleeping thread instead of waiting out the
        // 10-second interval or the unlimited sleep.
        EXPECT_LT(elapsed.elapsed(), 1000);
        // Delivers any run already posted to the main thread; none may reach the handler after the
        // finish.
        QCoreApplication::sendPostedEvents();
        EXPECT_EQ(r.runs(), c.runsBeforeFinish);
    }
}

TEST(TTimerThread, RunHandedOverAfterFinishIsDropped)
{
    // The handler holds the counter through a shared pointer, so it can still be read after the
    // timer and its handler are gone.
    auto runs = std::make_shared<int>(0);
    auto resource = std::make_unique<int>(0); // what the owner frees once its timer is gone
    int* used = resource.get();
    auto timer = std::make_unique<TTimerThread>(false, 10, [runs, used](TTimerThread*) {
        ++*runs;
        ++*used;
    }, false);

    // Keep the main thread from processing events until a run waits for it.
    QDeadlineTimer deadline(5000);
    // Spins without processing events, so a run handed to the main thread stays pending instead of
    // being run.
    while (!timer->HasPendingRun() && !deadline.hasExpired())
        QThread::yieldCurrentThread();
    ASSERT_TRUE(timer->HasPendingRun());

    timer.reset(); // must not wait for the main thread
    // From here on, running the pending handler would write through a freed pointer, so that run
    // must already be dropped.
    resource.reset();
    // Delivers the events that were held back; the dropped run must not reach the handler.
    QCoreApplication::sendPostedEvents();
    EXPECT_EQ(*runs, 0);
}

TEST(TTimerThread, ExceptionFromHandlerDoesNotStopTheTimer)
{
    Recorder r;
    auto timer = std::make_unique<TTimerThread>(false, 10, r.handler([&](TTimerThread*) {
        // Only the first run throws, after being logged; a second run proves the timer went on.
        if (r.runs() == 1)
            throw std::runtime_error("handler failed");
    }), false);
    EXPECT_TRUE(waitUntil([&] { return r.runs() >= 2; }));
}

TEST(TTimerThread, MinMaxIntervalIsDrawnFromTheHalfOpenRange)
{
    struct Case {
        int a, b;
        qint64 low, high; // [low, high)
    };
    // Bounds given in either order give the same range, equal bounds give exactly that value, and
    // the int extremes give a span of about 4.29e9 that does not fit in an int.
    const Case cases[] = {
        {2000, 5000, 2000, 5000},
        {5000, 2000, 2000, 5000},
        {3000, 3000, 3000, 3001},
        {std::numeric_limits<int>::max(), std::numeric_limits<int>::min(), std::numeric_limits<int>::min(),
         std::numeric_limits<int>::max()},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.a << ", " << c.b);
        // Starting each bound at the opposite end lets the first draw replace both.
        qint64 lowest = c.high, highest = c.low;
        for (int i = 0; i < 3000; ++i) {
            const qint64 v = TTimerThread::RandomInterval(c.a, c.b);
            ASSERT_GE(v, c.low);
            ASSERT_LT(v, c.high);
            lowest = std::min(lowest, v);
            highest = std::max(highest, v);
        }
        // Spread over the range, not stuck at one end.
        const qint64 tenth = (c.high - c.low) / 10;
        EXPECT_LE(lowest, c.low + tenth);
        EXPECT_GE(highest, c.high - 1 - tenth);
    }

    Recorder r;
    // The two-bound constructor also takes its bounds in either order; TimeMilliSeconds reports
    // the interval it drew.
    TTimerThread timer(5000, 2000, r.handler(), false);
    EXPECT_FALSE(timer.IsPaused());
    EXPECT_GE(timer.TimeMilliSeconds(), 2000);
    EXPECT_LT(timer.TimeMilliSeconds(), 5000);
}
