// The real panora-plant-sim program with a real broker and the real panora-router, and a
// TClientProtocol in the terminal's place.
#include "messaging/client_protocol.h"
#include "messaging/dataset.h"
#include "messaging/messaging_settings.h"
#include "messaging/transport.h"
#include "tests/support/broker_fixture.h"
#include "tests/support/wait.h"

#include <QRegularExpression>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <memory>

using namespace panora;
using namespace panora::test;
using namespace std::chrono_literals;

namespace {

// Runs the plant simulator executable against a broker fixture and a router process, with a
// Terminal helper standing in for the terminal's client. SetUp starts the broker and then the
// router, both using the terminal's default credentials. Each test calls startSim, which launches
// the simulator and blocks until it prints its ready line, before building a Terminal. Terminal
// appends every delivered message to `received`, and waitFor scans that vector from a chosen index
// so earlier replies can be skipped. Tests check both the replies and the simulator's time-stamped
// log lines.
constexpr int kWaitMs = 15000;
const QString kKey = QStringLiteral("000.000.000");
const QString kServer = QStringLiteral("000.000.000_serverqav");
const QString kInstance = QStringLiteral("ZOQ_PANORA_000.000.000_0_42");
const QString kGuid = QStringLiteral("{6F9619FF-8B86-D011-B42D-00C04FC964FF}");

// The same user and password go to the broker fixture, the router's command line and the
// Terminal's connection entry, so all three agree.
BrokerFixture::Credentials terminalCredentials()
{
    const MessagingSettings s = MessagingSettings::defaults();
    return {s.terminalBrokerUser, s.terminalBrokerPassword};
}

// A client configured as the terminal configures its own, recording what reaches it.
class Terminal {
public:
    // The 200 ms connect and ping timers keep connection and liveness cycles short next to
    // kWaitMs. Both cloud entry lists are emptied, which leaves the fixture broker given to
    // setListaConexao as the one configured target.
    explicit Terminal(const BrokerFixture& broker)
    {
        TClientProtocolOptions o = TClientProtocolOptions::defaults();
        o.BrokerPort = broker.port();
        o.Timings.ConnectTimer = 200ms;
        o.Timings.PingTimer = 200ms;
        o.CloudEntries.clear();
        o.CloudEntriesAlternate.clear();
        client = std::make_unique<TClientProtocol>(o);
        client->setGrupo(QStringLiteral("grupo"));
        client->setSubGrupo(QStringLiteral("sub"));
        client->setNome(QStringLiteral("ZOQ_PANORA"));
        client->setNomeInstancia(kInstance);
        client->setDominio(kKey);
        client->setNomeDeInstanciaUnica(false);
        client->setAutoReconnect(false);
        const BrokerFixture::Credentials c = terminalCredentials();
        // The entry is the host, user and password joined with colons.
        client->setListaConexao({broker.host() + QLatin1Char(':') + c.userName + QLatin1Char(':') + c.password});
        // The callback captures `this`, so it must not outlive the Terminal; the destructor clears
        // it.
        client->OnReciveMsg = [this](const TProtMsg& m) { received.push_back(m); };
    }
    // Members are destroyed in reverse order, so `received` goes before `client`. Clearing the
    // callback first stops a delivery during client teardown from writing into a destroyed vector.
    ~Terminal() { client->OnReciveMsg = nullptr; }

    bool connect()
    {
        client->Connect();
        // Being connected is not enough. The client must also list a route under its own session
        // ID, which is the sign used here that its registration has been answered.
        return waitUntil([&] { return client->Connected() && client->IndexOfRota(client->SessionID()) >= 0; }, kWaitMs);
    }
    // Every request goes from kInstance to kServer with kKey in Parametro5. Unused parameters stay
    // empty.
    void send(const QString& tipo, const QString& acao, const QString& p1 = {}, const QString& p2 = {},
              const QString& p3 = {})
    {
        TProtMsg m;
        InicializarProtMsg(m);
        m.IDOrigem = kInstance;
        m.IDDestino = kServer;
        m.Tipo = tipo;
        m.Acao = acao;
        m.Parametro1 = p1;
        m.Parametro2 = p2;
        m.Parametro3 = p3;
        m.Parametro5 = kKey;
        client->SendMessage(m);
    }
    // The first message with this Acao received from position `from` on.
    std::optional<TProtMsg> waitFor(const QString& acao, std::size_t from = 0)
    {
        // Returns nullopt if nothing matches within kWaitMs. Once `found` is set, the scan stops,
        // so the earliest match at or after `from` wins.
        std::optional<TProtMsg> found;
        waitUntil(
            [&] {
                for (std::size_t i = from; i < received.size() && !found; ++i)
                    if (received[i].Acao == acao)
                        found = received[i];
                return found.has_value();
            },
            kWaitMs);
        return found;
    }
    // Route IDs whose instance name is kServer. The restart test compares these lists before and
    // after to see the simulator leave and rejoin under a new ID.
    QStringList serverRoutes() const
    {
        QStringList ids;
        for (const TProClienteDescricao& r : client->Rotas())
            if (r.NomeInstancia == kServer)
                ids << r.ID;
        return ids;
    }

    std::unique_ptr<TClientProtocol> client;
    std::vector<TProtMsg> received;
};

class PlantSimProcess : public ::testing::Test {
protected:
    void SetUp() override
    {
        // A failed temporary directory aborts the test before any process starts.
        ASSERT_TRUE(dir.isValid());
        broker.start();
        const BrokerFixture::Credentials c = terminalCredentials();
        // The router is started after the broker because it is given the running fixture. Its 200
        // ms reconnect delay keeps recovery within the test's waits.
        router.start(broker, {QStringLiteral("--user"), c.userName, QStringLiteral("--password"), c.password,
                              QStringLiteral("--reconnect-delay"), QStringLiteral("200")});
    }

    // Starts the simulator with its broker defaults for user and password, and waits until it
    // has registered with the router.
    void startSim(const QStringList& extra = {})
    {
        // Only output after this offset is searched, so on a restart the previous run's ready line
        // is not matched again.
        const qsizetype from = sim.output().size();
        // The database file sits in the per-test directory. A restart within one test reuses it,
        // and each test starts from an empty file. The fixed seed and 200 ms reconnect interval
        // keep runs repeatable and recovery quick.
        sim.start(QStringLiteral(PANORA_PLANT_SIM_EXE),
                  QStringList{QStringLiteral("--host"), broker.host(), QStringLiteral("--port"),
                              QString::number(broker.port()), QStringLiteral("--db"),
                              dir.filePath(QStringLiteral("ids.sqlite")), QStringLiteral("--seed"), QStringLiteral("3"),
                              QStringLiteral("--reconnect-ms"), QStringLiteral("200")}
                      + extra,
                  dir.path());
        ASSERT_TRUE(sim.waitForOutput(QRegularExpression(QStringLiteral("panora-plant-sim: ready as ") + kServer), kWaitMs, from))
            << sim.output().toStdString();
    }
    bool simLogged(const QString& pattern)
    {
        // Each served request is one time-stamped line.
        const QRegularExpression line(QStringLiteral("^\\d{4}-\\d\\d-\\d\\dT\\d\\d:\\d\\d:\\d\\d\\.\\d{3}\\S* ") + pattern,
                                      QRegularExpression::MultilineOption);
        return sim.waitForOutput(line, kWaitMs);
    }

    // Members are declared in this order so they are destroyed as sim, router, broker and then
    // dir, which keeps the directory holding the database alive longer than the process objects.
    QTemporaryDir dir;
    BrokerFixture broker{terminalCredentials()};
    RouterProcess router{QStringLiteral(PANORA_ROUTER_EXE)};
    ChildProcess sim;
};

} // namespace

TEST_F(PlantSimProcess, TerminalKeepsItsIdAcrossARestartOfTheSimulator)
{
    startSim();
    Terminal terminal(broker);
    ASSERT_TRUE(terminal.connect());

    // Both requests are sent before any wait; each reply is then found by its Acao wherever it
    // lands in `received`.
    terminal.send("panora", "autenticacao", "0.5.5.8");
    terminal.send("indicadores", "tkpi", kKey);
    const auto auth = terminal.waitFor("autenticacao.result");
    ASSERT_TRUE(auth) << sim.output().toStdString();
    EXPECT_EQ(auth->Parametro2, "True");
    EXPECT_EQ(auth->IDOrigem, kServer);

    const auto kpi = terminal.waitFor("tkpi.atualizar");
    ASSERT_TRUE(kpi);
    Dataset table;
    // The KPI reply carries a serialized dataset in Mensagem. It must hold exactly one record with
    // SEMANA of at least 1.
    TZOQFDTransport::ConvertFromString(table, kpi->Mensagem);
    ASSERT_EQ(table.recordCount(), 1);
    EXPECT_GE(table.field("SEMANA").asInteger(), 1);
    EXPECT_TRUE(terminal.waitFor("grafico.result"));

    terminal.send("panora", "registrar", "0", "PANORA_0", kGuid);
    const auto first = terminal.waitFor("registrar.result");
    ASSERT_TRUE(first);
    // On a fresh database the first registration gets ID 1.
    EXPECT_EQ(first->Mensagem, "1");
    EXPECT_TRUE(simLogged(QStringLiteral("autenticacao de %1 \\(versão 0.5.5.8\\): aceita$").arg(kInstance)));
    EXPECT_TRUE(simLogged(QStringLiteral("tkpi de %1 ").arg(kInstance)));
    EXPECT_TRUE(simLogged(QStringLiteral("registrar de %1: .* -> ID 1$").arg(kInstance)));

    // Stopped, the simulator leaves the network at once (its will); started again on the same
    // file, it is found anew and still knows the terminal.
    const QStringList before = terminal.serverRoutes();
    ASSERT_EQ(before.size(), 1);
    sim.terminate();
    // After terminate, the route must disappear, shown here by the terminal seeing no kServer
    // route.
    ASSERT_TRUE(waitUntil([&] { return terminal.serverRoutes().isEmpty(); }, kWaitMs));
    startSim();
    ASSERT_TRUE(waitUntil([&] { return terminal.serverRoutes().size() == 1; }, kWaitMs));
    // The rejoined simulator has a new route ID even though its instance name is the same.
    EXPECT_NE(terminal.serverRoutes(), before);

    // Marks `received` so the first registration's reply is not taken for this one.
    const std::size_t mark = terminal.received.size();
    terminal.send("panora", "registrar", "1", "PANORA_1", kGuid);
    const auto again = terminal.waitFor("registrar.result", mark);
    ASSERT_TRUE(again) << sim.output().toStdString();
    // The same GUID with different parameters gets ID 1 again, which shows the ID survived the
    // restart through the database file.
    EXPECT_EQ(again->Mensagem, "1");
    // Other messages (the display's script) may arrive in between: count from here.
    const std::size_t mark2 = terminal.received.size();
    terminal.send("panora", "registrar", "0", "PANORA_0", QStringLiteral("{ANOTHER}"));
    const auto other = terminal.waitFor("registrar.result", mark2);
    ASSERT_TRUE(other);
    // A new GUID gets the next ID, 2.
    EXPECT_EQ(other->Mensagem, "2");
}

TEST_F(PlantSimProcess, RefusesWithTheReasonAndAsksTheTerminalForItsVersion)
{
    // The refusal reason is passed on the command line and should come back verbatim in Mensagem.
    startSim({QStringLiteral("--refuse-auth"), QStringLiteral("Terminal bloqueado"), QStringLiteral("--query-version"),
              QStringLiteral("*")});
    Terminal terminal(broker);
    ASSERT_TRUE(terminal.connect());
    terminal.send("panora", "autenticacao", "0.5.5.8");

    const auto auth = terminal.waitFor("autenticacao.result");
    ASSERT_TRUE(auth) << sim.output().toStdString();
    EXPECT_EQ(auth->Parametro2, "False");
    EXPECT_EQ(auth->Mensagem, "Terminal bloqueado");

    const auto query = terminal.waitFor("versao");
    ASSERT_TRUE(query);
    EXPECT_EQ(query->Tipo, "suporte");
    // Answers the simulator's version query by echoing its ID, addressing its sender, and adding
    // ".result" to the Acao, with the version in the last argument.
    terminal.client->ReplyMessage(query->ID, query->IDOrigem, query->Tipo, query->Acao + QStringLiteral(".result"),
                                  query->Parametro1, query->Parametro2, query->Parametro3, QStringLiteral("0.5.5.8"));
    EXPECT_TRUE(simLogged(QStringLiteral("versao de %1: 0.5.5.8$").arg(kInstance))) << sim.output().toStdString();
    EXPECT_TRUE(simLogged(QStringLiteral("autenticacao de %1 .*: recusada: Terminal bloqueado$").arg(kInstance)));
}

TEST_F(PlantSimProcess, ComesBackAfterTheBrokerRestarts)
{
    startSim();
    // The offset is taken before the broker dies, so only the ready line printed after
    // reconnecting can satisfy the wait.
    const qsizetype from = sim.output().size();
    broker.kill();
    broker.restart();
    ASSERT_TRUE(sim.waitForOutput(QRegularExpression(QStringLiteral("panora-plant-sim: ready as ") + kServer), kWaitMs, from))
        << sim.output().toStdString();

    // The Terminal connects only after the broker restart, so it works only if the simulator
    // re-registered with the router.
    Terminal terminal(broker);
    ASSERT_TRUE(terminal.connect());
    terminal.send("panora", "registrar", "0", "PANORA_0", kGuid);
    const auto id = terminal.waitFor("registrar.result");
    ASSERT_TRUE(id) << sim.output().toStdString();
    EXPECT_EQ(id->Mensagem, "1");
}
