// The routing core: publications in, publications out, no network.
#include "services/router/router_core.h"

#include "messaging/clock.h"
#include "messaging/dataset.h"
#include "messaging/prot_msg.h"
#include "messaging/transport.h"

#include <gtest/gtest.h>

#include <utility>

using namespace panora;

namespace {

struct Peer {
    QString id;
    QString name;
    QString domain = QStringLiteral("X");
    QString grupo = QStringLiteral("G");
    QString subGrupo = QStringLiteral("S");
    bool unique = false;

    // Tests compare routeText and reply Mensagem against this text, so two equal Peers must always
    // produce the same string. Nome is fixed to "app" and availability to 1.
    QString text() const
    {
        TProClienteDescricao d;
        InicializarDescricao(d);
        d.Grupo = grupo;
        d.SubGrupo = subGrupo;
        d.Nome = QStringLiteral("app");
        d.NomeInstancia = name;
        d.ID = id;
        d.Dominio = domain;
        d.Disponibilidade = 1;
        d.NomeDeInstanciaUnica = unique;
        return DescricaoToStr(d);
    }
};

// One publication the router made to one client.
struct Sent {
    // The client ID taken from the topic after /MSG/ROUTER/.
    QString to;
    TProtMsg msg;
};

// A request to the router. The default ID lets tests that don't care about correlation leave it
// out; tests that do care pass their own, such as "Q1".
QByteArray routerEnvelope(const QString& acao, const QString& idOrigem, const QString& mensagem,
                          const QString& id = QStringLiteral("REQ0000000000001"))
{
    TProtMsg m;
    InicializarProtMsg(m);
    m.ID = id;
    m.IDOrigem = idOrigem;
    m.IDDestino = QStringLiteral("ROUTER");
    m.Tipo = QStringLiteral("sys.router");
    m.Acao = acao;
    m.Mensagem = mensagem;
    return ProtMsgToStr(m).toUtf8();
}

// Only the sought name and, optionally, a domain are filled. The cases below show the name matched
// against instance names and client IDs. An empty domain means the asker's own domain, or a held
// search if the asker isn't registered.
QString searchFor(const QString& name, const QString& domain = {})
{
    TProClienteDescricao d;
    InicializarDescricao(d);
    d.NomeInstancia = name;
    d.Dominio = domain;
    return DescricaoToStr(d);
}

// Both filters empty lists every route of the asker's domain. A group with an empty subgroup, such
// as "G2" with "", matched nothing in the cases below.
QString listFor(const QString& grupo, const QString& subGrupo)
{
    TProClienteDescricao d;
    InicializarDescricao(d);
    d.Grupo = grupo;
    d.SubGrupo = subGrupo;
    return DescricaoToStr(d);
}

// Reads the first field of every row. For pesq.result these are descriptor texts, in the router's
// order.
QStringList datasetRows(const QString& transport)
{
    Dataset table;
    TZOQFDTransport::ConvertFromString(table, transport);
    QStringList rows;
    for (table.first(); !table.eof(); table.next())
        rows << table.firstField().asString();
    return rows;
}

QStringList pairs(const std::vector<Sent>& sent) // "to<-IDOrigem:Acao" for compact comparisons
{
    QStringList out;
    for (const Sent& s : sent)
        out << s.to + QStringLiteral("<-") + s.msg.IDOrigem + QLatin1Char(':') + s.msg.Acao;
    return out;
}

class RouterCoreTest : public ::testing::Test {
protected:
    // `logs` is declared before `core`, so it is already constructed when the core's log callback
    // may first run, and it is destroyed after the core.
    explicit RouterCoreTest(RouterSettings settings = {})
        : core(std::move(settings), [this](const QString& line) { logs << line; })
    {
    }

    // Restores an empty clock source so a faked clock does not leak into later tests.
    void TearDown() override { Clock::setSource({}); }

    std::vector<Sent> decode(const std::vector<RouterPublication>& publications)
    {
        std::vector<Sent> out;
        for (const RouterPublication& p : publications) {
            const QString prefix = QStringLiteral("/MSG/ROUTER/");
            EXPECT_TRUE(p.topic.startsWith(prefix)) << p.topic.toStdString();
            Sent s{p.topic.mid(prefix.size()), {}};
            StrToProtMsg(s.msg, QString::fromUtf8(p.payload));
            EXPECT_EQ(s.msg.Tipo, QStringLiteral("sys.router"));
            EXPECT_EQ(s.msg.IDDestino, s.to);
            // Every publication's Controle must start with "SFIM:".
            EXPECT_TRUE(s.msg.Controle.startsWith(QStringLiteral("SFIM:"))) << s.msg.Controle.toStdString();
            out.push_back(std::move(s));
        }
        return out;
    }
    std::vector<Sent> send(const QString& sender, const QString& acao, const QString& mensagem,
                           const QString& id = QStringLiteral("REQ0000000000001"))
    {
        // The sender appears both in the topic and as IDOrigem in the envelope.
        return decode(core.handlePublication(QStringLiteral("/MSG/%1/ROUTER").arg(sender),
                                             routerEnvelope(acao, sender, mensagem, id)));
    }
    std::vector<Sent> add(const Peer& p) { return send(p.id, QStringLiteral("add"), p.text()); }
    // A departure is a "del" request carrying the client's own descriptor.
    std::vector<Sent> will(const Peer& p) { return send(p.id, QStringLiteral("del"), p.text()); }
    void addAll(std::initializer_list<Peer> peers)
    {
        for (const Peer& p : peers)
            add(p);
    }

    QStringList logs;
    RouterCore core;
};

const Peer a{QStringLiteral("A"), QStringLiteral("srv")};
const Peer b{QStringLiteral("B"), QStringLiteral("srv")};
const Peer c{QStringLiteral("C"), QStringLiteral("term")};
const Peer y{QStringLiteral("Y"), QStringLiteral("srv"), QStringLiteral("OTHER")};

TEST_F(RouterCoreTest, RegistrationIsAnnouncedWithinItsDomainAndEchoedToTheClient)
{
    // The first client of a domain hears only its own echo. Y, in OTHER, is not announced to A.
    EXPECT_EQ(pairs(add(a)), QStringList({"A<-A:add"}));
    EXPECT_EQ(pairs(add(y)), QStringList({"Y<-Y:add"}));
    const auto sent = add(c);
    // C is announced to A in domain X but not to Y, and the echo to C comes last.
    EXPECT_EQ(pairs(sent), QStringList({"A<-C:add", "C<-C:add"}));
    for (const Sent& s : sent)
        EXPECT_EQ(s.msg.Mensagem, c.text());
    EXPECT_EQ(core.routeCount(), 3u);
    EXPECT_EQ(core.route(QStringLiteral("C"))->NomeInstancia, QStringLiteral("term"));
    EXPECT_EQ(logs.filter(QStringLiteral("registered")).size(), 3);
}

TEST_F(RouterCoreTest, RegisteringAgainReplacesTheRouteQuietly)
{
    addAll({a, c});
    Peer moved = a;
    moved.grupo = QStringLiteral("G2");
    // Re-registering an existing ID publishes nothing, not even an echo.
    EXPECT_TRUE(add(moved).empty());
    EXPECT_EQ(core.routeCount(), 2u);
    EXPECT_EQ(core.routeText(QStringLiteral("A")), moved.text());
    // Its place in registration order is kept.
    const auto sent = send(c.id, QStringLiteral("pesq.lista"), listFor({}, {}));
    ASSERT_EQ(sent.size(), 1u);
    // A keeps its first place in the list even though it registered again after C.
    EXPECT_EQ(datasetRows(sent[0].msg.Mensagem), QStringList({moved.text(), c.text()}));
}

TEST_F(RouterCoreTest, WillIsADepartureAnnouncedToTheOthersOfTheDomain)
{
    addAll({a, b, c, y});
    const auto sent = will(a);
    // Only the remaining members of domain X hear it; A itself and Y do not.
    EXPECT_EQ(pairs(sent), QStringList({"B<-A:del", "C<-A:del"}));
    EXPECT_EQ(sent[0].msg.Mensagem, a.text());
    // A plain departure leaves Parametro1 empty, unlike a displacement, which sets it to
    // "permanente".
    EXPECT_EQ(sent[0].msg.Parametro1, QString());
    EXPECT_EQ(core.routeCount(), 3u);
    EXPECT_FALSE(core.route(QStringLiteral("A")));
    EXPECT_TRUE(will(a).empty()); // a second will changes nothing
    // A departed client is no longer found by ID.
    EXPECT_TRUE(send(c.id, QStringLiteral("pesq"), searchFor(QStringLiteral("A"))).empty());
}

TEST_F(RouterCoreTest, SearchAnswersOneAddPerMatchOfTheAskersDomain)
{
    addAll({a, b, c, y});
    struct Case {
        const char* what;
        Peer asker;
        QString sought;
        QStringList found;
    } cases[] = {
        {"by instance name, every instance in registration order", c, "srv", {"A", "B"}},
        {"by client ID", c, "B", {"B"}},
        {"its own route", c, "C", {"C"}},
        {"own name finds itself", c, "term", {"C"}},
        {"the same name in another domain", y, "srv", {"Y"}},
        {"a client ID of another domain", c, "Y", {}},
        {"nobody", c, "ghost", {}},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.what);
        // The request ID "Q1" is echoed in each answer so the asker can match answers to its
        // search.
        const auto sent = send(k.asker.id, QStringLiteral("pesq"), searchFor(k.sought), QStringLiteral("Q1"));
        QStringList found;
        for (const Sent& s : sent) {
            found << s.msg.IDOrigem;
            EXPECT_EQ(s.to, k.asker.id);
            EXPECT_EQ(s.msg.Acao, QStringLiteral("add"));
            EXPECT_EQ(s.msg.ID, QStringLiteral("Q1"));
            // Each answer is an "add" from the found client, carrying that client's current route
            // text.
            EXPECT_EQ(s.msg.Mensagem, core.routeText(s.msg.IDOrigem));
        }
        EXPECT_EQ(found, k.found);
    }
}

TEST_F(RouterCoreTest, ListSearchAnswersADatasetOfDescriptorsByGroupAndSubGroup)
{
    const Peer p1{QStringLiteral("P1"), QStringLiteral("p1"), QStringLiteral("X"), QStringLiteral("G1"), QStringLiteral("S1")};
    const Peer p2{QStringLiteral("P2"), QStringLiteral("p2"), QStringLiteral("X"), QStringLiteral("G1"), QStringLiteral("S2")};
    const Peer p3{QStringLiteral("P3"), QStringLiteral("p3"), QStringLiteral("X"), QStringLiteral("G2"), QStringLiteral("S1")};
    const Peer p4{QStringLiteral("P4"), QStringLiteral("p4"), QStringLiteral("OTHER"), QStringLiteral("G1"), QStringLiteral("S1")};
    addAll({p1, p2, p3, p4});
    struct Case {
        QString grupo, subGrupo;
        std::vector<Peer> rows;
    } cases[] = {
        {"G1", "S1", {p1}},
        {"G1", "S2", {p2}},
        {"G2", "", {}},
        {"", "", {p1, p2, p3}}, // every route of the asker's domain
        {"G9", "S9", {}},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE((k.grupo + "/" + k.subGrupo).toStdString());
        const auto sent = send(p1.id, QStringLiteral("pesq.lista"), listFor(k.grupo, k.subGrupo), QStringLiteral("L1"));
        // Exactly one pesq.result goes to the asker even when no row matches.
        ASSERT_EQ(pairs(sent), QStringList({"P1<-ROUTER:pesq.result"}));
        EXPECT_EQ(sent[0].msg.ID, QStringLiteral("L1"));
        QStringList expected;
        // p4 never appears because it belongs to OTHER while the asker p1 is in X.
        for (const Peer& p : k.rows)
            expected << p.text();
        EXPECT_EQ(datasetRows(sent[0].msg.Mensagem), expected);
    }
}

class SmallRouterTest : public RouterCoreTest {
protected:
    static RouterSettings small()
    {
        // These limits are small enough for a handful of adds and searches to reach each of them.
        RouterSettings s;
        s.maxRoutes = 3;
        s.maxListRows = 2;
        s.maxPayloadBytes = 600;
        s.maxHeldSearchesPerSender = 1;
        return s;
    }
    SmallRouterTest() : RouterCoreTest(small()) {}
};

TEST_F(SmallRouterTest, LimitsRefuseAndLogWithoutHarm)
{
    addAll({a, b, c});
    const Peer d{QStringLiteral("D"), QStringLiteral("d")};
    // A fourth route with maxRoutes 3 is refused with no publication and one "refused" log line.
    EXPECT_TRUE(add(d).empty());
    EXPECT_EQ(core.routeCount(), 3u);
    EXPECT_EQ(logs.filter(QStringLiteral("refused")).size(), 1);

    const auto list = send(a.id, QStringLiteral("pesq.lista"), listFor({}, {}));
    ASSERT_EQ(list.size(), 1u);
    // maxListRows 2 cuts the three routes down to the first two in registration order.
    EXPECT_EQ(datasetRows(list[0].msg.Mensagem), QStringList({a.text(), b.text()}));

    will(c);
    // Once C departs there is room again, and D is announced to A and B.
    EXPECT_EQ(pairs(add(d)), QStringList({"A<-D:add", "B<-D:add", "D<-D:add"}));

    // Searches waiting for an unregistered asker are bounded per sender.
    EXPECT_TRUE(send(QStringLiteral("N"), QStringLiteral("pesq"), searchFor(QStringLiteral("srv"))).empty());
    // With one held search allowed per sender, N's second search is refused and logged, bringing
    // the count of "refused" lines to 2.
    EXPECT_TRUE(send(QStringLiteral("N"), QStringLiteral("pesq"), searchFor(QStringLiteral("d"))).empty());
    EXPECT_EQ(logs.filter(QStringLiteral("refused")).size(), 2);
}

TEST_F(RouterCoreTest, SearchFromAnUnregisteredClient)
{
    addAll({a, y});
    // Naming a domain in the search descriptor: answered from that domain.
    EXPECT_EQ(pairs(send(QStringLiteral("N"), QStringLiteral("pesq"), searchFor(QStringLiteral("srv"), QStringLiteral("OTHER")))),
              QStringList({"N<-Y:add"}));

    // Naming none: held until the asker registers, then answered from its domain.
    EXPECT_TRUE(send(QStringLiteral("N"), QStringLiteral("pesq"), searchFor(QStringLiteral("srv"))).empty());
    const Peer n{QStringLiteral("N"), QStringLiteral("n")};
    // When N registers, its announcement and echo go out first, then the held search is answered
    // with A's route from N's domain X.
    EXPECT_EQ(pairs(add(n)), QStringList({"A<-N:add", "N<-N:add", "N<-A:add"}));

    // A held search expires.
    QDateTime now = QDateTime::currentDateTime();
    Clock::setSource([&now] { return now; });
    EXPECT_TRUE(send(QStringLiteral("M"), QStringLiteral("pesq"), searchFor(QStringLiteral("srv"))).empty());
    // Moving past heldSearchLifetime by one second means M's held search has expired when M
    // registers.
    now = now.addMSecs(core.settings().heldSearchLifetime.count() + 1000);
    const Peer m{QStringLiteral("M"), QStringLiteral("m")};
    // Only announcements and the echo go out; M gets no answer for its expired search.
    EXPECT_EQ(pairs(add(m)), QStringList({"A<-M:add", "N<-M:add", "M<-M:add"}));
}

TEST_F(RouterCoreTest, UniqueInstanceNameDisplacesTheOlderRoute)
{
    const Peer old{QStringLiteral("OLD"), QStringLiteral("srv")};
    const Peer watcher{QStringLiteral("W"), QStringLiteral("watch")};
    const Peer elsewhere{QStringLiteral("P"), QStringLiteral("srv"), QStringLiteral("OTHER")};
    addAll({old, watcher, elsewhere});

    Peer twin{QStringLiteral("TWIN"), QStringLiteral("srv")}; // not unique: both stay
    // Without the unique flag, a second "srv" just joins domain X and is announced to OLD and W.
    EXPECT_EQ(pairs(add(twin)), QStringList({"OLD<-TWIN:add", "W<-TWIN:add", "TWIN<-TWIN:add"}));
    will(twin);

    Peer newcomer{QStringLiteral("NEW"), QStringLiteral("srv")};
    newcomer.unique = true;
    const auto sent = add(newcomer);
    // OLD and NEW get "permanente" deletes carrying OLD's descriptor. The watcher W gets a plain
    // del, then hears NEW's add, and NEW's echo comes last.
    EXPECT_EQ(pairs(sent), QStringList({"OLD<-OLD:del", "NEW<-OLD:del", "W<-OLD:del", "W<-NEW:add", "NEW<-NEW:add"}));
    for (int i : {0, 1}) {
        EXPECT_EQ(sent[i].msg.Parametro1, QStringLiteral("permanente"));
        EXPECT_EQ(sent[i].msg.Mensagem, old.text());
    }
    EXPECT_EQ(sent[2].msg.Parametro1, QString());
    EXPECT_FALSE(core.route(old.id));
    EXPECT_TRUE(core.route(elsewhere.id)); // other domains keep their own
    // Exactly one route was displaced, and it produced one "displaced" log line.
    EXPECT_EQ(logs.filter(QStringLiteral("displaced")).size(), 1);

    // A registered client that turns unique on displaces the others but hears no plain "del".
    const Peer second{QStringLiteral("P2"), QStringLiteral("srv"), QStringLiteral("OTHER")};
    add(second);
    Peer uniqueNow = elsewhere;
    uniqueNow.unique = true;
    // Because P re-registers, no add is published, just as in a plain re-registration. Only the
    // "permanente" deletes for P2 go out, to P2 and to P.
    EXPECT_EQ(pairs(add(uniqueNow)), QStringList({"P2<-P2:del", "P<-P2:del"}));
    EXPECT_FALSE(core.route(second.id));
}

TEST_F(RouterCoreTest, PingIsAnsweredToAnyClient)
{
    add(a);
    for (const QString& sender : {QStringLiteral("A"), QStringLiteral("STRANGER")}) {
        SCOPED_TRACE(sender.toStdString());
        // STRANGER has no route, yet it still gets an answer.
        const auto sent = send(sender, QStringLiteral("ping"), {}, QStringLiteral("P1"));
        ASSERT_EQ(pairs(sent), QStringList({sender + "<-ROUTER:ping.result"}));
        EXPECT_EQ(sent[0].msg.ID, QStringLiteral("P1"));
        TProClienteDescricao self;
        StrToDescricao(self, sent[0].msg.Mensagem);
        // The reply's Mensagem is the router's own descriptor, named ROUTER.
        EXPECT_EQ(self.NomeInstancia, QStringLiteral("ROUTER"));
    }
}

TEST_F(RouterCoreTest, StartForgetsEveryRouteAndAsksForCredentials)
{
    addAll({a, b});
    // start returns a single credential request on /CREDENCIAL and empties the route table.
    const auto out = core.start();
    ASSERT_EQ(out.size(), 1u);
    EXPECT_EQ(out[0].topic, QStringLiteral("/CREDENCIAL"));
    TProtMsg m;
    StrToProtMsg(m, QString::fromUtf8(out[0].payload));
    EXPECT_EQ(m.Tipo, QStringLiteral("sys.router"));
    EXPECT_EQ(m.Acao, QStringLiteral("credencial"));
    EXPECT_EQ(m.IDOrigem, QStringLiteral("ROUTER"));
    EXPECT_EQ(core.routeCount(), 0u);
    // Adding A again reaches only A, because B's route was dropped by start.
    EXPECT_EQ(pairs(add(a)), QStringList({"A<-A:add"})); // B is no longer announced to
}

TEST_F(RouterCoreTest, MalformedInputIsLoggedAndDropped)
{
    addAll({a, c});
    // A valid add for a new client Z. Each bad case derives from it, and it must still work once
    // all the cases have run.
    const QByteArray good = routerEnvelope(QStringLiteral("add"), QStringLiteral("Z"),
                                           Peer{QStringLiteral("Z"), QStringLiteral("z")}.text());
    // A correctly shaped envelope with the "add" action but the given Tipo, so only the Tipo is
    // wrong.
    const auto withTipo = [](const QString& tipo) {
        TProtMsg m;
        InicializarProtMsg(m);
        m.Tipo = tipo;
        m.Acao = QStringLiteral("add");
        return ProtMsgToStr(m).toUtf8();
    };
    struct Case {
        const char* what;
        QString topic;
        QByteArray payload;
    } cases[] = {
        {"topic not for the router", "/MSG/Z/OTHER", good},
        {"no sender", "/MSG//ROUTER", good},
        {"sender with a slash", "/MSG/Z/Q/ROUTER", good},
        {"the router's own name as sender", "/MSG/ROUTER/ROUTER", good},
        {"overlong sender", "/MSG/" + QString(300, QLatin1Char('Z')) + "/ROUTER", good},
        {"not UTF-8", "/MSG/Z/ROUTER", QByteArray(good).replace("|0|sys.router|", "|\xff|sys.router|")},
        {"empty payload", "/MSG/Z/ROUTER", QByteArray()},
        {"garbage", "/MSG/Z/ROUTER", QByteArray("\x01\x02 nonsense")},
        {"another Tipo", "/MSG/Z/ROUTER", withTipo(QStringLiteral("app"))},
        {"unknown action", "/MSG/Z/ROUTER", routerEnvelope(QStringLiteral("frob"), QStringLiteral("Z"), {})},
        {"descriptor of another client", "/MSG/Z/ROUTER", routerEnvelope(QStringLiteral("add"), QStringLiteral("Z"), a.text())},
        {"oversized", "/MSG/Z/ROUTER", good + QByteArray(core.settings().maxPayloadBytes, 'x')},
        {"search without a name", "/MSG/A/ROUTER", routerEnvelope(QStringLiteral("pesq"), QStringLiteral("A"), searchFor({}))},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.what);
        const auto logged = logs.size();
        EXPECT_TRUE(core.handlePublication(k.topic, k.payload).empty());
        // Every rejected case logs exactly one line, publishes nothing, and leaves A's route
        // untouched.
        EXPECT_EQ(logs.size(), logged + 1);
        EXPECT_EQ(core.routeCount(), 2u);
        EXPECT_EQ(core.routeText(a.id), a.text());
    }
    // Z defaults to domain X, so a valid add yields three publications: announcements to A and C
    // plus Z's echo.
    EXPECT_EQ(core.handlePublication(QStringLiteral("/MSG/Z/ROUTER"), good).size(), 3u);
}

TEST_F(RouterCoreTest, SilentClientsArePingedThenRemoved)
{
    QDateTime now = QDateTime::currentDateTime();
    Clock::setSource([&now] { return now; });
    addAll({a, b, c});
    const auto interval = core.settings().probeInterval.count();
    // B's search one second before the probe interval counts as activity and restarts B's silence
    // timer.
    now = now.addMSecs(interval - 1000);
    send(b.id, QStringLiteral("pesq"), searchFor(QStringLiteral("term"))); // any router message counts
    EXPECT_TRUE(core.tick().empty());

    now = now.addMSecs(1000);
    // One more second puts A and C exactly one interval past their last message, while B was heard
    // only a second ago. The probes are sorted because their order is not asserted.
    QStringList probes = pairs(decode(core.tick()));
    probes.sort();
    EXPECT_EQ(probes, QStringList({"A<-ROUTER:ping", "C<-ROUTER:ping"}));
    // A client already being probed is not probed again on the next tick.
    EXPECT_TRUE(core.tick().empty()); // one probe at a time

    send(c.id, QStringLiteral("ping.result"), c.text());
    now = now.addMSecs(core.settings().probeTimeout.count());
    // C answered its ping and A did not, so after probeTimeout only A is removed and its departure
    // is announced to B and C.
    const auto sent = decode(core.tick());
    EXPECT_EQ(pairs(sent), QStringList({"B<-A:del", "C<-A:del"}));
    EXPECT_FALSE(core.route(a.id));
    EXPECT_TRUE(core.route(b.id) && core.route(c.id));
}

} // namespace
