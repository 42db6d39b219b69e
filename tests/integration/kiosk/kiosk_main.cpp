// Test main of the kiosk tests: a private Xvfb at a plant display's size (1920 x 1080, 24 bits)
// with no window manager, and the terminal's application class on it; offscreen when Xvfb is not
// installed (the tests that need it skip then).
#include "tests/integration/kiosk/kiosk_support.h"
#include "tests/support/broker_fixture.h"
#include "ui/shell/terminal_application.h"

#include <cerrno>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <sys/wait.h>

#include <gtest/gtest.h>

extern char** environ;

namespace panora::test {
namespace {

// Limit for each poll on the pipe. The loop polls once per byte, so a server that writes its
// number slowly can take longer than this in total.
constexpr int kXvfbStartMs = 15000;

// Filled once by main before any test runs; tests read it only through kioskDisplay().
KioskDisplay g_display;

// Xvfb writes its display number on the descriptor given by -displayfd once it accepts clients.
class Xvfb {
public:
    // Stops and reaps the server when main's local Xvfb goes out of scope after RUN_ALL_TESTS.
    // m_pid is positive only after a successful spawn, because start resets it to -1 when
    // posix_spawn fails.
    ~Xvfb()
    {
        if (m_pid > 0) {
            ::kill(m_pid, SIGTERM);
            int status = 0;
            ::waitpid(m_pid, &status, 0);
        }
    }

    // The display, or throws std::runtime_error.
    QString start(const QString& program)
    {
        int pipe[2];
        // O_CLOEXEC keeps both pipe ends out of the child. The dup2 action below gives Xvfb a copy
        // on descriptor 3, and that copy does not carry the close-on-exec flag.
        if (::pipe2(pipe, O_CLOEXEC) != 0)
            throw std::runtime_error(std::string("pipe: ") + std::strerror(errno));
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        // Descriptor 3 must match the "-displayfd", "3" pair in argv.
        posix_spawn_file_actions_adddup2(&actions, pipe[1], 3);
        const QByteArray path = QFile::encodeName(program);
        const char* argv[] = {path.constData(), "-displayfd", "3", "-screen", "0", "1920x1080x24",
                              "-nolisten", "tcp", "-wr", "-noreset", nullptr};
        const int spawned =
            ::posix_spawn(&m_pid, path.constData(), &actions, nullptr, const_cast<char**>(argv), environ);
        posix_spawn_file_actions_destroy(&actions);
        ::close(pipe[1]);
        if (spawned != 0) {
            ::close(pipe[0]);
            m_pid = -1;
            // posix_spawn returns its error number instead of setting errno, so the message uses
            // strerror(spawned).
            throw std::runtime_error("cannot start " + path.toStdString() + ": " + std::strerror(spawned));
        }
        // The parent's write end is already closed. If Xvfb exits without writing, read returns 0
        // and the loop ends instead of waiting out the limit.
        QByteArray number;
        pollfd wait{pipe[0], POLLIN, 0};
        // Reads one byte per poll until a newline arrives. A poll timeout or error ends the loop.
        // For example, "1\n" from Xvfb becomes ":1" below.
        while (!number.endsWith('\n') && ::poll(&wait, 1, kXvfbStartMs) == 1) {
            char c = 0;
            if (::read(pipe[0], &c, 1) != 1)
                break;
            number.append(c);
        }
        ::close(pipe[0]);
        if (!number.endsWith('\n'))
            throw std::runtime_error("Xvfb did not report its display within the time limit");
        return QLatin1Char(':') + QString::fromLatin1(number.trimmed());
    }

private:
    pid_t m_pid = -1;
};

} // namespace

const KioskDisplay& kioskDisplay()
{
    return g_display;
}

} // namespace panora::test

int main(int argc, char** argv)
{
    using namespace panora::test;
    // When only listing tests, no server is started, so the display stays empty and Qt runs
    // offscreen.
    bool listing = false;
    for (int i = 1; i < argc; ++i)
        listing = listing || std::strcmp(argv[i], "--gtest_list_tests") == 0;

    Xvfb xvfb;
    const QString program = findProgram({QStringLiteral("Xvfb"), QStringLiteral("/usr/bin/Xvfb")});
    g_display.installed = !program.isEmpty();
    if (g_display.installed && !listing) {
        try {
            g_display.display = xvfb.start(program);
        } catch (const std::exception& e) {
            g_display.failure = QString::fromUtf8(e.what());
        }
    }
    // The display is empty when Xvfb was not found, when only listing, or when start threw.
    if (g_display.display.isEmpty()) {
        qputenv("QT_QPA_PLATFORM", "offscreen");
    } else {
        qputenv("DISPLAY", g_display.display.toLocal8Bit());
        qputenv("QT_QPA_PLATFORM", "xcb");
    }
    // Both variables are set before the application object exists, because Qt picks its platform
    // plugin when the application is constructed.
    panora::TerminalApplication app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
