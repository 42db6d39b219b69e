// The health query: the report's figures with a set clock, data kinds never received, and queries
// from outside the terminal's domain left unanswered.
#include "tests/unit/app/dm_principal_support.h"

#include "messaging/transport.h"

#include <QLoggingCategory>

namespace panora::test {
namespace {

// The terminal's domain; the server ID below begins with it.
const QString kDomain = QStringLiteral("000.000.000");
const QString kServer = QStringLiteral("000.000.000_serverqav");

// A table with one field and no rows: every handler that reads rows reads none.
QString emptyTable()
{
    // A table that is opened with no rows appended.
    Dataset t(QStringLiteral("T"));
    t.addField(QStringLiteral("X"), FieldType::Int32);
    t.open();
    return TZOQFDTransport::ConvertToString(t);
}

class HealthQueryTest : public ControllerTest {
protected:
    void SetUp() override
    {
        ControllerTest::SetUp();
        // The clock reads the member now, so advance() moves the controller's time without any
        // waiting.
        Clock::setSource([this] { return now; });
        start();
        // The domain is set after start(); health queries are compared against it.
        controller->ClientProtocol().setDominio(kDomain);
    }

    void advance(int seconds) { now = now.addSecs(seconds); }

    void receive(const QString& tipo, const QString& acao, const QString& mensagem = {},
                 const QString& p1 = {})
    {
        TProtMsg m = envelope(kServer, tipo, acao, mensagem);
        m.Parametro1 = p1;
        // Goes through deliver rather than calling the controller directly.
        deliver(m);
    }

    // Data of each kind as the server sends it.
    void receiveData(DataKind kind)
    {
        switch (kind) {
        case DataKind::Machines:
            return receive(QStringLiteral("indicadores"), QStringLiteral("panora.maquinas.result"),
                           emptyTable());
        case DataKind::Statuses:
            return receive(QStringLiteral("apontamento.maquina"), QStringLiteral("status.result"),
                           QStringLiteral("ssTrabalhando"), QStringLiteral("7"));
        case DataKind::Indicators:
            return receive(QStringLiteral("indicadores"), QStringLiteral("grafico.result"), emptyTable());
        case DataKind::FloorPlan:
            // The floor plan needs two tables, one in the message and one in Parametro1.
            return receive(QStringLiteral("plantafabrica"), QStringLiteral("planta.result"), emptyTable(),
                           emptyTable());
        case DataKind::Facts:
            return receive(QStringLiteral("alerta"), QStringLiteral("ultimos.result"), emptyTable());
        }
    }

    // Sends a health query with the given domain in Parametro5; the answers the controller sent.
    std::vector<TProtMsg> ask(const QString& domain, const QString& from = QStringLiteral("FLEET_1"))
    {
        TProtMsg q = envelope(from, QStringLiteral("suporte"), QStringLiteral("saude"));
        q.Parametro1 = QStringLiteral("p1");
        q.Parametro5 = domain;
        lastQuery = q;
        // Counts earlier answers first, so only the ones produced by this query are returned.
        const std::size_t before = sent.of(QStringLiteral("suporte"), QStringLiteral("saude.result")).size();
        deliver(q);
        std::vector<TProtMsg> answers = sent.of(QStringLiteral("suporte"), QStringLiteral("saude.result"));
        answers.erase(answers.begin(), answers.begin() + std::ptrdiff_t(before));
        return answers;
    }

    HealthReport askReport()
    {
        const std::vector<TProtMsg> answers = ask(kDomain);
        // Exactly one answer is expected; when there is none the test fails and an empty report is
        // returned, so the checks that follow cannot crash.
        EXPECT_EQ(answers.size(), 1u);
        if (answers.empty())
            return {};
        Dataset table;
        TZOQFDTransport::ConvertFromString(table, answers.front().Mensagem);
        return readHealthReport(table);
    }

    QDateTime now{QDate(2024, 3, 5), QTime(10, 0, 0)};
    TProtMsg lastQuery;
};

TEST_F(HealthQueryTest, AgesFollowTheClockAndKindsNeverReceivedAreNull)
{
    advance(5);
    receiveData(DataKind::Indicators);
    advance(20);
    receiveData(DataKind::Facts);
    // A floor plan that does not decode is no data: its age stays unknown.
    receive(QStringLiteral("plantafabrica"), QStringLiteral("planta.result"), QStringLiteral("not a table"));
    advance(7);

    // Uptime is 5 + 20 + 7 = 32 seconds. Indicators arrived at 5 seconds, so their age is 27;
    // facts arrived at 25, so their age is 7.
    HealthReport r = askReport();
    EXPECT_EQ(r.version, u"0.5.5.8");
    EXPECT_EQ(r.uptimeSeconds, 32);
    EXPECT_EQ(r.connectionUptimeSeconds, std::nullopt); // never connected
    EXPECT_EQ(r.reconnects, 0);
    EXPECT_EQ(r.screen, u"menu");
    EXPECT_EQ(r.rotation, u"stopped");
    ASSERT_TRUE(r.residentBytes);
    EXPECT_GT(*r.residentBytes, 1 << 20);
    EXPECT_EQ(r.dataAge(DataKind::Indicators), 27);
    EXPECT_EQ(r.dataAge(DataKind::Facts), 7);
    for (const DataKind never : {DataKind::Machines, DataKind::Statuses, DataKind::FloorPlan}) {
        SCOPED_TRACE(dataKindName(never).toStdString());
        EXPECT_EQ(r.dataAge(never), std::nullopt);
    }

    // Every kind, each at its own time; the newest data of a kind counts.
    const struct {
        DataKind kind;
        int secondsAfter; // from the previous row
    } rows[] = {{DataKind::Machines, 1},
                {DataKind::Statuses, 2},
                {DataKind::Indicators, 3},
                {DataKind::FloorPlan, 4},
                {DataKind::Facts, 5}};
    for (const auto& row : rows) {
        advance(row.secondsAfter);
        receiveData(row.kind);
    }
    advance(10);
    window.current = ETelaAtual::PlantaFabrica;
    // With the floor plan current and paging started, the report shows screen "planta" and
    // rotation "running".
    controller->IniciarPaginacao();
    r = askReport();
    EXPECT_EQ(r.uptimeSeconds, 32 + 15 + 10);
    // After the rows, machines were followed by 2 + 3 + 4 + 5 = 14 more seconds before the final
    // 10; each later kind has a smaller sum.
    EXPECT_EQ(r.dataAge(DataKind::Machines), 10 + 14);
    EXPECT_EQ(r.dataAge(DataKind::Statuses), 10 + 12);
    EXPECT_EQ(r.dataAge(DataKind::Indicators), 10 + 9);
    EXPECT_EQ(r.dataAge(DataKind::FloorPlan), 10 + 5);
    EXPECT_EQ(r.dataAge(DataKind::Facts), 10);
    EXPECT_EQ(r.screen, u"planta");
    EXPECT_EQ(r.rotation, u"running");

    // A clock set back gives no negative figures.
    now = now.addSecs(-3600);
    r = askReport();
    EXPECT_EQ(r.uptimeSeconds, 0);
    EXPECT_EQ(r.dataAge(DataKind::Facts), 0);
}

TEST_F(HealthQueryTest, AnsweredOnlyWithinTheOwnDomain)
{
    QStringList debugLines;
    QLoggingCategory::setFilterRules(QStringLiteral("panora.health.debug=true"));
    // A function-pointer message handler cannot capture, so the list is reached through a static
    // pointer.
    static QStringList* sink = nullptr;
    sink = &debugLines;
    const QtMessageHandler previous =
        qInstallMessageHandler([](QtMsgType type, const QMessageLogContext& c, const QString& m) {
            if (type == QtDebugMsg && c.category && QByteArray(c.category) == "panora.health")
                *sink << m;
        });

    const struct {
        const char* name;
        QString domain;
    } foreign[] = {{"another domain", QStringLiteral("111.222.333")},
                   {"no domain stated", QString()},
                   {"a domain that only starts alike", kDomain + QStringLiteral(".9")}};
    for (const auto& c : foreign) {
        SCOPED_TRACE(c.name);
        debugLines.clear();
        // Each foreign query gets no answer and exactly one debug line naming the asker.
        EXPECT_TRUE(ask(c.domain).empty());
        ASSERT_EQ(debugLines.size(), 1);
        EXPECT_TRUE(debugLines.front().contains(u"FLEET_1")) << debugLines.front().toStdString();
    }
    EXPECT_EQ(controller->ClientProtocol().PendingMessageCount(), 0);

    // The previous handler and the default filter rules are restored before the own-domain query.
    qInstallMessageHandler(previous);
    QLoggingCategory::setFilterRules(QString());

    // The own domain: answered at once to the asker, with the query's ID and parameters.
    const std::vector<TProtMsg> answers = ask(kDomain, QStringLiteral("FLEET_2"));
    ASSERT_EQ(answers.size(), 1u);
    // The answer reuses the query's ID and Parametro1 and is addressed to the asker.
    EXPECT_EQ(answers.front().ID, lastQuery.ID);
    EXPECT_EQ(answers.front().IDDestino, u"FLEET_2");
    EXPECT_EQ(answers.front().Parametro1, u"p1");
    // Synchronous: held by the client (waiting for the asker's route) before deliver returns.
    EXPECT_EQ(controller->ClientProtocol().PendingMessageCount(), 1);
}

TEST(TerminalHealth, ConnectionUptimeAndReconnects)
{
    TerminalHealth health;
    // Started at 1000 ms, so uptime is (now - 1000) / 1000 rounded down, for example (95500 -
    // 1000) / 1000 = 94.
    health.started(1'000);
    HealthReport r;

    const struct {
        const char* name;
        std::function<void()> step;
        qint64 nowMs;
        bool connected;
        std::optional<qint64> connectionUptime;
        qint32 reconnects;
    } rows[] = {
        {"before the first connection", [] {}, 5'000, false, std::nullopt, 0},
        {"first connection", [&] { health.connected(6'000); }, 9'999, true, 3, 0},
        {"client says it is not connected", [] {}, 12'000, false, std::nullopt, 0},
        {"lost", [&] { health.disconnected(); }, 20'000, true, std::nullopt, 0},
        {"connected again", [&] { health.connected(30'000); }, 95'500, true, 65, 1},
        {"and again",
         [&] {
             // A disconnect followed by a connect at the same instant read at once gives uptime 0
             // and a second reconnect.
             health.disconnected();
             health.connected(100'000);
         },
         100'000, true, 0, 2},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        row.step();
        health.fill(r, row.nowMs, row.connected);
        EXPECT_EQ(r.connectionUptimeSeconds, row.connectionUptime);
        EXPECT_EQ(r.reconnects, row.reconnects);
        EXPECT_EQ(r.uptimeSeconds, (row.nowMs - 1'000) / 1000);
    }
}

} // namespace
} // namespace panora::test
