/*
 * Router logic with no network of its own: start, handlePublication and tick each return the
 * publications to make, and the caller sends them. A route table keyed by client ID holds each
 * client's parsed descriptor and its original text. Two indexes, by domain and by domain plus
 * instance name, are keyed by a registration sequence number, so walking them follows registration
 * order; insertRoute and takeRoute keep all three and the stored-bytes total in step. Searches
 * from clients not yet registered are held per sender until they register, leave or expire. tick
 * pings silent clients and removes those that do not answer.
 */
#include "services/router/router_core.h"

#include "messaging/clock.h"
#include "messaging/cp1252.h"
#include "messaging/dataset.h"
#include "messaging/transport.h"
#include "messaging/wire.h"

#include <QStringDecoder>

#include <algorithm>
#include <utility>

#ifndef PANORA_ROUTER_VERSION
#define PANORA_ROUTER_VERSION "0"
#endif

namespace panora {

namespace {

// handlePublication sweeps held searches at most once per second; tick sweeps on every call.
constexpr qint64 kHeldSweepEveryMs = 1000;
// Client IDs longer than this are refused when they appear in a topic.
constexpr qsizetype kMaxClientIdLength = 256;

QString describe(const TProClienteDescricao& d)
{
    constexpr qsizetype kMax = 100; // the texts come from the network
    return QStringLiteral("%1 (instance \"%2\", domain \"%3\", group \"%4\"/\"%5\")")
        .arg(d.ID.left(kMax), d.NomeInstancia.left(kMax), d.Dominio.left(kMax), d.Grupo.left(kMax),
             d.SubGrupo.left(kMax));
}

qint64 textBytes(const QString& text)
{
    // Counts UTF-16 code units at two bytes each, so a 50-character descriptor counts 100 bytes
    // toward maxStoredBytes.
    return qint64(text.size()) * qint64(sizeof(QChar));
}

} // namespace

RouterCore::RouterCore(RouterSettings settings, Logger logger)
    : m_settings(std::move(settings))
    , m_logger(std::move(logger))
{
}

QString RouterCore::topicFor(const QString& clientId)
{
    return wire::topic(wire::kRouter, clientId);
}

// Returns the client ID between the prefix and "/" plus the router name, or empty for any other
// shape. The size test rejects an empty ID. Refusing '/', '+', '#' and '|' keeps the ID usable as
// a topic level and guarantees that it never splits a message field, which draft() relies on.
QString RouterCore::senderOf(const QString& topic)
{
    const QLatin1String prefix = wire::kTopicPrefix;
    const QString suffix = QLatin1Char('/') + wire::kRouter;
    if (!topic.startsWith(prefix) || !topic.endsWith(suffix)
        || topic.size() <= prefix.size() + suffix.size())
        return {};
    const QString sender = topic.mid(prefix.size(), topic.size() - prefix.size() - suffix.size());
    if (sender.size() > kMaxClientIdLength)
        return {};
    for (const QChar ch : sender)
        if (ch == QLatin1Char('/') || ch == QLatin1Char('+') || ch == QLatin1Char('#') || ch == QLatin1Char('|'))
            return {};
    return sender;
}

std::optional<TProClienteDescricao> RouterCore::route(const QString& clientId) const
{
    const auto it = m_routes.constFind(clientId);
    if (it == m_routes.cend())
        return std::nullopt;
    return it->descricao;
}

std::optional<QString> RouterCore::routeText(const QString& clientId) const
{
    const auto it = m_routes.constFind(clientId);
    if (it == m_routes.cend())
        return std::nullopt;
    return it->text;
}

void RouterCore::log(const QString& line) const
{
    if (m_logger)
        m_logger(line);
}

qint64 RouterCore::nowMs() const
{
    return Clock::currentMSecsSinceEpoch();
}

// Serializes a message once and splits it around the empty IDDestino field; post() then inserts
// each recipient's ID, so one draft serves many recipients.
RouterCore::Draft RouterCore::draft(const QString& acao, const QString& idOrigem, const QString& mensagem,
                                    const QString& id, const QString& parametro1)
{
    TProtMsg msg; // what InicializarProtMsg gives, without drawing an ID that is not needed
    msg.Versao = QStringLiteral("1");
    // A reply carries the request's ID so the asker can match it; otherwise a fresh ID is drawn.
    msg.ID = id.isEmpty() ? GerarID() : id;
    msg.IDOrigem = idOrigem;
    msg.Tipo = wire::kTypeRouter;
    msg.Acao = acao;
    msg.Parametro1 = parametro1;
    // The Controle value below is the last byte index of the cp1252 message: a 10-byte message
    // gives "SFIM:9", and an empty one is clamped to "SFIM:0".
    msg.Mensagem = mensagem;
    // Marked as the one and only packet of its message, like everything a client sends.
    msg.Controle = QStringLiteral("SFIM:") + QString::number(std::max<qsizetype>(0, cp1252::encodedLength(mensagem) - 1));
    // Versao, ID and IDOrigem hold no '|' (parsed fields and checked client IDs), so IDDestino
    // (empty here) starts right after the third separator.
    const QByteArray text = ProtMsgToStr(msg).toUtf8();
    qsizetype cut = -1;
    for (int i = 0; i < 3; ++i)
        cut = text.indexOf('|', cut + 1);
    return {text.left(cut + 1), text.mid(cut + 1)};
}

void RouterCore::post(Out& out, const QString& destinationId, const Draft& draft)
{
    // Written once each: an announcement goes out once per client of a domain.
    QString topic;
    // Reserves the exact length of prefix, router name, '/' and destination, so the topic is built
    // without regrowing.
    topic.reserve(wire::kTopicPrefix.size() + wire::kRouter.size() + 1 + destinationId.size());
    topic.append(wire::kTopicPrefix).append(wire::kRouter).append(QLatin1Char('/')).append(destinationId);
    const QByteArray id = destinationId.toUtf8();
    QByteArray payload;
    payload.reserve(draft.head.size() + id.size() + draft.tail.size());
    // The destination ID fills the IDDestino gap that draft() left between head and tail.
    payload.append(draft.head).append(id).append(draft.tail);
    out.push_back({std::move(topic), std::move(payload)});
}

std::vector<RouterPublication> RouterCore::start()
{
    // Drops every route, index, byte total and held search. m_nextSeq and the last sweep time are
    // kept.
    m_routes.clear();
    m_byDomain.clear();
    m_byName.clear();
    m_storedBytes = 0;
    m_held.clear();
    m_heldCount = 0;

    TProtMsg msg;
    InicializarProtMsg(msg);
    msg.IDOrigem = wire::kRouter;
    msg.IDDestino = QStringLiteral("ALL");
    msg.Tipo = wire::kTypeRouter;
    msg.Acao = wire::kActionCredential;
    msg.Controle = QStringLiteral("SFIM:0");
    log(QStringLiteral("route table cleared; asking every client to register (credencial)"));
    // One broadcast to the credential topic, addressed to "ALL", which asks each client to
    // register again.
    return {{wire::kCredentialTopic, ProtMsgToStr(msg).toUtf8()}};
}

std::vector<RouterPublication> RouterCore::handlePublication(const QString& topic, const QByteArray& payload)
{
    Out out;
    const qint64 now = nowMs();
    // Sweeps before routing, so an expired held search is not answered by a registration in this
    // same call.
    if (now - m_lastHeldSweepMs >= kHeldSweepEveryMs)
        sweepHeld(now);

    const QString sender = senderOf(topic);
    // Drops malformed topics, and also messages whose topic names the router itself as the sender.
    if (sender.isEmpty() || sender == wire::kRouter) {
        log(QStringLiteral("dropped: publication on unexpected topic \"%1\"").arg(topic.left(200)));
        return out;
    }
    // The size limit is checked before any decoding work.
    if (payload.size() > m_settings.maxPayloadBytes) {
        log(QStringLiteral("refused: %1 bytes from %2 (limit %3)")
                .arg(payload.size()).arg(sender).arg(m_settings.maxPayloadBytes));
        return out;
    }
    // Stateless decoding of the whole payload: any invalid UTF-8 sequence sets hasError, and the
    // message is dropped.
    QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    const QString text = decoder.decode(payload);
    if (decoder.hasError()) {
        log(QStringLiteral("dropped: payload from %1 is not UTF-8").arg(sender));
        return out;
    }
    TProtMsg msg;
    StrToProtMsg(msg, text);
    if (msg.Tipo != wire::kTypeRouter) {
        log(QStringLiteral("dropped: message from %1 with Tipo \"%2\" is not a router message")
                .arg(sender, msg.Tipo.left(100)));
        return out;
    }

    // Any router message from a registered client shows that it is alive.
    const auto it = m_routes.find(sender);
    if (it != m_routes.end()) {
        // Clearing probeSentMs cancels a pending probe, so tick will not remove this client for
        // that probe.
        it->lastSeenMs = now;
        it->probeSentMs = 0;
    }

    if (msg.Acao == wire::kActionAdd) {
        registerRoute(sender, msg, now, out);
    } else if (msg.Acao == wire::kActionDel) {
        departure(sender, out);
    } else if (msg.Acao == wire::kActionSearch || msg.Acao == wire::kActionSearchList) {
        search(sender, msg, now, out);
    } else if (msg.Acao == wire::kActionPing) {
        // A ping is answered with the router's own descriptor, echoing the request's ID and
        // Parametro1.
        TProClienteDescricao self;
        InicializarDescricao(self);
        self.Grupo = QStringLiteral("sys");
        self.SubGrupo = QStringLiteral("router");
        self.Nome = QStringLiteral("panora-router");
        self.NomeInstancia = wire::kRouter;
        self.ID = wire::kRouter;
        self.Versao = QStringLiteral(PANORA_ROUTER_VERSION);
        self.Disponibilidade = 1;
        post(out, sender, draft(wire::kActionPingResult, wire::kRouter, DescricaoToStr(self), msg.ID, msg.Parametro1));
    } else if (msg.Acao == wire::kActionPingResult) {
        // The answer to a liveness probe: already noted above.
    } else {
        log(QStringLiteral("dropped: unknown router action \"%1\" from %2").arg(msg.Acao.left(100), sender));
    }
    return out;
}

void RouterCore::registerRoute(const QString& sender, const TProtMsg& msg, qint64 nowMs, Out& out)
{
    TProClienteDescricao d;
    StrToDescricao(d, msg.Mensagem);
    // A client can only register itself: the descriptor's ID must equal the sender taken from the
    // topic.
    if (d.ID != sender) {
        log(QStringLiteral("refused: registration from %1 describes client \"%2\"").arg(sender, d.ID.left(100)));
        return;
    }

    const auto existing = m_routes.constFind(sender);
    const bool update = existing != m_routes.cend();
    const quint64 oldSeq = update ? existing->seq : 0; // the iterator dies with the first removal below
    // The change in stored bytes, which can be negative: replacing a 40-character text with a
    // 60-character one grows the total by 40 bytes.
    const qint64 growth = textBytes(msg.Mensagem) - (update ? textBytes(existing->text) : 0);
    // The route-count limit applies only to new clients; updates of known clients pass it.
    if (!update && m_routes.size() >= qsizetype(m_settings.maxRoutes)) {
        log(QStringLiteral("refused: registration of %1, the table is full (%2 routes)")
                .arg(describe(d)).arg(m_routes.size()));
        return;
    }
    if (m_storedBytes + growth > m_settings.maxStoredBytes) {
        log(QStringLiteral("refused: registration of %1, descriptor storage is full (%2 bytes)")
                .arg(describe(d)).arg(m_storedBytes));
        return;
    }

    // With a unique instance name, every other client in the same domain with that name is
    // displaced first. The victims are copied out, because displace removes them from the index
    // being walked.
    if (d.NomeDeInstanciaUnica) {
        const auto domain = m_byName.constFind(d.Dominio);
        if (domain != m_byName.cend()) {
            const auto name = domain->constFind(d.NomeInstancia);
            if (name != domain->cend()) {
                std::vector<QString> victims;
                for (const auto& [seq, id] : *name)
                    if (id != sender)
                        victims.push_back(id);
                for (const QString& victim : victims)
                    displace(victim, sender, out);
            }
        }
    }

    Route route;
    route.descricao = d;
    route.text = msg.Mensagem;
    route.lastSeenMs = nowMs;
    // An update announces nothing and keeps seq, so the client's position in domain order does not
    // change.
    if (update) {
        // A client registers again when its availability changes: keep its place, replace the text.
        route.seq = oldSeq;
        takeRoute(sender);
        insertRoute(sender, std::move(route));
        log(QStringLiteral("updated: %1").arg(describe(d)));
        return;
    }

    // A new client is announced to the rest of its domain, echoed back to itself, and then
    // receives answers to any searches it sent before registering.
    route.seq = m_nextSeq++;
    insertRoute(sender, std::move(route));
    const Draft added = draft(wire::kActionAdd, sender, msg.Mensagem);
    announce(d.Dominio, added, sender, sender, out);
    post(out, sender, added);
    log(QStringLiteral("registered: %1; %2 routes").arg(describe(d)).arg(m_routes.size()));

    const auto held = m_held.find(sender);
    if (held != m_held.end()) {
        // The held list is moved out and erased before the answers, so the held-search count and
        // map stay consistent.
        const std::vector<HeldSearch> searches = std::move(*held);
        m_heldCount -= int(searches.size());
        m_held.erase(held);
        for (const HeldSearch& s : searches) {
            if (s.request.Acao == wire::kActionSearchList)
                answerList(sender, d.Dominio, s.request, out);
            else
                answerSearch(sender, d.Dominio, s.request, out);
        }
    }
}

// The victim and the newcomer get a delete marked permanent; the other members of the victim's
// domain get a plain delete.
void RouterCore::displace(const QString& victimId, const QString& newcomerId, Out& out)
{
    const Route victim = takeRoute(victimId);
    const Draft permanent = draft(wire::kActionDel, victimId, victim.text, {}, wire::kPermanent);
    post(out, victimId, permanent);
    post(out, newcomerId, permanent);
    announce(victim.descricao.Dominio, draft(wire::kActionDel, victimId, victim.text), victimId, newcomerId, out);
    log(QStringLiteral("displaced: %1, instance name taken over by %2").arg(describe(victim.descricao), newcomerId));
}

void RouterCore::departure(const QString& sender, Out& out)
{
    // The sender's held searches are dropped even when it never registered.
    dropHeld(sender);
    if (!m_routes.contains(sender)) {
        log(QStringLiteral("departure of unregistered client %1 ignored").arg(sender));
        return;
    }
    const Route gone = takeRoute(sender);
    announce(gone.descricao.Dominio, draft(wire::kActionDel, sender, gone.text), sender, sender, out);
    log(QStringLiteral("departed: %1; %2 routes").arg(describe(gone.descricao)).arg(m_routes.size()));
}

void RouterCore::search(const QString& sender, const TProtMsg& msg, qint64 nowMs, Out& out)
{
    // The domain comes from the asker's own route. An unregistered asker must name a domain in its
    // query; otherwise its search is held.
    const bool list = msg.Acao == wire::kActionSearchList;
    const auto asker = m_routes.constFind(sender);
    QString domain;
    if (asker != m_routes.cend()) {
        domain = asker->descricao.Dominio;
    } else {
        TProClienteDescricao query;
        StrToDescricao(query, msg.Mensagem);
        if (query.Dominio.isEmpty()) {
            // Not registered yet (its "add" may still be on the way): answer once it is.
            auto& held = m_held[sender];
            // Two limits apply, a total across senders and one per sender. m_held[sender] creates
            // an entry, so an empty one is removed again on refusal.
            if (m_heldCount >= m_settings.maxHeldSearches || int(held.size()) >= m_settings.maxHeldSearchesPerSender) {
                if (held.empty())
                    m_held.remove(sender);
                log(QStringLiteral("refused: search from unregistered client %1, too many searches waiting").arg(sender));
                return;
            }
            held.push_back({msg, nowMs});
            ++m_heldCount;
            return;
        }
        domain = query.Dominio;
    }
    if (list)
        answerList(sender, domain, msg, out);
    else
        answerSearch(sender, domain, msg, out);
}

void RouterCore::answerSearch(const QString& sender, const QString& domain, const TProtMsg& msg, Out& out)
{
    TProClienteDescricao query;
    StrToDescricao(query, msg.Mensagem);
    // Matches by instance name in registration order, then adds a client whose ID equals the
    // wanted name in the same domain, skipping duplicates. Each match is a separate add reply
    // carrying the request ID; no match means no reply at all.
    const QString& wanted = query.NomeInstancia;
    if (wanted.isEmpty()) {
        log(QStringLiteral("dropped: search from %1 names no instance").arg(sender));
        return;
    }

    std::vector<QString> found;
    const auto names = m_byName.constFind(domain);
    if (names != m_byName.cend()) {
        const auto members = names->constFind(wanted);
        if (members != names->cend())
            for (const auto& [seq, id] : *members)
                found.push_back(id);
    }
    const auto byId = m_routes.constFind(wanted);
    if (byId != m_routes.cend() && byId->descricao.Dominio == domain
        && std::find(found.begin(), found.end(), wanted) == found.end())
        found.push_back(wanted);

    for (const QString& id : found)
        post(out, sender, draft(wire::kActionAdd, id, m_routes.constFind(id)->text, msg.ID));
}

void RouterCore::answerList(const QString& sender, const QString& domain, const TProtMsg& msg, Out& out)
{
    TProClienteDescricao query;
    StrToDescricao(query, msg.Mensagem);
    // Both empty lists the whole domain. Otherwise both must match exactly, so an empty Grupo with
    // a set SubGrupo matches only routes whose Grupo is empty.
    const bool everything = query.Grupo.isEmpty() && query.SubGrupo.isEmpty();

    Dataset table(QString::fromLatin1(kListDatasetName));
    table.addField(QString::fromLatin1(kListFieldName), FieldType::String);
    table.open();
    int rows = 0;
    int skipped = 0;
    const auto members = m_byDomain.constFind(domain);
    if (members != m_byDomain.cend()) {
        for (const auto& [seq, id] : *members) {
            // The domain index always mirrors m_routes, so the lookup is dereferenced without a
            // check.
            const Route& r = *m_routes.constFind(id);
            if (!everything && (r.descricao.Grupo != query.Grupo || r.descricao.SubGrupo != query.SubGrupo))
                continue;
            // Rows past maxListRows are only counted and logged. One reply is always posted, even
            // with an empty table.
            if (rows >= m_settings.maxListRows) {
                ++skipped;
                continue;
            }
            table.appendRow({r.text});
            ++rows;
        }
    }
    if (skipped > 0)
        log(QStringLiteral("list for %1 cut to %2 routes, %3 left out").arg(sender).arg(rows).arg(skipped));
    post(out, sender, draft(wire::kActionSearchResult, wire::kRouter, TZOQFDTransport::ConvertToString(table), msg.ID));
}

std::vector<RouterPublication> RouterCore::tick()
{
    Out out;
    const qint64 now = nowMs();
    sweepHeld(now);
    // A zero interval, from --probe-interval 0, turns probing off, but held searches are still
    // swept above.
    const qint64 interval = m_settings.probeInterval.count();
    if (interval <= 0)
        return out;

    std::vector<QString> silent;
    const Draft probe = draft(wire::kActionPing, wire::kRouter, {});
    // An unprobed route silent for the interval is pinged and stamped; a probed route with no
    // answer within probeTimeout is removed. Example: with a 120 s interval, a client last heard
    // at 0 is pinged at 120 s and removed at 120 s plus probeTimeout unless it sends any router
    // message. Removal waits until after the loop, since taking routes would disturb the
    // iteration.
    for (auto it = m_routes.begin(); it != m_routes.end(); ++it) {
        Route& r = it.value();
        if (r.probeSentMs != 0) {
            if (now - r.probeSentMs >= m_settings.probeTimeout.count())
                silent.push_back(it.key());
        } else if (now - r.lastSeenMs >= interval) {
            r.probeSentMs = now;
            post(out, it.key(), probe);
        }
    }
    for (const QString& id : silent) {
        const Route gone = takeRoute(id);
        announce(gone.descricao.Dominio, draft(wire::kActionDel, id, gone.text), id, id, out);
        log(QStringLiteral("departed: %1, no answer to ping; %2 routes").arg(describe(gone.descricao)).arg(m_routes.size()));
    }
    return out;
}

void RouterCore::insertRoute(const QString& id, Route route)
{
    // seq keys both indexes, so walking a domain or a name follows registration order.
    m_storedBytes += textBytes(route.text);
    m_byDomain[route.descricao.Dominio].emplace(route.seq, id);
    m_byName[route.descricao.Dominio][route.descricao.NomeInstancia].emplace(route.seq, id);
    m_routes.insert(id, std::move(route));
}

// The id must be present: the index lookups below are dereferenced unchecked, and callers check
// for the route first.
RouterCore::Route RouterCore::takeRoute(const QString& id)
{
    Route route = m_routes.take(id);
    m_storedBytes -= textBytes(route.text);
    const QString& domain = route.descricao.Dominio;
    auto members = m_byDomain.find(domain);
    members->erase(route.seq);
    if (members->empty())
        m_byDomain.erase(members);
    auto names = m_byName.find(domain);
    auto named = names->find(route.descricao.NomeInstancia);
    named->erase(route.seq);
    if (named->empty())
        names->erase(named);
    // Emptied inner maps are erased, so no domain or name entry is left without members.
    if (names->isEmpty())
        m_byName.erase(names);
    return route;
}

void RouterCore::announce(const QString& domain, const Draft& draft, const QString& subjectId, const QString& except,
                          Out& out)
{
    // Skips the subject and the excepted client; most callers pass the same ID for both.
    const auto members = m_byDomain.constFind(domain);
    if (members == m_byDomain.cend())
        return;
    for (const auto& [seq, id] : *members)
        if (id != except && id != subjectId)
            post(out, id, draft);
}

void RouterCore::sweepHeld(qint64 nowMs)
{
    m_lastHeldSweepMs = nowMs;
    const qint64 lifetime = m_settings.heldSearchLifetime.count();
    for (auto it = m_held.begin(); it != m_held.end();) {
        auto& list = it.value();
        const auto before = list.size();
        // Removes searches held for heldSearchLifetime or longer and lowers the total count by the
        // number removed.
        std::erase_if(list, [&](const HeldSearch& s) { return nowMs - s.heldAtMs >= lifetime; });
        m_heldCount -= int(before - list.size());
        if (list.empty())
            it = m_held.erase(it);
        else
            ++it;
    }
}

void RouterCore::dropHeld(const QString& sender)
{
    const auto it = m_held.find(sender);
    if (it == m_held.end())
        return;
    // Keeps m_heldCount equal to the number of searches still held.
    m_heldCount -= int(it->size());
    m_held.erase(it);
}

} // namespace panora
