/*
 * Runs real processes for tests. ChildProcess wraps a QProcess whose merged output is appended to
 * one growing string, and BrokerFixture and RouterProcess each own one ChildProcess. BrokerFixture
 * picks a free loopback port, writes a mosquitto configuration (TLS or a password file when asked)
 * into its temporary folder, starts mosquitto and waits for its running line, trying a new port up
 * to three times. RouterProcess points panora-router at a broker's host and port and waits for its
 * listening line. Each wait matches only from the output size before that start, so a line from an
 * earlier run is not taken for the new one.
 */
#include "tests/support/broker_fixture.h"

#include <QDeadlineTimer>
#include <QFile>
#include <QFileInfo>
#include <QStandardPaths>

#include <arpa/inet.h>
#include <csignal>
#include <netinet/in.h>
#include <stdexcept>
#include <sys/socket.h>
#include <unistd.h>

namespace panora::test {

// Binding to port 0 lets the kernel choose a free port, read back by getsockname; the socket
// closes at once, so the port is free only at that moment and start tries again if someone takes
// it.
quint16 freeLoopbackPort()
{
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0)
        throw std::runtime_error("freeLoopbackPort: socket() failed");
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    address.sin_port = 0;
    socklen_t length = sizeof address;
    const bool ok = ::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0
        && ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length) == 0;
    ::close(fd);
    if (!ok)
        throw std::runtime_error("freeLoopbackPort: could not bind a loopback port");
    // The port is in network byte order in the address and is turned back to host order.
    return ntohs(address.sin_port);
}

QString findProgram(const QStringList& candidates)
{
    for (const QString& candidate : candidates) {
        // A candidate with a slash is a path, taken only if executable; a bare name is looked up
        // on PATH. The first hit wins, so {"mosquitto", "/usr/sbin/mosquitto"} prefers one found
        // on PATH.
        if (candidate.contains(QLatin1Char('/'))) {
            if (QFileInfo(candidate).isExecutable())
                return candidate;
            continue;
        }
        const QString found = QStandardPaths::findExecutable(candidate);
        if (!found.isEmpty())
            return found;
    }
    return {};
}

// ---------------------------------------------------------------------------------------------

ChildProcess::ChildProcess() = default;

ChildProcess::~ChildProcess()
{
    // Destruction sends SIGKILL, not SIGTERM; BrokerFixture and RouterProcess terminate first in
    // their own destructors.
    kill();
}

void ChildProcess::start(const QString& program, const QStringList& arguments, const QString& workingDirectory)
{
    if (isRunning())
        throw std::runtime_error("ChildProcess::start: already running");
    // Output left by an ended run is collected before its QProcess is replaced, so output() keeps
    // the text of every run in order.
    collect();
    m_process = std::make_unique<QProcess>();
    // Merged channels let one readAll take both stdout and stderr.
    m_process->setProcessChannelMode(QProcess::MergedChannels);
    if (!workingDirectory.isEmpty())
        m_process->setWorkingDirectory(workingDirectory);
    m_process->start(program, arguments);
    if (!m_process->waitForStarted(5000))
        throw std::runtime_error("Could not start " + program.toStdString() + ": "
                                 + m_process->errorString().toStdString());
}

void ChildProcess::collect()
{
    // Text reaches m_output only when collect runs; output() and waitForOutput call it, so callers
    // see new text through them.
    if (m_process)
        m_output += QString::fromLocal8Bit(m_process->readAll());
}

bool ChildProcess::waitForOutput(const QRegularExpression& pattern, int timeoutMs, qsizetype from)
{
    // A negative timeoutMs makes a deadline that never expires.
    const QDeadlineTimer deadline(timeoutMs);
    for (;;) {
        collect();
        // from indexes the whole kept output, e.g. its size before a restart, so only text written
        // after it can match.
        if (pattern.match(m_output, from).hasMatch())
            return true;
        // The check for an ended process comes after the last collect, so its final line still
        // counts.
        if (!isRunning() || deadline.hasExpired())
            return false;
        // At least 1 ms: a never-expiring deadline reports -1, which QProcess would take as
        // waiting forever, and a zero would not wait at all.
        m_process->waitForReadyRead(int(std::max<qint64>(1, deadline.remainingTime())));
    }
}

QString ChildProcess::output()
{
    collect();
    return m_output;
}

bool ChildProcess::isRunning() const
{
    return m_process && m_process->state() != QProcess::NotRunning;
}

qint64 ChildProcess::processId() const
{
    return isRunning() ? m_process->processId() : 0;
}

void ChildProcess::kill()
{
    if (!isRunning())
        return;
    m_process->kill();
    // Waits up to five seconds for it to end, then keeps whatever it wrote last.
    m_process->waitForFinished(5000);
    collect();
}

void ChildProcess::terminate(int timeoutMs)
{
    if (!isRunning())
        return;
    m_process->terminate();
    ::kill(pid_t(m_process->processId()), SIGCONT); // a paused process must run to see SIGTERM
    // If SIGTERM does not end it within timeoutMs, kill sends SIGKILL and waits.
    if (!m_process->waitForFinished(timeoutMs))
        kill();
    collect();
}

void ChildProcess::pause()
{
    if (isRunning())
        ::kill(pid_t(m_process->processId()), SIGSTOP);
}

void ChildProcess::resume()
{
    if (isRunning())
        ::kill(pid_t(m_process->processId()), SIGCONT);
}

// ---------------------------------------------------------------------------------------------

BrokerFixture::BrokerFixture() = default;

BrokerFixture::BrokerFixture(Credentials credentials)
    : m_credentials(std::move(credentials))
{
}

BrokerFixture::BrokerFixture(Tls tls)
    : m_tls(std::move(tls))
{
}

BrokerFixture::~BrokerFixture()
{
    // Two seconds for the broker to end on SIGTERM before it is killed.
    m_process.terminate(2000);
}

QString BrokerFixture::configPath() const
{
    return m_dir.filePath(QStringLiteral("mosquitto.conf"));
}

QString BrokerFixture::logPath() const
{
    return m_dir.filePath(QStringLiteral("mosquitto.log"));
}

void BrokerFixture::writeConfig()
{
    QStringList lines{
        QStringLiteral("listener %1 127.0.0.1").arg(m_port),
    };
    // TLS lines are written only when a server certificate is given; an empty certFile leaves a
    // plain listener whatever caFile holds.
    if (!m_tls.certFile.isEmpty()) {
        lines << QStringLiteral("cafile %1").arg(m_tls.caFile) << QStringLiteral("certfile %1").arg(m_tls.certFile)
              << QStringLiteral("keyfile %1").arg(m_tls.keyFile)
              << QStringLiteral("require_certificate %1").arg(QLatin1String(m_tls.requireClientCertificate ? "true" : "false"));
    }
    // Logging to stderr lets ChildProcess see the running line; the file copy stays at logPath.
    lines << QStringList{
        QStringLiteral("persistence false"),
        QStringLiteral("log_dest stderr"),
        QStringLiteral("log_dest file %1").arg(logPath()),
        QStringLiteral("log_type all"),
        QStringLiteral("connection_messages true"),
    };
    if (::geteuid() == 0)
        lines << QStringLiteral("user root"); // otherwise it drops to a user that cannot write here

    // An empty user name means anonymous clients with no password file.
    if (m_credentials.userName.isEmpty()) {
        lines << QStringLiteral("allow_anonymous true");
    } else {
        const QString passwordFile = m_dir.filePath(QStringLiteral("passwd"));
        const QString tool = findProgram({QStringLiteral("mosquitto_passwd"), QStringLiteral("/usr/bin/mosquitto_passwd")});
        if (tool.isEmpty())
            throw std::runtime_error("mosquitto_passwd not found");
        QProcess passwd;
        passwd.setProcessChannelMode(QProcess::MergedChannels);
        // -c creates the password file afresh and -b takes the password from the arguments, so no
        // prompt waits for input.
        passwd.start(tool, {QStringLiteral("-b"), QStringLiteral("-c"), passwordFile, m_credentials.userName,
                            m_credentials.password});
        if (!passwd.waitForFinished(10000) || passwd.exitStatus() != QProcess::NormalExit || passwd.exitCode() != 0)
            throw std::runtime_error("mosquitto_passwd failed: " + passwd.readAll().toStdString());
        lines << QStringLiteral("allow_anonymous false") << QStringLiteral("password_file %1").arg(passwordFile);
    }

    QFile file(configPath());
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate))
        throw std::runtime_error("Cannot write " + configPath().toStdString());
    file.write(lines.join(QLatin1Char('\n')).toUtf8() + '\n');
}

void BrokerFixture::launch()
{
    const QString program = findProgram({QStringLiteral("mosquitto"), QStringLiteral("/usr/sbin/mosquitto"),
                                         QStringLiteral("/usr/local/sbin/mosquitto")});
    if (program.isEmpty())
        throw std::runtime_error("mosquitto not found (PATH, /usr/sbin)");
    // The output size before this start marks where the new run's text begins.
    const qsizetype from = m_process.output().size();
    m_process.start(program, {QStringLiteral("-c"), configPath()}, m_dir.path());
    // The broker writes this line once its listener is open.
    static const QRegularExpression running(QStringLiteral("mosquitto version \\S+ running"));
    // On timeout the broker is killed and only this run's output goes into the error.
    if (!m_process.waitForOutput(running, kStartTimeoutMs, from)) {
        m_process.kill();
        throw std::runtime_error("mosquitto did not start on port " + std::to_string(m_port) + ":\n"
                                 + m_process.output().mid(from).toStdString());
    }
}

void BrokerFixture::start()
{
    if (!m_dir.isValid())
        throw std::runtime_error("BrokerFixture: no temporary folder");
    // Another process may take the free port between our look-up and the broker's bind: try a few.
    for (int attempt = 1;; ++attempt) {
        // Each attempt takes a new port and rewrites the configuration; only a failed launch is
        // retried, and the third failure is rethrown.
        m_port = freeLoopbackPort();
        writeConfig();
        try {
            launch();
            return;
        } catch (const std::runtime_error&) {
            if (attempt == 3)
                throw;
        }
    }
}

void BrokerFixture::restart()
{
    // The port and configuration from start are reused, so the broker returns on the same port.
    m_process.terminate(2000);
    launch();
}

void BrokerFixture::kill()
{
    m_process.kill();
}

void BrokerFixture::stop()
{
    // Uses the default five-second wait before SIGKILL.
    m_process.terminate();
}

void BrokerFixture::pause()
{
    m_process.pause();
}

void BrokerFixture::resume()
{
    m_process.resume();
}

bool BrokerFixture::isRunning() const
{
    return m_process.isRunning();
}

QString BrokerFixture::log()
{
    return m_process.output();
}

bool BrokerFixture::waitForLog(const QRegularExpression& pattern, int timeoutMs)
{
    return m_process.waitForOutput(pattern, timeoutMs);
}

// ---------------------------------------------------------------------------------------------

RouterProcess::RouterProcess(QString program)
    : m_program(std::move(program))
{
}

RouterProcess::~RouterProcess()
{
    stop();
}

void RouterProcess::start(const BrokerFixture& broker, const QStringList& extraArguments)
{
    // The output size before starting, so an earlier run's listening line cannot satisfy this
    // wait.
    const qsizetype from = m_process.output().size();
    m_process.start(m_program, QStringList{QStringLiteral("--host"), broker.host(), QStringLiteral("--port"),
                                           QString::number(broker.port())}
                                   + extraArguments);
    static const QRegularExpression listening(QStringLiteral("panora-router: listening on "));
    if (!m_process.waitForOutput(listening, kStartTimeoutMs, from)) {
        m_process.kill();
        throw std::runtime_error("panora-router did not connect:\n" + m_process.output().mid(from).toStdString());
    }
}

void RouterProcess::stop()
{
    m_process.terminate();
}

} // namespace panora::test
