#pragma once
// One MQTT 3.1.1 connection to a broker, over libmosquitto.
//
// Threads: the object lives on its owner's thread (the Qt main thread for the terminal). Each
// connect starts a network thread of our own that runs libmosquitto's loop for that session only;
// the session ends when the connection ends, and nothing reconnects by itself: a new session is
// made only by calling connectToBroker() again.
//
// Status changes are reported twice:
//  - through the status callback, synchronously on the thread that made the change: the caller
//    of connectToBroker() for csConnecting, the network thread for everything else (broker
//    acknowledgement, rejection, loss, the end of a disconnect or close). The callback must not
//    block waiting for the owner's thread.
//  - through the statusChanged signal, always queued to the owner's thread, in order.
// Received publications reach the owner's thread as copies through messageReceived (queued).
//
// publish(), subscribe(), hasPendingOutgoing(), status() and clientId() may be called from any
// thread; the rest belongs to the owner's thread.
#include <QByteArray>
#include <QObject>
#include <QString>

#include <atomic>
#include <chrono>
#include <functional>
#include <memory>
#include <mutex>

struct mosquitto;
struct mosquitto_message;

namespace panora {

class MqttConnection : public QObject
{
    Q_OBJECT

public:
    enum ConnectionStatus {
        csNotConnected,
        csConnecting,
        csReconnecting, // part of the vocabulary; never reported, this class does not reconnect
        csConnected,
        csConnectionLost,
        csConnectionRejected_InvalidProtocolVersion, // CONNACK return code 1
        csConnectionRejected_InvalidIdentifier,      // 2
        csConnectionRejected_ServerUnavailable,      // 3, and every failure to reach the broker
        csConnectionRejected_InvalidCredentials,     // 4
        csConnectionRejected_ClientNotAuthorized,    // 5
    };
    Q_ENUM(ConnectionStatus)

    using StatusCallback = std::function<void(ConnectionStatus)>;

    static constexpr int kDefaultPort = 1883;
    static constexpr int kDefaultKeepAliveSeconds = 120;
    // No CONNACK within this time after connectToBroker(): the attempt ends as unavailable.
    static constexpr std::chrono::milliseconds kDefaultConnectTimeout{30000};
    // How long disconnectFromBroker() lets the DISCONNECT packet drain before it closes the socket.
    static constexpr std::chrono::milliseconds kDefaultDisconnectTimeout{2000};

    explicit MqttConnection(QObject* parent = nullptr);
    // Safe in any state. A live connection is closed WITHOUT a DISCONNECT packet, so the broker
    // publishes the will. No status is reported from here on.
    ~MqttConnection() override;

    MqttConnection(const MqttConnection&) = delete;
    MqttConnection& operator=(const MqttConnection&) = delete;

    // Settings take effect at the next connectToBroker().
    QString clientId() const;
    void setClientId(const QString& clientId); // empty: libmosquitto draws a random one
    QString host() const;
    void setHost(const QString& host);
    int port() const;
    void setPort(int port); // 1..65535, else std::invalid_argument
    QString userName() const;
    void setUserName(const QString& userName); // empty: no credentials are sent
    QString password() const;
    void setPassword(const QString& password);
    int keepAliveSeconds() const;
    void setKeepAliveSeconds(int seconds); // 0 (off) or 5..65535, else std::invalid_argument
    // Last will, QoS 0, not retained; an empty topic means no will.
    QString willTopic() const;
    QByteArray willPayload() const;
    void setWill(const QString& topic, const QByteArray& payload);
    std::chrono::milliseconds connectTimeout() const;
    void setConnectTimeout(std::chrono::milliseconds timeout);
    std::chrono::milliseconds disconnectTimeout() const;
    void setDisconnectTimeout(std::chrono::milliseconds timeout);

    // Starts a clean-session connect and returns at once; the status becomes csConnecting and the
    // outcome arrives as a later status change. Does nothing while connecting or connected.
    // Throws std::invalid_argument when the client ID or the will cannot be used.
    void connectToBroker();
    // Orderly end: sends DISCONNECT (the broker drops the will) and waits for the session to end.
    // A connected session reports csConnectionLost and then csNotConnected; an attempt still
    // waiting for the broker is abandoned with csNotConnected; otherwise nothing happens.
    void disconnectFromBroker();
    // Closes the socket without DISCONNECT, so the broker publishes the will, and waits for the
    // session to end: csConnectionLost when it was connected, csNotConnected when still connecting.
    void closeSocket();

    ConnectionStatus status() const;
    bool isConnected() const;

    // QoS 0, not retained. False when not connected or libmosquitto refuses the message (bad
    // topic, payload over the MQTT limit of 268435455 bytes). The payload is copied.
    bool publish(const QString& topic, const QByteArray& payload);
    // QoS 0. False when not connected or the filter is invalid.
    bool subscribe(const QString& topicFilter);
    // True while publications accepted by publish() have not yet been written whole to the socket.
    // libmosquitto has no call for this: we count accepted publishes and the on_publish callbacks
    // that libmosquitto makes for QoS 0 once a message has left. Always false without a live
    // session, since a session that ends drops whatever it still held.
    bool hasPendingOutgoing() const;

    // Called on the thread that changes the status (see above). Thread-safe to set.
    void setStatusCallback(StatusCallback callback);

    // The enumerator's name, e.g. "csConnectionLost".
    static QString statusName(ConnectionStatus status);

Q_SIGNALS:
    void statusChanged(panora::MqttConnection::ConnectionStatus status);
    void messageReceived(const QString& topic, const QByteArray& payload);

private:
    struct Session;
    struct Settings {
        QString clientId;
        QString host;
        int port = kDefaultPort;
        QString userName;
        QString password;
        int keepAliveSeconds = kDefaultKeepAliveSeconds;
        QString willTopic;
        QByteArray willPayload;
        std::chrono::milliseconds connectTimeout = kDefaultConnectTimeout;
        std::chrono::milliseconds disconnectTimeout = kDefaultDisconnectTimeout;
    };

    std::shared_ptr<Session> currentSession() const;
    void runSession(Session& session);
    void changeStatus(ConnectionStatus status);
    void deliverMessage(QString topic, QByteArray payload);
    void endSession(const std::shared_ptr<Session>& session, bool orderly);

    static void onConnect(::mosquitto* handle, void* session, int returnCode);
    static void onPublish(::mosquitto* handle, void* session, int messageId);
    static void onMessage(::mosquitto* handle, void* session, const ::mosquitto_message* message);

    mutable std::mutex m_mutex; // guards m_settings, m_session, m_statusCallback
    Settings m_settings;
    std::shared_ptr<Session> m_session;
    StatusCallback m_statusCallback;
    std::atomic<ConnectionStatus> m_status{csNotConnected};
    std::atomic<bool> m_destroying{false};
};

} // namespace panora
