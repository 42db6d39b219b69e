/*
 * Hangs the UI thread on request so the watchdog can be tested. The SIGUSR2 handler writes one
 * byte to a socket pair, and a QSocketNotifier on the other end runs a slot on this object's
 * thread. The slot consumes that byte, logs, then blocks in read until a second SIGUSR2 writes
 * another byte. The destructor restores the default action before closing both sockets.
 */
#include "app/freeze_trigger.h"

#include "app/register_log.h"

#include <QSocketNotifier>

#include <cerrno>
#include <csignal>
#include <cstring>
#include <stdexcept>
#include <string>
#include <sys/socket.h>
#include <unistd.h>

namespace panora {
namespace {

int g_freezePipe[2] = {-1, -1};

// Calls only write, which is async-signal-safe; errno is saved and restored so the interrupted
// code sees its own value.
void onFreezeSignal(int)
{
    const int saved = errno;
    const char byte = 1;
    [[maybe_unused]] const auto written = ::write(g_freezePipe[1], &byte, 1);
    errno = saved;
}

} // namespace

bool FreezeTrigger::allowed()
{
    return qgetenv("PANORA_ALLOW_FREEZE") == "1";
}

FreezeTrigger::FreezeTrigger(QObject* parent)
    : QObject(parent)
{
    if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, g_freezePipe) != 0)
        throw std::runtime_error(std::string("socketpair: ") + std::strerror(errno));
    m_notifier = std::make_unique<QSocketNotifier>(g_freezePipe[0], QSocketNotifier::Read);
    QObject::connect(m_notifier.get(), &QSocketNotifier::activated, this, [] {
        char byte = 0;
        [[maybe_unused]] const auto got = ::read(g_freezePipe[0], &byte, 1);
        LogAndTellJournal(QStringLiteral("Interface congelada de propósito (SIGUSR2, PANORA_ALLOW_FREEZE=1)"));
        // The point of the trigger: the event loop stands still, so the watchdog's keep-alive
        // stops, until the next SIGUSR2 writes its byte (or the manager ends the process).
        while (::read(g_freezePipe[0], &byte, 1) < 0 && errno == EINTR) {
        }
        TRegisterLog::i().Log(QStringLiteral("Interface liberada (SIGUSR2)"));
    });
    struct sigaction action {};
    action.sa_handler = onFreezeSignal;
    sigemptyset(&action.sa_mask);
    // SA_RESTART resumes system calls interrupted by the signal; the blocking read in the slot
    // still retries on EINTR.
    action.sa_flags = SA_RESTART;
    ::sigaction(SIGUSR2, &action, nullptr);
    LogAndTellJournal(QStringLiteral("Gatilho de congelamento ativo: SIGUSR2 congela a interface"));
}

FreezeTrigger::~FreezeTrigger()
{
    struct sigaction action {};
    action.sa_handler = SIG_DFL;
    ::sigaction(SIGUSR2, &action, nullptr);
    // The notifier is destroyed before the sockets close, so it never watches a closed descriptor.
    m_notifier.reset();
    ::close(g_freezePipe[0]);
    ::close(g_freezePipe[1]);
    g_freezePipe[0] = g_freezePipe[1] = -1;
}

} // namespace panora
