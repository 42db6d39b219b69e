#include "messaging/mqtt_connection.h"

#include <QMetaEnum>
#include <QMetaObject>

#include <mosquitto.h>

#include <cerrno>
#include <condition_variable>
#include <csignal>
#include <fcntl.h>
#include <stdexcept>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>

namespace panora {

namespace {

// Longest time the network thread stays inside libmosquitto before it looks at its stop flag
// again. Requests normally wake it at once through the socket; this is only the backstop.
constexpr int kLoopWaitMs = 100;

// The MQTT remaining length is at most 268435455 bytes, which also bounds a payload.
constexpr qsizetype kMaxPayload = 268435455;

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

} // namespace

// One broker session: the libmosquitto handle and the network thread that runs its loop.
struct MqttConnection::Session {
    MqttConnection* owner = nullptr;
    mosquitto* handle = nullptr;
    std::thread thread;

    QByteArray host;
    int port = kDefaultPort;
    int keepAliveSeconds = kDefaultKeepAliveSeconds;
    std::chrono::milliseconds connectTimeout = kDefaultConnectTimeout;

    std::mutex mutex; // guards the fields up to `finished`
    std::condition_variable finishedChanged;
    std::thread::id networkThread;
    // Our own duplicate of libmosquitto's socket: other threads shut it down to wake the loop at
    // once. Being ours, it cannot be closed and reused under us, unlike the library's descriptor.
    int socketCopy = -1;
    bool closeRequested = false;
    bool finished = false;

    std::atomic<bool> orderly{false};   // disconnectFromBroker() asked for the end
    std::atomic<bool> connected{false}; // the broker accepted the CONNECT
    std::atomic<bool> rejected{false};  // the broker refused it; the status is already reported
    std::atomic<int> pendingPublishes{0};

    ~Session()
    {
        if (handle)
            mosquitto_destroy(handle);
        if (socketCopy >= 0)
            ::close(socketCopy);
    }

    void requestClose()
    {
        std::lock_guard lock(mutex);
        closeRequested = true;
        if (socketCopy >= 0)
            ::shutdown(socketCopy, SHUT_RDWR);
    }
    bool isCloseRequested()
    {
        std::lock_guard lock(mutex);
        return closeRequested;
    }
    bool isFinished()
    {
        std::lock_guard lock(mutex);
        return finished;
    }
    bool onNetworkThread()
    {
        std::lock_guard lock(mutex);
        return networkThread == std::this_thread::get_id();
    }
    bool waitFinished(std::chrono::milliseconds timeout)
    {
        std::unique_lock lock(mutex);
        return finishedChanged.wait_for(lock, timeout, [this] { return finished; });
    }
    void waitFinished()
    {
        std::unique_lock lock(mutex);
        finishedChanged.wait(lock, [this] { return finished; });
    }
};

MqttConnection::MqttConnection(QObject* parent)
    : QObject(parent)
{
}

MqttConnection::~MqttConnection()
{
    m_destroying = true;
    std::shared_ptr<Session> session;
    {
        std::lock_guard lock(m_mutex);
        session = std::move(m_session);
    }
    if (session) {
        session->requestClose();
        if (session->thread.joinable())
            session->thread.join();
    }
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

std::chrono::milliseconds MqttConnection::disconnectTimeout() const
{
    std::lock_guard lock(m_mutex);
    return m_settings.disconnectTimeout;
}

void MqttConnection::setDisconnectTimeout(std::chrono::milliseconds timeout)
{
    std::lock_guard lock(m_mutex);
    m_settings.disconnectTimeout = timeout;
}

MqttConnection::ConnectionStatus MqttConnection::status() const
{
    return m_status;
}

bool MqttConnection::isConnected() const
{
    return m_status == csConnected;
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

void MqttConnection::connectToBroker()
{
    initLibrary();

    std::shared_ptr<Session> previous;
    Settings settings;
    {
        std::lock_guard lock(m_mutex);
        if (m_session) {
            if (!m_session->isFinished())
                return; // connecting or connected
            previous = std::move(m_session);
        }
        settings = m_settings;
    }
    if (previous && previous->thread.joinable())
        previous->thread.join(); // it has finished; this only collects it
    previous.reset();

    auto session = std::make_shared<Session>();
    session->owner = this;
    session->host = settings.host.toUtf8();
    session->port = settings.port;
    session->keepAliveSeconds = settings.keepAliveSeconds;
    session->connectTimeout = settings.connectTimeout;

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

    {
        std::lock_guard lock(m_mutex);
        m_session = session;
    }
    changeStatus(csConnecting);
    try {
        session->thread = std::thread([this, raw = session.get()] { runSession(*raw); });
    } catch (...) {
        {
            std::lock_guard lock(m_mutex);
            m_session.reset();
        }
        changeStatus(csConnectionRejected_ServerUnavailable);
        throw;
    }
}

void MqttConnection::runSession(Session& session)
{
    {
        std::lock_guard lock(session.mutex);
        session.networkThread = std::this_thread::get_id();
    }
    mosquitto* const handle = session.handle;

    // Name lookup and the start of the TCP connect happen here, off the owner's thread.
    int rc = mosquitto_connect_async(handle, session.host.constData(), session.port, session.keepAliveSeconds);
    if (rc == MOSQ_ERR_SUCCESS) {
        {
            std::lock_guard lock(session.mutex);
            const int fd = mosquitto_socket(handle);
            if (fd >= 0)
                session.socketCopy = ::fcntl(fd, F_DUPFD_CLOEXEC, 0);
            if (session.closeRequested && session.socketCopy >= 0)
                ::shutdown(session.socketCopy, SHUT_RDWR);
        }
        const auto deadline = std::chrono::steady_clock::now() + session.connectTimeout;
        while (!session.isCloseRequested()) {
            rc = mosquitto_loop(handle, kLoopWaitMs, 1);
            if (rc != MOSQ_ERR_SUCCESS || session.rejected)
                break;
            if (!session.connected && std::chrono::steady_clock::now() >= deadline)
                break;
        }
    }

    // The peer must see the end now, not when the handle is destroyed at the next connect.
    // libmosquitto never sends DISCONNECT by itself, so only disconnectFromBroker() produces one.
    const int fd = mosquitto_socket(handle);
    if (fd >= 0)
        ::shutdown(fd, SHUT_RDWR);
    {
        std::lock_guard lock(session.mutex);
        if (session.socketCopy >= 0) {
            ::shutdown(session.socketCopy, SHUT_RDWR);
            ::close(session.socketCopy);
            session.socketCopy = -1;
        }
    }

    if (!session.rejected) {
        const bool wasConnected = session.connected;
        if (session.orderly) {
            if (wasConnected)
                changeStatus(csConnectionLost);
            changeStatus(csNotConnected);
        } else if (session.isCloseRequested()) {
            changeStatus(wasConnected ? csConnectionLost : csNotConnected);
        } else {
            changeStatus(wasConnected ? csConnectionLost : csConnectionRejected_ServerUnavailable);
        }
    }

    {
        std::lock_guard lock(session.mutex);
        session.finished = true;
    }
    session.finishedChanged.notify_all();
}

void MqttConnection::disconnectFromBroker()
{
    const std::shared_ptr<Session> session = currentSession();
    if (!session || session->isFinished())
        return;
    session->orderly = true;
    if (session->connected)
        mosquitto_disconnect(session->handle); // queues DISCONNECT and wakes the loop
    else
        session->requestClose(); // nothing to say to a broker that has not answered yet
    if (session->onNetworkThread())
        return; // the loop ends once the current callback returns
    if (!session->waitFinished(disconnectTimeout()))
        session->requestClose(); // DISCONNECT stuck behind data the broker does not take
    session->waitFinished();
}

void MqttConnection::closeSocket()
{
    const std::shared_ptr<Session> session = currentSession();
    if (!session || session->isFinished())
        return;
    session->requestClose();
    if (!session->onNetworkThread())
        session->waitFinished();
}

bool MqttConnection::publish(const QString& topic, const QByteArray& payload)
{
    const std::shared_ptr<Session> session = currentSession();
    if (!session || !session->connected || m_status != csConnected || session->isFinished())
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
    if (!session || !session->connected || m_status != csConnected || session->isFinished())
        return false;
    const QByteArray filter = topicFilter.toUtf8();
    return mosquitto_subscribe(session->handle, nullptr, filter.constData(), 0) == MOSQ_ERR_SUCCESS;
}

bool MqttConnection::hasPendingOutgoing() const
{
    const std::shared_ptr<Session> session = currentSession();
    return session && !session->isFinished() && session->pendingPublishes > 0;
}

void MqttConnection::changeStatus(ConnectionStatus status)
{
    m_status = status;
    if (m_destroying)
        return;
    StatusCallback callback;
    {
        std::lock_guard lock(m_mutex);
        callback = m_statusCallback;
    }
    if (callback)
        callback(status);
    QMetaObject::invokeMethod(
        this, [this, status] { Q_EMIT statusChanged(status); }, Qt::QueuedConnection);
}

void MqttConnection::deliverMessage(QString topic, QByteArray payload)
{
    if (m_destroying)
        return;
    QMetaObject::invokeMethod(
        this, [this, topic = std::move(topic), payload = std::move(payload)] { Q_EMIT messageReceived(topic, payload); },
        Qt::QueuedConnection);
}

void MqttConnection::onConnect(::mosquitto*, void* data, int returnCode)
{
    auto* session = static_cast<Session*>(data);
    if (returnCode == 0) {
        session->connected = true;
        session->owner->changeStatus(csConnected);
    } else {
        session->rejected = true;
        session->owner->changeStatus(statusFromConnack(returnCode));
    }
}

void MqttConnection::onPublish(::mosquitto*, void* data, int)
{
    --static_cast<Session*>(data)->pendingPublishes;
}

void MqttConnection::onMessage(::mosquitto*, void* data, const ::mosquitto_message* message)
{
    auto* session = static_cast<Session*>(data);
    QByteArray payload;
    if (message->payloadlen > 0)
        payload = QByteArray(static_cast<const char*>(message->payload), message->payloadlen);
    session->owner->deliverMessage(QString::fromUtf8(message->topic), std::move(payload));
}

} // namespace panora
