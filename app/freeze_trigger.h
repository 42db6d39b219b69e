#pragma once
// A deliberate hang of the UI thread, for tests of the service watchdog: with
// PANORA_ALLOW_FREEZE=1 in the environment, SIGUSR2 makes the event loop block until the next
// SIGUSR2. Without that variable nothing is installed and SIGUSR2 keeps its default action.
#include <QObject>

#include <memory>

class QSocketNotifier;

namespace panora {

class FreezeTrigger : public QObject {
public:
    // True when the environment allows the trigger.
    static bool allowed();

    // Installs the SIGUSR2 handler (one instance per process). The handler only writes to a
    // socket pair; the hang happens on this object's thread. Throws std::runtime_error when the
    // socket pair cannot be made.
    explicit FreezeTrigger(QObject* parent = nullptr);
    ~FreezeTrigger() override;

private:
    std::unique_ptr<QSocketNotifier> m_notifier;
};

} // namespace panora
