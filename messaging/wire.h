#pragma once
// The words and topic shapes of the messaging network, in one place for the client, the router
// service, the simulator and the command-line tool.
#include <QLatin1String>
#include <QString>

namespace panora::wire {

// Router protocol: envelopes of this Tipo, to or from the router.
inline constexpr QLatin1String kTypeRouter{"sys.router"};
// The router's IDDestino and topic key.
inline constexpr QLatin1String kRouter{"ROUTER"};
inline constexpr QLatin1String kActionAdd{"add"};
inline constexpr QLatin1String kActionDel{"del"};
inline constexpr QLatin1String kActionSearch{"pesq"};
inline constexpr QLatin1String kActionSearchList{"pesq.lista"};
inline constexpr QLatin1String kActionSearchResult{"pesq.result"};
inline constexpr QLatin1String kActionCredential{"credencial"};
inline constexpr QLatin1String kActionPing{"ping"};
inline constexpr QLatin1String kActionPingResult{"ping.result"};
// Parametro1 of the "del" that takes a unique instance name away from a client.
inline constexpr QLatin1String kPermanent{"permanente"};

// Liveness query; Tipo and Acao are compared without regard to case.
inline constexpr QLatin1String kTypeIsLive{"islive"};
inline constexpr QLatin1String kActionGet{"get"};

// Acknowledgement of one packet of a file.
inline constexpr QLatin1String kTypeFile{"arquivo"};
inline constexpr QLatin1String kActionFileAck{"b.event"};

// Our own query of a terminal's health (messaging/health_report.h). The asker states its domain
// in Parametro5; a terminal answers only its own domain. Peers that do not know it ignore it.
inline constexpr QLatin1String kTypeSupport{"suporte"};
inline constexpr QLatin1String kActionHealth{"saude"};
// Nome of every terminal's route.
inline constexpr QLatin1String kTerminalName{"ZOQ_PANORA"};

// An answer's Acao is the request's followed by this.
inline constexpr QLatin1String kResultSuffix{".result"};

// Where the router asks every client to register again.
inline constexpr QLatin1String kCredentialTopic{"/CREDENCIAL"};
inline constexpr QLatin1String kTopicPrefix{"/MSG/"};

// "/MSG/<from>/<to>": what client `from` publishes to the key `to` (a client ID, a router's ID,
// or ROUTER).
inline QString topic(const QString& from, const QString& to)
{
    return kTopicPrefix + from + QLatin1Char('/') + to;
}

// "/MSG/+/<to>": everything addressed to `to`, from any sender.
inline QString inboxFilter(const QString& to)
{
    return kTopicPrefix + QLatin1String("+/") + to;
}

} // namespace panora::wire
