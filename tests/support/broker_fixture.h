#pragma once
// Real processes for tests: a child process with its output collected, and a Mosquitto broker on
// a free loopback port with its configuration in a temporary folder.
#include <QProcess>
#include <QRegularExpression>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>

#include <memory>

namespace panora::test {

// A free TCP port on 127.0.0.1 at the time of the call (bound to port 0, then released).
quint16 freeLoopbackPort();

// First of `candidates` that exists and is executable, searching PATH for bare names; empty if none.
QString findProgram(const QStringList& candidates);

// A program started for a test, with stdout and stderr merged and kept. Killed when destroyed.
class ChildProcess
{
public:
    ChildProcess();
    ~ChildProcess();
    ChildProcess(const ChildProcess&) = delete;
    ChildProcess& operator=(const ChildProcess&) = delete;

    // Throws std::runtime_error when the program cannot be started.
    void start(const QString& program, const QStringList& arguments, const QString& workingDirectory = {});
    // Waits until the output from position `from` on matches, or the process ends, or the time is up.
    bool waitForOutput(const QRegularExpression& pattern, int timeoutMs, qsizetype from = 0);
    QString output(); // everything it wrote so far
    bool isRunning() const;
    qint64 processId() const;
    void kill();                         // SIGKILL, and wait for it to end
    void terminate(int timeoutMs = 5000); // SIGTERM, then SIGKILL if it does not end in time
    void pause();                        // SIGSTOP: it stops reading its sockets
    void resume();                       // SIGCONT

private:
    void collect();

    std::unique_ptr<QProcess> m_process;
    QString m_output;
};

// A mosquitto broker on 127.0.0.1 for one test. Without credentials anonymous clients are
// allowed; with them a password file holds that one user and anonymous clients are refused.
// With TLS its one listener speaks TLS only. Packets have no size limit (the broker's default).
// No persistence: a restart forgets sessions.
class BrokerFixture
{
public:
    struct Credentials {
        QString userName;
        QString password;
    };
    // The listener's certificate and key (PEM), and the CA its clients' certificates must chain to.
    struct Tls {
        QString caFile;
        QString certFile;
        QString keyFile;
        bool requireClientCertificate = false;
    };

    static constexpr int kStartTimeoutMs = 10000;

    BrokerFixture();
    explicit BrokerFixture(Credentials credentials);
    explicit BrokerFixture(Tls tls);
    ~BrokerFixture();
    BrokerFixture(const BrokerFixture&) = delete;
    BrokerFixture& operator=(const BrokerFixture&) = delete;

    // Starts the broker on a free port and waits until it listens. Throws std::runtime_error.
    void start();
    // Starts it again on the same port after kill() or stop().
    void restart();
    void kill();  // SIGKILL: clients see their connection drop, no goodbye
    void stop();  // SIGTERM
    void pause(); // SIGSTOP: the broker stops reading, clients' data piles up in the sockets
    void resume();
    bool isRunning() const;

    QString host() const { return QStringLiteral("127.0.0.1"); }
    quint16 port() const { return m_port; }
    QString configPath() const;
    QString logPath() const;
    // The broker's log (everything, connection messages included), and a wait for a line in it.
    QString log();
    bool waitForLog(const QRegularExpression& pattern, int timeoutMs);

private:
    void writeConfig();
    void launch();

    Credentials m_credentials;
    Tls m_tls;
    QTemporaryDir m_dir;
    quint16 m_port = 0;
    ChildProcess m_process;
};

// ---------------------------------------------------------------------------------------------
// The panora-router program connected to a BrokerFixture, for one test. Stopped when destroyed.
class RouterProcess
{
public:
    static constexpr int kStartTimeoutMs = 10000;

    explicit RouterProcess(QString program);
    ~RouterProcess();
    RouterProcess(const RouterProcess&) = delete;
    RouterProcess& operator=(const RouterProcess&) = delete;

    // Starts it against the broker and waits for its "listening" line. Throws std::runtime_error.
    void start(const BrokerFixture& broker, const QStringList& extraArguments = {});
    void stop(); // SIGTERM, then SIGKILL if it does not end in time
    bool isRunning() const { return m_process.isRunning(); }
    QString output() { return m_process.output(); }
    ChildProcess& process() { return m_process; }

private:
    QString m_program;
    ChildProcess m_process;
};

} // namespace panora::test
