// `panora-msg fleet` against a real mosquitto, the real panora-router, the real panora-plant-sim and
// two panora programs: both terminals answer with their health, a client of the terminals' kind
// that ignores the query is listed as silent, and without a router the command fails clearly.
#include "messaging/client_protocol.h"
#include "messaging/messaging_settings.h"
#include "messaging/wire.h"
#include "tests/support/broker_fixture.h"
#include "tests/support/wait.h"
#include "tests/unit/app/dm_principal_support.h"

#include <QElapsedTimer>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>

#include <gtest/gtest.h>

using namespace panora;
using namespace panora::test;

namespace {

// Runs panora-msg fleet as a child process against a broker started in SetUp. In the first test it
// also faces a router, the plant simulator, two terminals and an in-process client that registers
// but never answers. panoraMsg polls the tool with waitUntil, so this process's event loop keeps
// serving that client while the tool queries the fleet. The first test checks the JSON lines,
// keyed by instance name, and then the table form. The second test never starts the router.
// TearDown stops things in the reverse of the first test's start order.
constexpr int kWaitMs = 60000;
// Shipped messaging defaults. Its terminal broker user and password are what the broker fixture is
// built with, and the router, simulator, tool and silent client all log in with them.
const MessagingSettings kSettings = MessagingSettings::defaults();
const QString kDomain = QStringLiteral("000.000.000");

// Outcome of one panora-msg run. exitCode stays -1 when the tool was killed after kWaitMs or ended
// abnormally, so neither case can match an expected exit code such as 1 or 3.
struct ToolRun {
    int exitCode = -1;
    QByteArray out, err;
};

class FleetTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // Every terminal folder and the simulator's database live under this directory, so the
        // broker is not started when the directory cannot be created.
        ASSERT_TRUE(dir.isValid());
        broker.start();
        clock.start();
    }

    void TearDown() override
    {
        silentClient.reset();
        for (ChildProcess& t : terminals)
            t.terminate();
        simulator.terminate();
        router.stop();
    }

    QStringList connection() const
    {
        return {QStringLiteral("--host"),     broker.host(),
                QStringLiteral("--port"),     QString::number(broker.port()),
                QStringLiteral("--user"),     kSettings.terminalBrokerUser,
                QStringLiteral("--password"), kSettings.terminalBrokerPassword};
    }

    // panora-msg as a process; the event loop runs meanwhile (the silent client answers the router).
    ToolRun panoraMsg(const QStringList& args)
    {
        QProcess p;
        p.start(QStringLiteral(PANORA_MSG_EXE), args);
        p.closeWriteChannel();
        ToolRun r;
        // Polling keeps this process's event loop running, where QProcess::waitForFinished would
        // block it. On timeout the tool is killed and reaped, and the default ToolRun with exit
        // code -1 is returned.
        if (!waitUntil([&] { return p.state() == QProcess::NotRunning; }, kWaitMs)) {
            p.kill();
            p.waitForFinished();
            ADD_FAILURE() << "panora-msg did not end";
            return r;
        }
        r.exitCode = p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1;
        r.out = p.readAllStandardOutput();
        r.err = p.readAllStandardError();
        return r;
    }

    // A terminal in a folder of its own whose store already holds its ID, so the two terminals
    // have different instance names.
    void startTerminal(ChildProcess& terminal, int id)
    {
        const QString folder = dir.filePath(QStringLiteral("terminal%1").arg(id));
        ASSERT_TRUE(QDir().mkpath(folder));
        // Seeds the terminal's local database with a TINI row ID_PANORA = id under section
        // ZOQPANORA before the program opens it. This is why the first test can expect instances
        // carrying _1_ and _2_ after the domain.
        execSql(
            folder + QLatin1Char('/') + QString::fromLatin1(kLocalDatabaseFileName),
            {QStringLiteral("create table TINI(SESSAO varchar(50), CHAVE varchar(50), VALOR varchar(500))"),
             QStringLiteral("insert into TINI values ('ZOQPANORA', 'ID_PANORA', '%1')").arg(id)});
        terminal.start(QStringLiteral(PANORA_EXE),
                       {QStringLiteral("--broker-port"), QString::number(broker.port()),
                        QStringLiteral("--report-screens")},
                       folder);
    }

    // A registered client of the terminals' kind that ignores every message.
    void startSilentClient()
    {
        TClientProtocolOptions options = TClientProtocolOptions::defaults();
        options.BrokerPort = broker.port();
        // With the cloud entries emptied, the test broker on this port is the only destination.
        options.CloudEntries.clear();
        silentClient = std::make_unique<TClientProtocol>(options);
        TClientProtocol& c = *silentClient;
        c.setConexaoExterna(false);
        c.setAutoReconnect(false);
        c.setGrupo(QStringLiteral("grupo"));
        c.setSubGrupo(QStringLiteral("sub"));
        c.setNome(wire::kTerminalName);
        // The 99 position matches no seeded terminal ID. The first test finds this entry by its
        // full name and skips every _99_ instance when checking answers.
        c.setNomeInstancia(QStringLiteral("ZOQ_PANORA_000.000.000_99_1"));
        c.setDominio(kDomain);
        c.setDisponibilidade(50);
        c.setTipoComunicacao(TComunicationType::ctApenasPontoAPonto);
        c.setListaConexao({broker.host() + QLatin1Char(':') + kSettings.terminalBrokerUser +
                           QLatin1Char(':') + kSettings.terminalBrokerPassword});
        // A handler that drops every message, so the fleet query goes unanswered and the tool has
        // to report this client as silent.
        c.OnReciveMsg = [](const TProtMsg&) {};
        c.Connect();
        // Ready only once connected and the route list holds its own session ID, meaning the
        // registration was confirmed. Running fleet earlier could list only the two terminals.
        ASSERT_TRUE(waitUntil([&] { return c.Connected() && c.IndexOfRota(c.SessionID()) >= 0; }, kWaitMs));
    }

    QTemporaryDir dir;
    BrokerFixture broker{
        BrokerFixture::Credentials{kSettings.terminalBrokerUser, kSettings.terminalBrokerPassword}};
    RouterProcess router{QStringLiteral(PANORA_ROUTER_EXE)};
    ChildProcess simulator;
    ChildProcess terminals[2];
    std::unique_ptr<TClientProtocol> silentClient;
    QElapsedTimer clock;
};

TEST_F(FleetTest, ListsEveryTerminalWithItsHealthAndTheSilentOne)
{
    router.start(broker, {QStringLiteral("--user"), kSettings.terminalBrokerUser,
                          QStringLiteral("--password"), kSettings.terminalBrokerPassword});
    simulator.start(QStringLiteral(PANORA_PLANT_SIM_EXE),
                    connection() + QStringList{QStringLiteral("--db"),
                                               dir.filePath(QStringLiteral("plant-sim.sqlite")),
                                               QStringLiteral("--scenario"), QStringLiteral("rotation")});
    ASSERT_TRUE(simulator.waitForOutput(QRegularExpression(QStringLiteral("ready as ")), kWaitMs))
        << simulator.output().toStdString();
    startTerminal(terminals[0], 1);
    startTerminal(terminals[1], 2);
    // The rotation shows the floor plan once it has arrived; the facts and the indicators came first.
    for (ChildProcess& t : terminals)
        ASSERT_TRUE(
            t.waitForOutput(QRegularExpression(QStringLiteral("panora: tela planta: 3 setores")), kWaitMs))
            << t.output().toStdString();
    startSilentClient();

    const ToolRun json = panoraMsg(QStringList{QStringLiteral("fleet"), QStringLiteral("--json"),
                                               QStringLiteral("--timeout"), QStringLiteral("3")} +
                                   connection());
    // Truncated seconds plus one. With 42,700 ms elapsed this gives 43, so a terminal reporting
    // 42.9 s of uptime still passes the bound below.
    const qint64 elapsedSeconds = clock.elapsed() / 1000 + 1;
    // With the silent client present the expected exit code is 3; the table run below expects the
    // same.
    EXPECT_EQ(json.exitCode, 3) << json.err.toStdString();
    std::map<QString, QJsonObject> byInstance;
    // Each non-empty line is parsed on its own and keyed by instance name. A repeated instance
    // would overwrite its entry and make the size check fail.
    for (const QByteArray& line : json.out.split('\n'))
        if (!line.trimmed().isEmpty()) {
            const QJsonObject o = QJsonDocument::fromJson(line).object();
            byInstance[o.value("instance").toString()] = o;
        }
    ASSERT_EQ(byInstance.size(), 3u) << json.out.toStdString();

    // The silent entry still carries the client's session ID, but no version, since it never
    // answered.
    const QJsonObject silent = byInstance[QStringLiteral("ZOQ_PANORA_000.000.000_99_1")];
    EXPECT_EQ(silent.value("state").toString(), u"silent") << json.out.toStdString();
    EXPECT_EQ(silent.value("client_id").toString(), silentClient->SessionID());
    EXPECT_FALSE(silent.contains("version"));

    int answered = 0;
    for (const auto& [instance, o] : byInstance) {
        if (instance.startsWith(QLatin1String("ZOQ_PANORA_000.000.000_99_")))
            continue;
        SCOPED_TRACE(instance.toStdString());
        ++answered;
        EXPECT_TRUE(instance.startsWith(QLatin1String("ZOQ_PANORA_000.000.000_1_")) ||
                    instance.startsWith(QLatin1String("ZOQ_PANORA_000.000.000_2_")));
        EXPECT_EQ(o.value("state").toString(), u"ok") << json.out.toStdString();
        EXPECT_FALSE(o.value("client_id").toString().isEmpty());
        EXPECT_EQ(o.value("version").toString(), u"0.5.5.8");
        const qint64 uptime = qint64(o.value("uptime_s").toDouble(-1));
        EXPECT_GE(uptime, 0);
        EXPECT_LE(uptime, elapsedSeconds);
        ASSERT_TRUE(o.value("connection_uptime_s").isDouble());
        // The connection cannot have been up longer than the program. With the broker never
        // restarted, no reconnect is expected.
        EXPECT_LE(qint64(o.value("connection_uptime_s").toDouble()), uptime);
        EXPECT_EQ(o.value("reconnects").toInt(-1), 0);
        EXPECT_TRUE(
            QStringList({"geral", "programacao", "planta", "fatos"}).contains(o.value("screen").toString()));
        EXPECT_EQ(o.value("rotation").toString(), u"running");
        const double resident = o.value("resident_bytes").toDouble();
        EXPECT_GT(resident, 10e6);
        EXPECT_LT(resident, 4e9);
        // Everything the rotation showed came from the server during this test.
        for (const char* kind : {"age_machines_s", "age_indicators_s", "age_floor_plan_s", "age_facts_s"}) {
            SCOPED_TRACE(kind);
            ASSERT_TRUE(o.value(QLatin1String(kind)).isDouble()) << json.out.toStdString();
            EXPECT_GE(o.value(QLatin1String(kind)).toDouble(), 0);
            EXPECT_LE(qint64(o.value(QLatin1String(kind)).toDouble()), uptime);
        }
        EXPECT_TRUE(o.contains("age_statuses_s"));
    }
    EXPECT_EQ(answered, 2);

    // The table: a header, then one aligned line per terminal in instance order.
    const ToolRun table =
        panoraMsg(QStringList{QStringLiteral("fleet"), QStringLiteral("--timeout"), QStringLiteral("3")} +
                  connection());
    EXPECT_EQ(table.exitCode, 3) << table.err.toStdString();
    const QStringList lines = QString::fromUtf8(table.out).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    ASSERT_EQ(lines.size(), 4) << table.out.toStdString();
    EXPECT_TRUE(lines[0].startsWith(QLatin1String("INSTANCE"))) << lines[0].toStdString();
    // The STATE header's offset marks the column. Each row's state is its text from that offset up
    // to the first space.
    const qsizetype stateColumn = lines[0].indexOf(QLatin1String("STATE"));
    // Rows follow instance order. After the common prefix, _1_ and _2_ sort before _99_ because
    // '1' and '2' precede '9', so the silent client comes last.
    const QStringList states{QStringLiteral("ok"), QStringLiteral("ok"), QStringLiteral("silent")};
    for (int i = 1; i < 4; ++i) {
        SCOPED_TRACE(lines[i].toStdString());
        EXPECT_EQ(lines[i].mid(stateColumn).section(QLatin1Char(' '), 0, 0), states[i - 1]);
    }
    EXPECT_TRUE(lines[1].contains(QLatin1String(" 0.5.5.8 ")));
    EXPECT_TRUE(lines[1].contains(QLatin1String(" running ")));
}

TEST_F(FleetTest, WithoutARouterItSaysSoAndFails)
{
    // The fixture starts only the broker and this test never starts the router, so panora-msg's
    // registration goes unconfirmed.
    const ToolRun run =
        panoraMsg(QStringList{QStringLiteral("fleet"), QStringLiteral("--timeout"), QStringLiteral("1")} +
                  connection());
    EXPECT_EQ(run.exitCode, 1);
    EXPECT_TRUE(run.out.isEmpty()) << run.out.toStdString();
    EXPECT_TRUE(run.err.contains(
        "panora-msg: the router did not confirm the registration (is panora-router running?)"))
        << run.err.toStdString();
}

} // namespace
