#pragma once
// One MQTT 3.1.1 connection to a broker, over libmosquitto.
//
// Threads: the object lives on its owner's thread (the Qt main thread for the terminal). Each
// connect starts a network thread of our own that looks the host up and runs libmosquitto's loop
// for that session only; the session ends when the connection ends, and nothing reconnects by
// itself: a new session is made only by calling connectToBroker() again.
//
// Sessions: every connect starts a new session. Only the current session reports: whatever an
// earlier session still has to say (its end, a late broker answer, a publication) is dropped, also
// when it was already queued to the owner's thread. Ending a session never makes the owner's
// thread wait on the network for more than kOwnerWait: a session that has not ended by then (a
// host look-up that hangs, data the broker does not take yet) is reported ended at once and
// finishes on its own thread in the background, which is joined by a process-wide collector.
//
// Status changes are reported twice:
//  - through the status callback, synchronously on the thread that made the change: the caller
//    of connectToBroker() for csConnecting and for an end reported by the owner, the network
//    thread for everything else (broker acknowledgement, rejection, loss, the end of a disconnect
//    or close). The callback must not block and must not end or start a session.
//  - through the statusChanged signal, always queued to the owner's thread, in order.
// Received publications reach the owner's thread as copies through messageReceived (queued), in
// order with the status changes, through QueuedCalls: a burst costs one hand-over.
//
// publish(), subscribe(), hasPendingOutgoing(), waitForOutgoing(), status() and clientId() may be
// called from any thread; the rest belongs to the owner's thread.
#include <QByteArray>
#include <QObject>
#include <QString>
#include <QStringList>

#include <atomic>
#include <chrono>
#include <functional>
#include <memory>
#include <mutex>
#include <vector>

struct mosquitto;
struct mosquitto_message;

namespace panora {

class QueuedCalls;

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
        // Our own: the TLS handshake failed (the broker's certificate was not trusted, or the
        // broker refused ours), or the TLS settings cannot be used. lastTlsError() says why.
        csTlsFailed,
    };
    Q_ENUM(ConnectionStatus)

    using StatusCallback = std::function<void(ConnectionStatus)>;

    // TLS to the broker, off while all three files are empty. With TLS the broker's certificate
    // must chain to the CA file and name the host as given (libmosquitto resolves the host name
    // itself then, so that it can check it; the host look-up is not used).
    struct TlsSettings {
        QString caFile;   // CA certificates (PEM) the broker's certificate must chain to
        QString certFile; // client certificate (PEM); with keyFile or not at all
        QString keyFile;  // its private key (PEM, not encrypted)
        bool enabled() const { return !caFile.isEmpty() || !certFile.isEmpty() || !keyFile.isEmpty(); }
        bool operator==(const TlsSettings&) const = default;
    };
    // Numeric addresses of a host, in the order to try them. Runs on the network thread.
    using HostLookup = std::function<QStringList(const QString& host)>;

    static constexpr int kDefaultPort = 1883;
    static constexpr int kDefaultKeepAliveSeconds = 120;
    // No CONNACK within this time after connectToBroker(): the attempt ends as unavailable.
    static constexpr std::chrono::milliseconds kDefaultConnectTimeout{30000};
    // How long an orderly disconnect or the destruction lets queued data reach the broker before
    // the socket is closed anyway.
    static constexpr std::chrono::milliseconds kDefaultDrainTimeout{10000};
    // Longest wait of the owner's thread for a session to end.
    static constexpr std::chrono::milliseconds kOwnerWait{100};

    explicit MqttConnection(QObject* parent = nullptr);
    // Safe in any state, and reports nothing. What the session still holds is written first (up
    // to the drain time-out, in the background); then the socket is closed WITHOUT a DISCONNECT
    // packet, so the broker publishes the will.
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
    std::chrono::milliseconds drainTimeout() const;
    void setDrainTimeout(std::chrono::milliseconds timeout);
    // The host look-up; empty: the system resolver (getaddrinfo).
    void setHostLookup(HostLookup lookup);
    TlsSettings tls() const;
    // Not checked here: settings that cannot be used end the next connect in csTlsFailed.
    void setTls(const TlsSettings& tls);
    // Why the settings cannot be used (a file missing or unreadable, a certificate without its
    // key or a key without its certificate, no CA file), or empty when they can.
    static QString checkTls(const TlsSettings& tls);
    // Why the current or last session ended in csTlsFailed (OpenSSL's reason, or checkTls's);
    // empty when it did not.
    QString lastTlsError() const;

    // Starts a clean-session connect and returns at once; the status becomes csConnecting and the
    // outcome arrives as a later status change. Does nothing while a session is connecting or
    // connected; a session whose end was asked for is left behind and a new one starts.
    // Throws std::invalid_argument when the client ID or the will cannot be used.
    void connectToBroker();
    // Orderly end: what the session holds is written first (up to the drain time-out), then
    // DISCONNECT (the broker drops the will). A connected session reports csConnectionLost and
    // then csNotConnected; an attempt still waiting for the broker is abandoned with
    // csNotConnected; otherwise nothing happens.
    void disconnectFromBroker();
    // Ends the session at once without DISCONNECT, so the broker publishes the will; what is still
    // queued is lost. Reports csConnectionLost when it was connected, csNotConnected when still
    // connecting.
    void closeSocket();

    ConnectionStatus status() const;
    // Connected, and no end of the session has been asked for.
    bool isConnected() const;

    // QoS 0, not retained. False when not connected, once the session's end was asked for, or
    // when libmosquitto refuses the message (bad topic, payload over the MQTT limit of 268435455
    // bytes). The payload is copied.
    bool publish(const QString& topic, const QByteArray& payload);
    // QoS 0. False when not connected or the filter is invalid.
    bool subscribe(const QString& topicFilter);
    // True while publications accepted by publish() have not yet reached the broker: libmosquitto
    // still holds them (we count accepted publishes and the on_publish callbacks it makes for QoS
    // 0 once a message has been written), or the socket still holds bytes the broker has not
    // acknowledged. Always false without a live session.
    bool hasPendingOutgoing() const;
    // Blocks until nothing is pending or the time is up; true when nothing is pending. Not for the
    // owner's thread when that is a user interface.
    bool waitForOutgoing(std::chrono::milliseconds limit) const;

    // Called on the thread that changes the status (see above). Thread-safe to set.
    void setStatusCallback(StatusCallback callback);

    // The enumerator's name, e.g. "csConnectionLost".
    static QString statusName(ConnectionStatus status);

Q_SIGNALS:
    void statusChanged(panora::MqttConnection::ConnectionStatus status);
    void messageReceived(const QString& topic, const QByteArray& payload);

private:
    struct Session;
    struct Link;
    enum class EndMode { None, DrainThenDisconnect, DrainThenClose, Abort };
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
        std::chrono::milliseconds drainTimeout = kDefaultDrainTimeout;
        HostLookup lookup;
        TlsSettings tls;
    };

    std::shared_ptr<Session> currentSession() const;
    void endSession(EndMode mode);
    void abandon(const std::shared_ptr<Session>& session);
    void runCallback(const std::vector<ConnectionStatus>& statuses);
    // A status change or a received publication for the owner's thread.
    struct Report;
    void report(const Report& r);

    static void runSession(const std::shared_ptr<Session>& session);
    static void onConnect(::mosquitto* handle, void* session, int returnCode);
    static void onPublish(::mosquitto* handle, void* session, int messageId);
    static void onMessage(::mosquitto* handle, void* session, const ::mosquitto_message* message);
    static void onLog(::mosquitto* handle, void* session, int level, const char* text);

    mutable std::mutex m_mutex; // guards m_settings, m_session, m_statusCallback
    Settings m_settings;
    std::shared_ptr<Session> m_session;
    StatusCallback m_statusCallback;
    // Shared with the sessions; holds the current generation and the status.
    const std::shared_ptr<Link> m_link;
    // Status changes and publications on their way to the owner's thread, in order; a child.
    QueuedCalls* const m_reports;
};

} // namespace panora
