#pragma once
// The routing logic of panora-router, without any network: one publication on "/MSG/+/ROUTER" in,
// the publications to make out.
//
// What it does:
// - "add" registers the sender's route (the descriptor in Mensagem; its ID must be the sender's
//   client ID, the topic's middle segment). A new route is announced as "add" to every other client
//   of its domain and echoed to the sender itself, so each client learns its own route.
// - "del" (a client's last will) is that client's departure, announced as "del" to the others of
//   its domain.
// - "pesq" answers one "add" per route whose NomeInstancia or ID is the name sought; "pesq.lista"
//   answers one "pesq.result" whose Mensagem is a dataset of descriptor texts (group and sub-group
//   both empty: every route of the domain).
// - "ping" is answered with "ping.result".
// - A registration with NomeDeInstanciaUnica removes the other routes of that instance name in its
//   domain; the displaced client (and the newcomer) get "del" with Parametro1 "permanente".
// - Nothing crosses domains: a client is told only about routes whose Dominio is its own.
// - Anything else (foreign topics, bad UTF-8, oversized payloads, other Tipo or Acao, a descriptor
//   that names another client) is logged and dropped.
// - Optional liveness: a route silent for probeInterval is sent a "ping"; one that stays silent for
//   probeTimeout after it is removed like a departure (clients that disconnect in an orderly way
//   leave no will behind).
//
// Time comes from Clock::now(). Not thread-safe: one owner calls everything.
#include "messaging/prot_msg.h"

#include <QByteArray>
#include <QHash>
#include <QString>

#include <chrono>
#include <cstddef>
#include <functional>
#include <map>
#include <optional>
#include <vector>

namespace panora {

struct RouterPublication {
    QString topic;
    QByteArray payload;
};

struct RouterSettings {
    std::size_t maxRoutes = 100000;
    qsizetype maxPayloadBytes = 16 * 1024;         // larger router messages are refused
    qint64 maxStoredBytes = qint64(256) << 20;     // descriptor text held for all routes (UTF-16 bytes)
    int maxListRows = 5000;                        // rows of one "pesq.result"
    std::chrono::milliseconds probeInterval{120000}; // 0: no liveness probing
    std::chrono::milliseconds probeTimeout{30000};
    // Searches from a client that has not registered yet (and names no Dominio) wait for its "add".
    std::chrono::milliseconds heldSearchLifetime{30000};
    int maxHeldSearches = 1000;
    int maxHeldSearchesPerSender = 8;
};

class RouterCore {
public:
    using Logger = std::function<void(const QString& line)>;

    static constexpr const char* kListDatasetName = "ROTAS";
    static constexpr const char* kListFieldName = "DESCRICAO";

    explicit RouterCore(RouterSettings settings = {}, Logger logger = {});

    // Forgets every route and asks all clients to register again ("credencial" on /CREDENCIAL).
    // Call it on every (re)connection to the broker.
    std::vector<RouterPublication> start();
    // One received publication; never throws for bad input.
    std::vector<RouterPublication> handlePublication(const QString& topic, const QByteArray& payload);
    // Liveness probes and expiries; call it about once a second.
    std::vector<RouterPublication> tick();

    std::size_t routeCount() const { return static_cast<std::size_t>(m_routes.size()); }
    std::optional<TProClienteDescricao> route(const QString& clientId) const;
    // Descriptor text of a route as the client sent it.
    std::optional<QString> routeText(const QString& clientId) const;
    const RouterSettings& settings() const { return m_settings; }

    // "/MSG/ROUTER/<clientId>": where the router sends to one client.
    static QString topicFor(const QString& clientId);
    // Middle segment of "/MSG/<sender>/ROUTER", or empty when the topic is not of that form.
    static QString senderOf(const QString& topic);

private:
    struct Route {
        TProClienteDescricao descricao;
        QString text;
        quint64 seq = 0;
        qint64 lastSeenMs = 0;
        qint64 probeSentMs = 0; // 0: no probe outstanding
    };
    struct HeldSearch {
        TProtMsg request;
        qint64 heldAtMs = 0;
    };
    // One envelope made once and sent to any number of clients: the payload is head, the
    // destination's ID (IDDestino), tail.
    struct Draft {
        QByteArray head;
        QByteArray tail;
    };
    using Out = std::vector<RouterPublication>;
    using Members = std::map<quint64, QString>; // registration order -> client ID

    void registerRoute(const QString& sender, const TProtMsg& msg, qint64 nowMs, Out& out);
    void departure(const QString& sender, Out& out);
    void search(const QString& sender, const TProtMsg& msg, qint64 nowMs, Out& out);
    void answerSearch(const QString& sender, const QString& domain, const TProtMsg& msg, Out& out);
    void answerList(const QString& sender, const QString& domain, const TProtMsg& msg, Out& out);
    void displace(const QString& victimId, const QString& newcomerId, Out& out);

    void insertRoute(const QString& id, Route route);
    Route takeRoute(const QString& id);
    void announce(const QString& domain, const Draft& draft, const QString& subjectId, const QString& except, Out& out);
    void sweepHeld(qint64 nowMs);
    void dropHeld(const QString& sender);
    void log(const QString& line) const;
    qint64 nowMs() const;

    static Draft draft(const QString& acao, const QString& idOrigem, const QString& mensagem, const QString& id = {},
                       const QString& parametro1 = {});
    static void post(Out& out, const QString& destinationId, const Draft& draft);

    RouterSettings m_settings;
    Logger m_logger;
    QHash<QString, Route> m_routes;                    // by client ID
    QHash<QString, Members> m_byDomain;                // Dominio -> members
    QHash<QString, QHash<QString, Members>> m_byName;  // Dominio -> NomeInstancia -> members
    qint64 m_storedBytes = 0;
    quint64 m_nextSeq = 1;
    QHash<QString, std::vector<HeldSearch>> m_held;    // by sender
    int m_heldCount = 0;
    qint64 m_lastHeldSweepMs = 0;
};

} // namespace panora
