// QueuedCalls: calls from other threads run on the owner's thread, in order, also when a call
// processes events in a nested loop or destroys the object.
#include "messaging/queued_calls.h"
#include "tests/support/wait.h"

#include <QThread>

#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <thread>
#include <vector>

using namespace panora;
using namespace panora::test;

// Four threads post 2000 calls each at the same time; only the order within one thread's calls is
// checked, since calls from different threads may interleave.
TEST(QueuedCalls, CallsFromOtherThreadsRunOnTheOwnersThreadInTheirOrder)
{
    QueuedCalls calls;
    constexpr int kThreads = 4, kCalls = 2000;
    std::vector<std::vector<int>> seen(kThreads);
    std::atomic<int> wrongThread{0};
    std::vector<std::thread> posters;
    for (int t = 0; t < kThreads; ++t)
        posters.emplace_back([&, t] {
            for (int i = 0; i < kCalls; ++i)
                calls.post([&, t, i] {
                    // Counted rather than asserted inside the call, and checked at the end on the
                    // test's own thread.
                    if (QThread::currentThread() != calls.thread())
                        ++wrongThread;
                    // Each vector needs no lock only if every call runs on the owner's thread,
                    // which wrongThread checks.
                    seen[size_t(t)].push_back(i);
                });
        });
    for (std::thread& p : posters)
        p.join();
    // The calls run on this thread while waitUntil processes events; it returns once all four
    // vectors are full.
    ASSERT_TRUE(waitUntil([&] {
        for (const auto& s : seen)
            if (s.size() < size_t(kCalls))
                return false;
        return true;
    }));
    EXPECT_EQ(wrongThread, 0);
    for (const auto& s : seen) {
        // A lost or duplicated call shows up as a size other than 2000.
        ASSERT_EQ(s.size(), size_t(kCalls));
        for (int i = 0; i < kCalls; ++i)
            ASSERT_EQ(s[size_t(i)], i);
    }
}

TEST(QueuedCalls, ANestedLoopRunsTheCallsBehindInOrderAndAnErrorStopsNothing)
{
    QueuedCalls calls;
    std::vector<QString> order;
    bool nestedRanBehind = false, nestedRanDuring = false;
    calls.post([&] {
        order.push_back("outer");
        // Waits in a nested loop for what was queued behind it, then for a call posted meanwhile.
        nestedRanBehind = waitUntil([&] { return order.size() == 3; });
        // Posts from another thread while the outer call is still running; join makes sure the
        // post has happened before the nested wait for it starts.
        std::thread([&] { calls.post([&] { order.push_back("during"); }); }).join();
        nestedRanDuring = waitUntil([&] { return order.size() == 4; });
        order.push_back("outer done");
    });
    calls.post([&] { order.push_back("behind 1"); });
    calls.post([&] {
        order.push_back("behind 2");
        // The exception must not keep the queue from running the call posted later from another
        // thread.
        throw std::runtime_error("a call that fails");
    });
    // Five entries: the outer call finishes last, after its nested loop ran the two calls behind
    // it and the one posted meanwhile.
    ASSERT_TRUE(waitUntil([&] { return order.size() == 5; }));
    EXPECT_TRUE(nestedRanBehind);
    EXPECT_TRUE(nestedRanDuring);
    EXPECT_EQ(order, (std::vector<QString>{"outer", "behind 1", "behind 2", "during", "outer done"}));
}

TEST(QueuedCalls, ACallMayDestroyTheQueueAndWhatIsBehindItIsDropped)
{
    auto calls = std::make_unique<QueuedCalls>();
    int ran = 0;
    const auto token = std::make_shared<int>(0); // held by the call that must be dropped
    calls->post([&] {
        ++ran;
        // Destroys the queue from inside one of its own calls, while the second call is still
        // waiting in it.
        calls.reset();
    });
    calls->post([&ran, token] { ++ran; });
    ASSERT_TRUE(waitUntil([&] { return !calls; }));
    // Only the first call ran; the call behind it was not run once the queue was gone.
    EXPECT_EQ(ran, 1);
    EXPECT_EQ(token.use_count(), 1) << "the call behind went with the queue";
}
