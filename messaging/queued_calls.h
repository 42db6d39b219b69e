#pragma once
// Calls handed from any thread to the thread this object lives in, and run there in order.
//
// Nothing goes through Qt's queue of posted events: the calls wait under a lock of ours and an
// eventfd wakes the thread, whose socket notifier runs them. One wake-up takes every call that has
// arrived by the time it runs, so a burst costs one hand-over. Qt is not built for thread
// checkers, which cannot see the lock Qt guards its event queues with; calls handed over here stay
// in their view.
//
// A call that processes events meanwhile (a nested loop) lets the calls behind it run there, still
// in order. An exception leaving a call is reported with qWarning and the next call runs.
// Destruction, on the object's own thread (also from inside one of its calls), drops the calls that
// have not run.
#include <QObject>

#include <deque>
#include <functional>
#include <memory>
#include <mutex>

class QSocketNotifier;

namespace panora {

class QueuedCalls : public QObject {
    Q_OBJECT

public:
    // Lives on the thread that creates it, which needs a Qt event loop to run the calls.
    explicit QueuedCalls(QObject* parent = nullptr);
    ~QueuedCalls() override;

    QueuedCalls(const QueuedCalls&) = delete;
    QueuedCalls& operator=(const QueuedCalls&) = delete;

    // Any thread.
    void post(std::function<void()> call);

private:
    void runQueued();
    void wakeLocked();

    int m_wakeFd = -1;
    QSocketNotifier* m_notifier = nullptr;
    std::mutex m_mutex;
    std::deque<std::function<void()>> m_calls;
    bool m_woken = false; // the eventfd holds a wake-up not yet taken
    const std::shared_ptr<bool> m_alive = std::make_shared<bool>(true); // own thread only
};

} // namespace panora
