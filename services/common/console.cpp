/*
 * Writes console lines and turns SIGINT or SIGTERM into one call on the event loop. The signal
 * handler only writes a byte into a socket pair that StopSignals creates. A QSocketNotifier on the
 * other end reads that byte on the owner's thread and runs the stop callback the first time.
 * whenIdle polls a condition on a QTimer until it holds or a time limit passes.
 */
#include "services/common/console.h"

#include "messaging/clock.h"

#include <QElapsedTimer>
#include <QSocketNotifier>
#include <QTimer>

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <stdexcept>
#include <string>
#include <sys/socket.h>
#include <unistd.h>

namespace panora::service {
namespace {

// Both ends of the socket pair. They are global because the signal handler gets no context, and
// they are -1 while no StopSignals exists.
int g_signalPipe[2] = {-1, -1};

void onSignal(int)
{
    const char byte = 1;
    [[maybe_unused]] const auto written = ::write(g_signalPipe[1], &byte, 1);
}

} // namespace

void printLine(const QString& line)
{
    std::fprintf(stdout, "%s\n", line.toLocal8Bit().constData());
    std::fflush(stdout);
}

void logLine(const QString& line)
{
    printLine(Clock::now().toString(Qt::ISODateWithMs) + QLatin1Char(' ') + line);
}

void whenIdle(QObject* context, std::function<bool()> idle, std::chrono::milliseconds limit,
              std::function<void(bool idle)> then)
{
    // When already idle, `then` runs before whenIdle returns and no timer is made.
    if (idle()) {
        then(true);
        return;
    }
    auto* poll = new QTimer(context);
    poll->setInterval(10);
    QElapsedTimer elapsed;
    elapsed.start();
    QObject::connect(poll, &QTimer::timeout, context, [=, idle = std::move(idle), then = std::move(then)] {
        const bool done = idle();
        // elapsed is a copy started before the first poll, so `limit` counts from the call to
        // whenIdle.
        if (!done && elapsed.elapsed() < limit.count())
            return;
        poll->stop();
        poll->deleteLater();
        then(done);
    });
    poll->start();
}

StopSignals::StopSignals(std::function<void()> onStop, QObject* parent)
    : QObject(parent)
    , m_onStop(std::move(onStop))
{
    if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, g_signalPipe) != 0)
        throw std::runtime_error(std::string("socketpair: ") + std::strerror(errno));
    m_notifier = std::make_unique<QSocketNotifier>(g_signalPipe[0], QSocketNotifier::Read);
    QObject::connect(m_notifier.get(), &QSocketNotifier::activated, this, [this] {
        char byte = 0;
        [[maybe_unused]] const auto got = ::read(g_signalPipe[0], &byte, 1);
        // Each signal's byte is still read off the socket, but onStop runs only the first time.
        if (m_stopped)
            return;
        m_stopped = true;
        m_onStop();
    });
    struct sigaction action {};
    action.sa_handler = onSignal;
    sigemptyset(&action.sa_mask);
    // SA_RESTART lets system calls that the signal interrupts resume instead of failing with
    // EINTR.
    action.sa_flags = SA_RESTART;
    ::sigaction(SIGINT, &action, nullptr);
    ::sigaction(SIGTERM, &action, nullptr);
}

StopSignals::~StopSignals()
{
    struct sigaction action {};
    action.sa_handler = SIG_DFL;
    ::sigaction(SIGINT, &action, nullptr);
    ::sigaction(SIGTERM, &action, nullptr);
    m_notifier.reset();
    ::close(g_signalPipe[0]);
    ::close(g_signalPipe[1]);
    g_signalPipe[0] = g_signalPipe[1] = -1;
}

} // namespace panora::service
