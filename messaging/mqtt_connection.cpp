#include "messaging/mqtt_connection.h"

#include "messaging/queued_calls.h"

#include <QFile>
#include <QFileInfo>
#include <QMetaEnum>
#include <QMetaObject>
#include <QRegularExpression>

#include <mosquitto.h>

#include <cerrno>
#include <condition_variable>
#include <csignal>
#include <deque>
#include <fcntl.h>
#include <linux/sockios.h>
#include <netdb.h>
#include <stdexcept>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>

namespace panora {

namespace {

using SteadyClock = std::chrono::steady_clock;

// Longest time the network thread stays inside libmosquitto before it looks at its requests
// again. An end that must not wait is signalled through the socket and seen at once.
constexpr int kLoopWaitMs = 100;
// After DISCONNECT has been queued, how long the broker may take to receive it.
constexpr std::chrono::milliseconds kDisconnectGrace{2000};
// Packets read after a turn of libmosquitto's loop before it runs again (and so writes, keeps the
// connection alive and sees an end that was asked for).
constexpr int kReadsPerTurn = 64;
// Poll of waitForOutgoing().
constexpr std::chrono::milliseconds kOutgoingPoll{10};

// The MQTT remaining length is at most 268435455 bytes, which also bounds a payload.
constexpr qsizetype kMaxPayload = 268435455;

// libmosquitto sets up its process-wide TLS state on the first TLS connect without a lock: two
// first connects at once each make it and one copy is lost. Until one TLS connect has got that
// far, TLS connects take their turn.
std::mutex g_tlsFirstConnect;
std::atomic<bool> g_tlsSetUp{false};

void initLibrary()
{
    static std::once_flag once;
    std::call_once(once, [] {
        mosquitto_lib_init();
        // A broker that goes away while we write would otherwise kill the process with SIGPIPE.
        // Only replace the default action; a handler the application installed stays.
        struct sigaction current {};
        if (sigaction(SIGPIPE, nullptr, &current) == 0 && current.sa_handler == SIG_DFL)
            std::signal(SIGPIPE, SIG_IGN);
    });
}

MqttConnection::ConnectionStatus statusFromConnack(int returnCode)
{
    switch (returnCode) {
    case 1:
        return MqttConnection::csConnectionRejected_InvalidProtocolVersion;
    case 2:
        return MqttConnection::csConnectionRejected_InvalidIdentifier;
    case 4:
        return MqttConnection::csConnectionRejected_InvalidCredentials;
    case 5:
        return MqttConnection::csConnectionRejected_ClientNotAuthorized;
    default: // 3, and codes MQTT 3.1.1 does not define
        return MqttConnection::csConnectionRejected_ServerUnavailable;
    }
}

// The addresses getaddrinfo gives for a host, numeric, in its order, without repeats.
QStringList systemLookup(const QString& host)
{
    QStringList addresses;
    if (host.isEmpty())
        return addresses;
    addrinfo hints{};
    hints.ai_family = AF_UNSPEC;
    hints.ai_socktype = SOCK_STREAM;
    addrinfo* list = nullptr;
    if (::getaddrinfo(host.toUtf8().constData(), nullptr, &hints, &list) != 0)
        return addresses;
    for (const addrinfo* p = list; p; p = p->ai_next) {
        char text[NI_MAXHOST];
        if (::getnameinfo(p->ai_addr, p->ai_addrlen, text, sizeof text, nullptr, 0, NI_NUMERICHOST) != 0)
            continue;
        const QString address = QString::fromLatin1(text);
        if (!addresses.contains(address))
            addresses << address;
    }
    ::freeaddrinfo(list);
    return addresses;
}

// Joins the network threads of sessions left to end in the background, one after the other. At
// process exit it waits for those still running; each ends within its own limits (look-up,
// drain time-out).
class ThreadCollector {
public:
    static ThreadCollector& instance()
    {
        static ThreadCollector collector;
        return collector;
    }

    void adopt(std::thread thread)
    {
        if (!thread.joinable())
            return;
        std::lock_guard lock(m_mutex);
        m_threads.push_back(std::move(thread));
        if (!m_worker.joinable())
            m_worker = std::thread([this] { run(); });
        m_changed.notify_one();
    }

    ~ThreadCollector()
    {
        {
            std::lock_guard lock(m_mutex);
            m_stopping = true;
        }
        m_changed.notify_one();
        if (m_worker.joinable())
            m_worker.join();
    }

private:
    ThreadCollector() = default;

    void run()
    {
        std::unique_lock lock(m_mutex);
        for (;;) {
            m_changed.wait(lock, [this] { return m_stopping || !m_threads.empty(); });
            if (m_threads.empty())
                return;
            std::thread next = std::move(m_threads.front());
            m_threads.pop_front();
            lock.unlock();
            next.join();
            lock.lock();
        }
    }

    std::mutex m_mutex;
    std::condition_variable m_changed;
    std::deque<std::thread> m_threads;
    std::thread m_worker;
    bool m_stopping = false;
};

} // namespace

// What the sessions share with their connection: the owner while it lives, the generation of the
// current session and the status. Reports and generation changes happen under `mutex`.
struct MqttConnection::Report {
    quint64 generation = 0; // of the session that made it
    bool isStatus = false;
    ConnectionStatus status = csNotConnected;
    QString topic;
    QByteArray payload;
};

struct MqttConnection::Link {
    std::mutex mutex;
    std::condition_variable callbacksDone;
    MqttConnection* owner = nullptr;
    std::atomic<quint64> generation{0};
    std::atomic<ConnectionStatus> status{csNotConnected};
    int callbacksRunning = 0; // status callbacks a network thread runs outside the lock
    QString tlsError;         // of the current session, once it has reported csTlsFailed

    // Under `mutex`, with an owner: hands the event to the owner's thread, in order with the rest.
    void postLocked(Report r)
    {
        MqttConnection* const o = owner;
        o->m_reports->post([o, r = std::move(r)] { o->report(r); });
    }
    // Under `mutex`, with an owner: records the status and queues its report.
    void applyLocked(ConnectionStatus s)
    {
        status = s;
        Report r;
        r.generation = generation;
        r.isStatus = true;
        r.status = s;
        postLocked(std::move(r));
    }
};

// One broker session: the libmosquitto handle and the network thread that runs its loop. The
// thread keeps the session alive, so a session can outlive its connection.
struct MqttConnection::Session {
    std::shared_ptr<Link> link;
    quint64 generation = 0;
    mosquitto* handle = nullptr;
    std::thread thread; // touched by the owner's thread only

    QString host;
    int port = kDefaultPort;
    int keepAliveSeconds = kDefaultKeepAliveSeconds;
    std::chrono::milliseconds connectTimeout = kDefaultConnectTimeout;
    std::chrono::milliseconds drainTimeout = kDefaultDrainTimeout;
    HostLookup lookup;
    TlsSettings tls;

    std::mutex mutex; // guards the fields up to `finished`
    std::condition_variable finishedChanged;
    std::thread::id networkThread;
    // Our own duplicate of libmosquitto's socket: other threads shut it down to wake the loop at
    // once and ask it how much is unsent. Being ours, it cannot be closed and reused under us,
    // unlike the library's descriptor.
    int socketCopy = -1;
    EndMode endMode = EndMode::None;
    SteadyClock::time_point endRequestedAt;
    bool finished = false;
    // Why TLS failed: the first error libmosquitto logged while TLS was on, or our own check.
    QString tlsFailure;
    QString errorLogged; // the first other error line libmosquitto logged while TLS was on

    std::atomic<bool> ending{false};    // an end was asked for: nothing new is accepted
    std::atomic<bool> connected{false}; // the broker accepted the CONNECT
    std::atomic<bool> rejected{false};  // the broker refused it; the status is already reported
    std::atomic<bool> disconnectQueued{false};
    std::atomic<int> pendingPublishes{0};
    quint64 messagesRead = 0; // publications received; the network thread's own
    bool endReported = false; // guarded by link->mutex; later reports are dropped

    ~Session()
    {
        if (handle)
            mosquitto_destroy(handle);
        if (socketCopy >= 0)
            ::close(socketCopy);
    }

    // Bytes the socket holds that the broker has not acknowledged. Under `mutex`.
    int unsentLocked() const
    {
        int unsent = 0;
        if (socketCopy < 0 || ::ioctl(socketCopy, SIOCOUTQ, &unsent) != 0)
            return 0;
        return unsent;
    }
    bool drainedLocked() const { return pendingPublishes == 0 && unsentLocked() == 0; }
    // Whether received bytes wait in the socket.
    bool bytesWaiting()
    {
        std::lock_guard lock(mutex);
        int waiting = 0;
        return socketCopy >= 0 && ::ioctl(socketCopy, FIONREAD, &waiting) == 0 && waiting > 0;
    }
    bool hasPending()
    {
        std::lock_guard lock(mutex);
        return !finished && !drainedLocked();
    }

    void queueDisconnect()
    {
        if (!disconnectQueued.exchange(true))
            mosquitto_disconnect(handle); // queued behind everything else; wakes the loop
    }

    // Asks for the end. An abort replaces a drain asked for before; otherwise the first request
    // stands. What needs no draining is set going at once.
    void requestEnd(EndMode mode)
    {
        std::lock_guard lock(mutex);
        if (finished)
            return;
        if (endMode == EndMode::None)
            endRequestedAt = SteadyClock::now();
        if (endMode == EndMode::None || mode == EndMode::Abort)
            endMode = mode;
        ending = true;
        if (endMode != EndMode::Abort && connected && !drainedLocked())
            return; // the network thread drains first
        if (endMode == EndMode::DrainThenDisconnect && connected)
            queueDisconnect();
        else if (socketCopy >= 0)
            ::shutdown(socketCopy, SHUT_RDWR);
    }
    EndMode currentEndMode()
    {
        std::lock_guard lock(mutex);
        return endMode;
    }
    SteadyClock::time_point drainDeadline()
    {
        std::lock_guard lock(mutex);
        return endRequestedAt + drainTimeout;
    }
    // Keeps a duplicate of the socket of a new attempt; an end already asked for takes effect.
    void adoptSocket(int fd)
    {
        std::lock_guard lock(mutex);
        if (socketCopy >= 0)
            ::close(socketCopy);
        socketCopy = fd >= 0 ? ::fcntl(fd, F_DUPFD_CLOEXEC, 0) : -1;
        if (socketCopy >= 0 && endMode != EndMode::None && (endMode == EndMode::Abort || !connected))
            ::shutdown(socketCopy, SHUT_RDWR);
    }
    void closeSocketCopy()
    {
        std::lock_guard lock(mutex);
        if (socketCopy >= 0) {
            ::shutdown(socketCopy, SHUT_RDWR);
            ::close(socketCopy);
            socketCopy = -1;
        }
    }
    void setNetworkThread()
    {
        std::lock_guard lock(mutex);
        networkThread = std::this_thread::get_id();
    }
    bool onNetworkThread()
    {
        std::lock_guard lock(mutex);
        return networkThread == std::this_thread::get_id();
    }
    bool isFinished()
    {
        std::lock_guard lock(mutex);
        return finished;
    }
    void noteTlsFailure(const QString& reason)
    {
        std::lock_guard lock(mutex);
        if (tlsFailure.isEmpty())
            tlsFailure = reason;
    }
    void noteErrorLogged(const QString& line)
    {
        std::lock_guard lock(mutex);
        if (errorLogged.isEmpty())
            errorLogged = line;
    }
    // A TLS error code of libmosquitto: the error line it logged says more than the code.
    void noteTlsCode(int rc)
    {
        std::lock_guard lock(mutex);
        if (tlsFailure.isEmpty())
            tlsFailure = errorLogged.isEmpty() ? QString::fromUtf8(mosquitto_strerror(rc)) : errorLogged;
    }
    QString tlsFailureText()
    {
        std::lock_guard lock(mutex);
        return tlsFailure;
    }
    void markFinished()
    {
        {
            std::lock_guard lock(mutex);
            finished = true;
        }
        finishedChanged.notify_all();
    }
    bool waitFinished(std::chrono::milliseconds timeout)
    {
        std::unique_lock lock(mutex);
        return finishedChanged.wait_for(lock, timeout, [this] { return finished; });
    }

    // The statuses that end this session, given how it went and what ended it.
    std::vector<ConnectionStatus> finalStatuses()
    {
        switch (currentEndMode()) {
        case EndMode::DrainThenDisconnect:
            if (connected)
                return {csConnectionLost, csNotConnected};
            return {csNotConnected};
        case EndMode::DrainThenClose:
        case EndMode::Abort:
            return {connected ? csConnectionLost : csNotConnected};
        case EndMode::None:
            break;
        }
        if (connected)
            return {csConnectionLost};
        return {tlsFailureText().isEmpty() ? csConnectionRejected_ServerUnavailable : csTlsFailed};
    }

    // Reports statuses while this is the current session and its end has not been reported;
    // `last` marks its end. Runs the status callback after the lock is released.
    void report(const std::vector<ConnectionStatus>& statuses, bool last)
    {
        StatusCallback callback;
        {
            std::lock_guard lock(link->mutex);
            if (endReported)
                return;
            endReported = last;
            if (!link->owner || link->generation != generation)
                return;
            for (const ConnectionStatus s : statuses) {
                if (s == csTlsFailed)
                    link->tlsError = tlsFailureText();
                link->applyLocked(s);
            }
            std::lock_guard ownerLock(link->owner->m_mutex);
            callback = link->owner->m_statusCallback;
            if (!callback)
                return;
            ++link->callbacksRunning; // the owner's destruction waits for it
        }
        for (const ConnectionStatus s : statuses)
            callback(s);
        std::lock_guard lock(link->mutex);
        if (--link->callbacksRunning == 0)
            link->callbacksDone.notify_all();
    }

    void deliver(QString topic, QByteArray payload)
    {
        std::lock_guard lock(link->mutex);
        if (endReported || !link->owner || link->generation != generation)
            return;
        Report r;
        r.generation = generation;
        r.topic = std::move(topic);
        r.payload = std::move(payload);
        link->postLocked(std::move(r));
    }
};

MqttConnection::MqttConnection(QObject* parent)
    : QObject(parent)
    , m_link(std::make_shared<Link>())
    , m_reports(new QueuedCalls(this))
{
    m_link->owner = this;
}

MqttConnection::~MqttConnection()
{
    {
        // Nothing is reported from here on; a callback under way (which must not block) ends first.
        std::unique_lock lock(m_link->mutex);
        m_link->owner = nullptr;
        m_link->callbacksDone.wait(lock, [this] { return m_link->callbacksRunning == 0; });
    }
    std::shared_ptr<Session> session;
    {
        std::lock_guard lock(m_mutex);
        session = std::move(m_session);
    }
    if (!session)
        return;
    session->requestEnd(EndMode::DrainThenClose);
    if (session->waitFinished(kOwnerWait))
        session->thread.join();
    else
        ThreadCollector::instance().adopt(std::move(session->thread));
}

QString MqttConnection::clientId() const
{
    std::lock_guard lock(m_mutex);
    return m_settings.clientId;
}

void MqttConnection::setClientId(const QString& clientId)
{
    std::lock_guard lock(m_mutex);
    m_settings.clientId = clientId;
}

QString MqttConnection::host() const
{
    std::lock_guard lock(m_mutex);
    return m_settings.host;
}

void MqttConnection::setHost(const QString& host)
{
    std::lock_guard lock(m_mutex);
    m_settings.host = host;
}

int MqttConnection::port() const
{
    std::lock_guard lock(m_mutex);
    return m_settings.port;
}

void MqttConnection::setPort(int port)
{
    if (port < 1 || port > 65535)
        throw std::invalid_argument("MQTT port out of range: " + std::to_string(port));
    std::lock_guard lock(m_mutex);
    m_settings.port = port;
}

QString MqttConnection::userName() const
{
    std::lock_guard lock(m_mutex);
    return m_settings.userName;
}

void MqttConnection::setUserName(const QString& userName)
{
    std::lock_guard lock(m_mutex);
    m_settings.userName = userName;
}

QString MqttConnection::password() const
{
    std::lock_guard lock(m_mutex);
    return m_settings.password;
}

void MqttConnection::setPassword(const QString& password)
{
    std::lock_guard lock(m_mutex);
    m_settings.password = password;
}

int MqttConnection::keepAliveSeconds() const
{
    std::lock_guard lock(m_mutex);
    return m_settings.keepAliveSeconds;
}

void MqttConnection::setKeepAliveSeconds(int seconds)
{
    if (seconds != 0 && (seconds < 5 || seconds > 65535))
        throw std::invalid_argument("MQTT keep-alive must be 0 or 5..65535 s, not " + std::to_string(seconds));
    std::lock_guard lock(m_mutex);
    m_settings.keepAliveSeconds = seconds;
}

QString MqttConnection::willTopic() const
{
    std::lock_guard lock(m_mutex);
    return m_settings.willTopic;
}

QByteArray MqttConnection::willPayload() const
{
    std::lock_guard lock(m_mutex);
    return m_settings.willPayload;
}

void MqttConnection::setWill(const QString& topic, const QByteArray& payload)
{
    std::lock_guard lock(m_mutex);
    m_settings.willTopic = topic;
    m_settings.willPayload = payload;
}

std::chrono::milliseconds MqttConnection::connectTimeout() const
{
    std::lock_guard lock(m_mutex);
    return m_settings.connectTimeout;
}

void MqttConnection::setConnectTimeout(std::chrono::milliseconds timeout)
{
    std::lock_guard lock(m_mutex);
    m_settings.connectTimeout = timeout;
}

std::chrono::milliseconds MqttConnection::drainTimeout() const
{
    std::lock_guard lock(m_mutex);
    return m_settings.drainTimeout;
}

void MqttConnection::setDrainTimeout(std::chrono::milliseconds timeout)
{
    std::lock_guard lock(m_mutex);
    m_settings.drainTimeout = timeout;
}

void MqttConnection::setHostLookup(HostLookup lookup)
{
    std::lock_guard lock(m_mutex);
    m_settings.lookup = std::move(lookup);
}

MqttConnection::TlsSettings MqttConnection::tls() const
{
    std::lock_guard lock(m_mutex);
    return m_settings.tls;
}

void MqttConnection::setTls(const TlsSettings& tls)
{
    std::lock_guard lock(m_mutex);
    m_settings.tls = tls;
}

QString MqttConnection::checkTls(const TlsSettings& tls)
{
    if (!tls.enabled())
        return {};
    if (tls.caFile.isEmpty())
        return QStringLiteral("no CA file given (a client certificate alone does not switch TLS on)");
    if (tls.certFile.isEmpty() != tls.keyFile.isEmpty())
        return tls.certFile.isEmpty() ? QStringLiteral("client key %1 given without its certificate").arg(tls.keyFile)
                                      : QStringLiteral("client certificate %1 given without its key").arg(tls.certFile);
    const struct {
        const char* what;
        const QString& path;
    } files[] = {{"CA file", tls.caFile}, {"client certificate", tls.certFile}, {"client key", tls.keyFile}};
    for (const auto& f : files) {
        if (f.path.isEmpty())
            continue;
        if (QFileInfo(f.path).isDir())
            return QStringLiteral("%1 %2 is a folder").arg(QLatin1String(f.what), f.path);
        QFile file(f.path);
        if (!file.open(QIODevice::ReadOnly))
            return QStringLiteral("cannot read %1 %2: %3").arg(QLatin1String(f.what), f.path, file.errorString());
    }
    return {};
}

QString MqttConnection::lastTlsError() const
{
    std::lock_guard lock(m_link->mutex);
    return m_link->tlsError;
}

MqttConnection::ConnectionStatus MqttConnection::status() const
{
    return m_link->status;
}

bool MqttConnection::isConnected() const
{
    if (status() != csConnected)
        return false;
    const std::shared_ptr<Session> session = currentSession();
    return session && !session->ending;
}

void MqttConnection::setStatusCallback(StatusCallback callback)
{
    std::lock_guard lock(m_mutex);
    m_statusCallback = std::move(callback);
}

QString MqttConnection::statusName(ConnectionStatus status)
{
    return QString::fromLatin1(QMetaEnum::fromType<ConnectionStatus>().valueToKey(status));
}

std::shared_ptr<MqttConnection::Session> MqttConnection::currentSession() const
{
    std::lock_guard lock(m_mutex);
    return m_session;
}

// On the owner's thread. What an earlier session queued is dropped.
void MqttConnection::report(const Report& r)
{
    if (r.generation != m_link->generation)
        return;
    if (r.isStatus)
        Q_EMIT statusChanged(r.status);
    else
        Q_EMIT messageReceived(r.topic, r.payload);
}

void MqttConnection::runCallback(const std::vector<ConnectionStatus>& statuses)
{
    StatusCallback callback;
    {
        std::lock_guard lock(m_mutex);
        callback = m_statusCallback;
    }
    if (callback)
        for (const ConnectionStatus s : statuses)
            callback(s);
}

void MqttConnection::connectToBroker()
{
    initLibrary();

    std::shared_ptr<Session> previous;
    Settings settings;
    {
        std::lock_guard lock(m_mutex);
        if (m_session && !m_session->isFinished() && !m_session->ending)
            return; // connecting or connected
        previous = m_session;
        settings = m_settings;
    }
    if (previous) {
        if (previous->isFinished()) {
            if (previous->thread.joinable())
                previous->thread.join(); // it has finished; this only collects it
            std::lock_guard lock(m_mutex);
            m_session.reset();
        } else {
            abandon(previous); // still ending: it goes on in the background
        }
        previous.reset();
    }

    auto session = std::make_shared<Session>();
    session->link = m_link;
    session->host = settings.host;
    session->port = settings.port;
    session->keepAliveSeconds = settings.keepAliveSeconds;
    session->connectTimeout = settings.connectTimeout;
    session->drainTimeout = settings.drainTimeout;
    session->lookup = settings.lookup;
    session->tls = settings.tls;

    const QByteArray id = settings.clientId.toUtf8();
    session->handle = mosquitto_new(id.isEmpty() ? nullptr : id.constData(), true, session.get());
    if (!session->handle) {
        if (errno == EINVAL)
            throw std::invalid_argument("MQTT client ID not accepted: " + id.toStdString());
        throw std::runtime_error("Could not create the MQTT client: out of memory");
    }
    mosquitto_int_option(session->handle, MOSQ_OPT_PROTOCOL_VERSION, MQTT_PROTOCOL_V311);
    mosquitto_int_option(session->handle, MOSQ_OPT_TCP_NODELAY, 1);
    // We run the loop on a thread of our own: calls from other threads only queue packets and
    // wake that thread.
    mosquitto_threaded_set(session->handle, true);

    if (!settings.userName.isEmpty()) {
        const QByteArray user = settings.userName.toUtf8();
        const QByteArray password = settings.password.toUtf8();
        const int rc = mosquitto_username_pw_set(session->handle, user.constData(),
                                                 settings.password.isEmpty() ? nullptr : password.constData());
        if (rc != MOSQ_ERR_SUCCESS)
            throw std::invalid_argument(std::string("MQTT user name not accepted: ") + mosquitto_strerror(rc));
    }
    if (!settings.willTopic.isEmpty()) {
        const QByteArray topic = settings.willTopic.toUtf8();
        if (settings.willPayload.size() > kMaxPayload)
            throw std::invalid_argument("MQTT will payload too large");
        const int rc = mosquitto_will_set(session->handle, topic.constData(), int(settings.willPayload.size()),
                                          settings.willPayload.constData(), 0, false);
        if (rc != MOSQ_ERR_SUCCESS)
            throw std::invalid_argument("MQTT will not accepted (topic \"" + topic.toStdString()
                                        + "\"): " + mosquitto_strerror(rc));
    }
    mosquitto_connect_callback_set(session->handle, &MqttConnection::onConnect);
    mosquitto_publish_callback_set(session->handle, &MqttConnection::onPublish);
    mosquitto_message_callback_set(session->handle, &MqttConnection::onMessage);
    if (settings.tls.enabled())
        mosquitto_log_callback_set(session->handle, &MqttConnection::onLog);

    {
        std::lock_guard lock(m_mutex);
        m_session = session;
    }
    {
        // From here on only this session reports, also for what earlier ones queued.
        std::lock_guard lock(m_link->mutex);
        session->generation = ++m_link->generation;
        m_link->tlsError.clear();
        m_link->applyLocked(csConnecting);
    }
    runCallback({csConnecting});
    try {
        session->thread = std::thread([session] { runSession(session); });
    } catch (...) {
        session->report({csConnectionRejected_ServerUnavailable}, true);
        {
            std::lock_guard lock(m_mutex);
            m_session.reset();
        }
        throw;
    }
}

void MqttConnection::runSession(const std::shared_ptr<Session>& session)
{
    Session& s = *session;
    s.setNetworkThread();
    mosquitto* const handle = s.handle;

    // The name look-up happens here, off the owner's thread; it may take long.
    QStringList addresses;
    const bool tls = s.tls.enabled();
    if (tls) {
        // libmosquitto checks the broker's certificate against the host it connects to: it gets
        // the name, not an address, and resolves it itself.
        const QString problem = checkTls(s.tls);
        if (!problem.isEmpty()) {
            s.noteTlsFailure(problem);
        } else {
            const QByteArray ca = QFile::encodeName(s.tls.caFile);
            const QByteArray cert = QFile::encodeName(s.tls.certFile);
            const QByteArray key = QFile::encodeName(s.tls.keyFile);
            // No pass phrase: OpenSSL would otherwise ask for one on the terminal, and wait.
            const auto noPassPhrase = [](char*, int, int, void*) { return 0; };
            const int rc = mosquitto_tls_set(handle, ca.constData(), nullptr, cert.isEmpty() ? nullptr : cert.constData(),
                                             key.isEmpty() ? nullptr : key.constData(), noPassPhrase);
            if (rc != MOSQ_ERR_SUCCESS)
                s.noteTlsFailure(QStringLiteral("TLS settings not accepted: ") + QString::fromUtf8(mosquitto_strerror(rc)));
            else if (!s.ending)
                addresses << s.host;
        }
    } else if (!s.ending) {
        try {
            addresses = s.lookup ? s.lookup(s.host) : systemLookup(s.host);
        } catch (...) {
            addresses.clear();
        }
    }

    const auto connectDeadline = SteadyClock::now() + s.connectTimeout;
    for (const QString& address : std::as_const(addresses)) {
        if (s.ending || s.connected || s.rejected || SteadyClock::now() >= connectDeadline)
            break;
        // Starts the TCP connect without waiting for it; a failure shows in the loop.
        std::unique_lock<std::mutex> firstTls;
        if (tls && !g_tlsSetUp)
            firstTls = std::unique_lock(g_tlsFirstConnect);
        const int connectRc = mosquitto_connect_async(handle, address.toUtf8().constData(), s.port, s.keepAliveSeconds);
        if (firstTls.owns_lock()) {
            // Past the TCP connect, libmosquitto has made its TLS state.
            if (connectRc == MOSQ_ERR_SUCCESS || connectRc == MOSQ_ERR_TLS)
                g_tlsSetUp = true;
            firstTls.unlock();
        }
        if (connectRc != MOSQ_ERR_SUCCESS) {
            if (connectRc == MOSQ_ERR_TLS)
                s.noteTlsCode(connectRc);
            continue;
        }
        s.adoptSocket(mosquitto_socket(handle));
        bool disconnectWaitStarted = false;
        SteadyClock::time_point disconnectDeadline;
        for (;;) {
            const EndMode mode = s.currentEndMode();
            if (mode != EndMode::None) {
                if (mode == EndMode::Abort || !s.connected)
                    break;
                const auto now = SteadyClock::now();
                const bool drained = !s.hasPending() || now >= s.drainDeadline();
                if (mode == EndMode::DrainThenClose) {
                    if (drained)
                        break;
                } else {
                    if (drained)
                        s.queueDisconnect();
                    if (s.disconnectQueued) {
                        if (!disconnectWaitStarted) {
                            disconnectWaitStarted = true;
                            disconnectDeadline = now + kDisconnectGrace;
                        } else if (now >= disconnectDeadline) {
                            break;
                        }
                    }
                }
            }
            const quint64 readBefore = s.messagesRead;
            int rc = mosquitto_loop(handle, kLoopWaitMs, 1);
            // libmosquitto reads one packet per turn of its loop; after a publication, the
            // packets that have arrived meanwhile are read without waiting in select again, a
            // bounded number per turn.
            if (s.messagesRead != readBefore)
                for (int more = 0; rc == MOSQ_ERR_SUCCESS && more < kReadsPerTurn && s.bytesWaiting(); ++more)
                    rc = mosquitto_loop_read(handle, 1);
            if (rc == MOSQ_ERR_TLS && !s.connected)
                s.noteTlsCode(rc);
            if (rc != MOSQ_ERR_SUCCESS || s.rejected)
                break;
            if (!s.connected && SteadyClock::now() >= connectDeadline)
                break;
        }
        if (s.connected || s.rejected)
            break;
    }

    // The peer must see the end now, not when the handle is destroyed. libmosquitto never sends
    // DISCONNECT by itself, so only an orderly end produces one.
    const int fd = mosquitto_socket(handle);
    if (fd >= 0)
        ::shutdown(fd, SHUT_RDWR);
    s.closeSocketCopy();
    if (!s.rejected)
        s.report(s.finalStatuses(), true);
    s.markFinished();
}

void MqttConnection::abandon(const std::shared_ptr<Session>& session)
{
    std::vector<ConnectionStatus> statuses = session->finalStatuses();
    {
        std::lock_guard lock(m_link->mutex);
        if (session->endReported || !m_link->owner || m_link->generation != session->generation)
            statuses.clear();
        else
            for (const ConnectionStatus s : statuses)
                m_link->applyLocked(s);
        session->endReported = true;
    }
    runCallback(statuses);
    {
        std::lock_guard lock(m_mutex);
        if (m_session == session)
            m_session.reset();
    }
    ThreadCollector::instance().adopt(std::move(session->thread));
}

void MqttConnection::endSession(EndMode mode)
{
    const std::shared_ptr<Session> session = currentSession();
    if (!session || session->isFinished())
        return;
    session->requestEnd(mode);
    if (session->onNetworkThread())
        return; // the loop ends once the current callback returns
    if (!session->waitFinished(kOwnerWait))
        abandon(session);
}

void MqttConnection::disconnectFromBroker()
{
    endSession(EndMode::DrainThenDisconnect);
}

void MqttConnection::closeSocket()
{
    endSession(EndMode::Abort);
}

bool MqttConnection::publish(const QString& topic, const QByteArray& payload)
{
    const std::shared_ptr<Session> session = currentSession();
    if (!session || !session->connected || session->ending || status() != csConnected || session->isFinished())
        return false;
    if (payload.size() > kMaxPayload)
        return false;
    const QByteArray topicBytes = topic.toUtf8();
    // Counted before the call: on_publish may run on the network thread before it returns.
    ++session->pendingPublishes;
    const int rc = mosquitto_publish(session->handle, nullptr, topicBytes.constData(), int(payload.size()),
                                     payload.constData(), 0, false);
    if (rc != MOSQ_ERR_SUCCESS) {
        --session->pendingPublishes;
        return false;
    }
    return true;
}

bool MqttConnection::subscribe(const QString& topicFilter)
{
    const std::shared_ptr<Session> session = currentSession();
    if (!session || !session->connected || session->ending || status() != csConnected || session->isFinished())
        return false;
    const QByteArray filter = topicFilter.toUtf8();
    return mosquitto_subscribe(session->handle, nullptr, filter.constData(), 0) == MOSQ_ERR_SUCCESS;
}

bool MqttConnection::hasPendingOutgoing() const
{
    const std::shared_ptr<Session> session = currentSession();
    return session && session->hasPending();
}

bool MqttConnection::waitForOutgoing(std::chrono::milliseconds limit) const
{
    const auto deadline = SteadyClock::now() + limit;
    while (hasPendingOutgoing()) {
        if (SteadyClock::now() >= deadline)
            return false;
        std::this_thread::sleep_for(kOutgoingPoll);
    }
    return true;
}

void MqttConnection::onConnect(::mosquitto*, void* data, int returnCode)
{
    auto* session = static_cast<Session*>(data);
    if (returnCode == 0) {
        session->connected = true;
        session->report({csConnected}, false);
    } else {
        session->rejected = true;
        session->report({statusFromConnack(returnCode)}, true);
    }
}

void MqttConnection::onLog(::mosquitto*, void* data, int level, const char* text)
{
    // Set only while TLS is on: OpenSSL's reasons reach us as libmosquitto's error lines
    // ("OpenSSL Error[0]: error:...:certificate verify failed"). Once connected, a failure is a
    // lost connection, not a failed handshake.
    auto* session = static_cast<Session*>(data);
    if (level != MOSQ_LOG_ERR || !text || session->connected)
        return;
    QString line = QString::fromUtf8(text).trimmed();
    static const QRegularExpression openSslPrefix(QStringLiteral("^OpenSSL Error\\[\\d+\\]: "));
    if (line.contains(openSslPrefix))
        session->noteTlsFailure(line.remove(openSslPrefix));
    else if (!line.isEmpty())
        session->noteErrorLogged(line);
}

void MqttConnection::onPublish(::mosquitto*, void* data, int)
{
    --static_cast<Session*>(data)->pendingPublishes;
}

void MqttConnection::onMessage(::mosquitto*, void* data, const ::mosquitto_message* message)
{
    auto* session = static_cast<Session*>(data);
    ++session->messagesRead;
    QByteArray payload;
    if (message->payloadlen > 0)
        payload = QByteArray(static_cast<const char*>(message->payload), message->payloadlen);
    session->deliver(QString::fromUtf8(message->topic), std::move(payload));
}

} // namespace panora
