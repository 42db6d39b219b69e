// Request handling of the simulated production server, without a network: envelopes in,
// envelopes out, the terminal registry on a real SQLite file.
#include "messaging/clock.h"
#include "messaging/transport.h"
#include "services/plant-sim/plant_server.h"

#include <QDateTime>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <memory>

using namespace panora;
using namespace panora::plantsim;

namespace {

// Server ID used as the destination of every request and expected as the origin of every answer.
const QString kServer = QStringLiteral("000.000.000_serverqav");
const QString kTerminal = QStringLiteral("ZOQ_PANORA_000.000.000_0_42");
const QDateTime kNow = QDateTime::fromString(QStringLiteral("2024-06-12T10:30:00"), Qt::ISODate); // Wednesday, week 24

// Parametro5 is always "000.000.000". The origin defaults to kTerminal, but the router and
// second-terminal tests override it.
TProtMsg request(const QString& tipo, const QString& acao, const QString& p1 = {}, const QString& p2 = {},
                 const QString& p3 = {}, const QString& origin = kTerminal)
{
    TProtMsg m;
    InicializarProtMsg(m);
    m.IDOrigem = origin;
    m.IDDestino = kServer;
    m.Tipo = tipo;
    m.Acao = acao;
    m.Parametro1 = p1;
    m.Parametro2 = p2;
    m.Parametro3 = p3;
    m.Parametro5 = QStringLiteral("000.000.000");
    return m;
}

// Parses the dataset text of a message field into a Dataset through the transport's converter.
Dataset decode(const QString& text)
{
    Dataset table;
    TZOQFDTransport::ConvertFromString(table, text);
    return table;
}

class PlantServerTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(dir.isValid());
        Clock::setSource([] { return kNow; });
        open();
    }
    // The server is dropped before the registry it refers to, and the clock source is cleared
    // last.
    void TearDown() override
    {
        server.reset();
        registry.reset();
        Clock::setSource({});
    }
    // (Re)opens the registry file and builds a fresh server on it, as a restart of the program does.
    void open(PlantServerOptions options = {}, std::uint64_t seed = 11)
    {
        // The old server and registry are released before a new registry opens the same path.
        // Registrations made before a call to open() are therefore only kept through the file.
        server.reset();
        registry.reset();
        registry = std::make_unique<TerminalRegistry>(dbPath());
        model = std::make_unique<PlantModel>(PlantScenario::standard(), seed, nowAsDayCount());
        // The version is always "sim 1.0", which the versao case expects as its answer message.
        options.version = QStringLiteral("sim 1.0");
        // The log callback appends each line to logs, so tests can count and inspect what the
        // server logged.
        server = std::make_unique<PlantServer>(options, *model, *registry, [this](const QString& l) { logs << l; });
    }
    QString dbPath() const { return dir.filePath(QStringLiteral("ids.sqlite")); }
    // Sends registrar with the claimed ID as Parametro1, the name "PANORA_0" and the GUID as
    // Parametro3. It returns the assigned ID from Mensagem, or "none" unless the answer is exactly
    // one registrar.result.
    QString registrar(const QString& guid, const QString& claimed = QStringLiteral("0"))
    {
        const auto out = server->handle(request("panora", "registrar", claimed, "PANORA_0", guid));
        return out.size() == 1 && out[0].Acao == QLatin1String("registrar.result") ? out[0].Mensagem : QStringLiteral("none");
    }

    QTemporaryDir dir;
    std::unique_ptr<TerminalRegistry> registry;
    std::unique_ptr<PlantModel> model;
    std::unique_ptr<PlantServer> server;
    QStringList logs;
};

} // namespace

// Each case reopens the server with its own refusal reason and expects exactly one log line. Cases
// with an empty acao expect no answer. Otherwise the answer goes from kServer to kTerminal, keeps
// the request's ID, Tipo and Parametro1, and sets Parametro2 and Mensagem as listed.
TEST_F(PlantServerTest, AnswersGoBackToTheSenderWithTheRequestId)
{
    struct Case {
        const char* what;
        TProtMsg in;
        std::optional<QString> refuse;
        QString acao;       // empty: no answer
        QString parametro2; // of the answer
        QString mensagem;   // of the answer
        const char* logged; // part of the one log line
    };
    // Acceptance answers Parametro2 "True" with an empty message. Refusal answers "False" with the
    // reason as the message. A GUID of blanks counts as missing. A terminal's versao.result is
    // only logged, never answered.
    const Case cases[] = {
        {"accepted", request("panora", "autenticacao", "0.5.5.8"), std::nullopt, "autenticacao.result", "True", "",
         "aceita"},
        {"refused", request("panora", "autenticacao", "0.5.5.8"), QStringLiteral("Licença vencida"),
         "autenticacao.result", "False", "Licença vencida", "recusada: Licença vencida"},
        {"version asked of the server", request("suporte", "versao", "a", "b", "c"), std::nullopt, "versao.result", "b",
         "sim 1.0", "versao pedida"},
        {"unknown request", request("panora", "telas"), std::nullopt, "", "", "", "ignorado: panora/telas"},
        {"unknown action", request("indicadores", "grafico"), std::nullopt, "", "", "", "ignorado: indicadores/grafico"},
        {"registration without GUID", request("panora", "registrar", "0", "PANORA_0", "  "), std::nullopt, "", "", "",
         "sem GUID"},
        {"a terminal's version", [] {
             // The message is built in a lambda because request() takes no Mensagem; the terminal
             // reports its version there.
             TProtMsg m = request("suporte", "versao.result");
             m.Mensagem = QStringLiteral("0.5.5.8");
             return m;
         }(),
         std::nullopt, "", "", "", "versao de ZOQ_PANORA_000.000.000_0_42: 0.5.5.8"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        PlantServerOptions options;
        options.refuseReason = c.refuse;
        open(options);
        logs.clear();
        const std::vector<TProtMsg> out = server->handle(c.in);
        // Exactly one log line per handled request; on failure all of them are printed.
        ASSERT_EQ(logs.size(), 1) << logs.join('\n').toStdString();
        EXPECT_TRUE(logs[0].contains(QString::fromUtf8(c.logged))) << logs[0].toStdString();
        if (c.acao.isEmpty()) {
            EXPECT_TRUE(out.empty());
            continue;
        }
        ASSERT_EQ(out.size(), 1u);
        const TProtMsg& a = out[0];
        EXPECT_EQ(a.ID, c.in.ID);
        EXPECT_EQ(a.IDOrigem, kServer);
        EXPECT_EQ(a.IDDestino, kTerminal);
        EXPECT_EQ(a.Tipo, c.in.Tipo);
        EXPECT_EQ(a.Acao, c.acao);
        EXPECT_EQ(a.Parametro1, c.in.Parametro1);
        EXPECT_EQ(a.Parametro2, c.parametro2);
        EXPECT_EQ(a.Mensagem, c.mensagem);
    }
}

// Router traffic from origin ROUTER gets neither an answer nor a log line.
TEST_F(PlantServerTest, RouterTrafficIsNotARequest)
{
    EXPECT_TRUE(server->handle(request("sys.router", "add", {}, {}, {}, "ROUTER")).empty());
    EXPECT_TRUE(logs.isEmpty());
}

// IDs are handed out from 1 upward, and a known GUID gets its old ID back. After reopening, a GUID
// padded with blanks and lowercased still maps to 1, so lookup trims and ignores case. A claimed
// ID is kept when free (7). When another terminal holds it (2), the next ID after the highest in
// use is given: 8. A non-numeric claim gets 9. Six GUIDs are stored in all.
TEST_F(PlantServerTest, RegistrationAssignsIdsThatSurviveARestart)
{
    const QString a = QStringLiteral("{6F9619FF-8B86-D011-B42D-00C04FC964FF}");
    const QString b = QStringLiteral("{0E984725-C51C-4BF4-9960-E1C80E27ABA0}");
    EXPECT_EQ(registrar(a), "1");
    EXPECT_EQ(registrar(b), "2");
    EXPECT_EQ(registrar(a), "1");
    // The stored name is the registration's Parametro2.
    EXPECT_EQ(registry->find(a)->nome, "PANORA_0");

    open(); // the program starts again on the same file
    EXPECT_EQ(registrar(QStringLiteral(" ") + a.toLower() + QStringLiteral(" ")), "1");
    EXPECT_EQ(registrar(b, QStringLiteral("2")), "2");
    EXPECT_EQ(registrar(QStringLiteral("{C}")), "3");
    // A terminal that got its ID from an earlier database keeps it when it is free ...
    EXPECT_EQ(registrar(QStringLiteral("{D}"), QStringLiteral("7")), "7");
    // ... and gets a new one when another terminal holds it.
    EXPECT_EQ(registrar(QStringLiteral("{E}"), QStringLiteral("2")), "8");
    EXPECT_EQ(registrar(QStringLiteral("{F}"), QStringLiteral("x")), "9");
    EXPECT_EQ(registry->count(), 6);
}

// A 4096-byte file of 'x' and a directory path must both fail to open. The TerminalRegistryError
// message must mention "terminal registry".
TEST_F(PlantServerTest, UnusableRegistryFileIsAClearError)
{
    const QString garbage = dir.filePath(QStringLiteral("garbage.sqlite"));
    QFile f(garbage);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(QByteArray(4096, 'x'));
    f.close();
    for (const QString& path : {garbage, dir.path()}) {
        try {
            TerminalRegistry r(path);
            ADD_FAILURE() << "opened " << path.toStdString();
        } catch (const TerminalRegistryError& e) {
            EXPECT_TRUE(QString::fromUtf8(e.what()).contains(QStringLiteral("terminal registry"))) << e.what();
        }
    }
}

// A tkpi request gets two answers: tkpi.atualizar, carrying the request's ID, then grafico.result.
// It is logged once under the requesting terminal.
TEST_F(PlantServerTest, IndicatorRequestAnswersTheWeekTableThenThePeriods)
{
    const TProtMsg in = request("indicadores", "tkpi", "000.000.000");
    const std::vector<TProtMsg> out = server->handle(in);
    ASSERT_EQ(out.size(), 2u);
    EXPECT_EQ(out[0].Acao, "tkpi.atualizar");
    EXPECT_EQ(out[0].ID, in.ID);
    EXPECT_EQ(out[1].Acao, "grafico.result");
    for (const TProtMsg& m : out) {
        EXPECT_EQ(m.Tipo, "indicadores");
        EXPECT_EQ(m.IDDestino, kTerminal);
        EXPECT_EQ(m.IDOrigem, kServer);
    }
    ASSERT_EQ(logs.size(), 1);
    EXPECT_TRUE(logs[0].startsWith(QStringLiteral("tkpi de ") + kTerminal)) << logs[0].toStdString();

    Dataset kpi = decode(out[0].Mensagem);
    // Column names, types and order must match exactly, including ANO as a string.
    const std::vector<FieldDef> expected{{"SEMANA", FieldType::Int32},
                                         {"ANO", FieldType::String},
                                         {"TOTAL_HRS_SETUP", FieldType::Double},
                                         {"TOTAL_HRS_PRODUCAO", FieldType::Double},
                                         {"TOTAL_HRS_TEMPO_ESPERA", FieldType::Double},
                                         {"TOTAL_HRS_MOTIVO_PARADA", FieldType::Double}};
    EXPECT_EQ(kpi.fieldDefs(), expected);
    ASSERT_EQ(kpi.recordCount(), 1);
    EXPECT_EQ(kpi.field("SEMANA").asInteger(), 24);
    EXPECT_EQ(kpi.field("ANO").asString(), "2024");
    // Monday 06:00 to Wednesday 10:30 is 36.5 working hours per machine, every one counted once.
    const double machineHours = 36.5 * double(model->machines().size());
    double sum = 0;
    for (const char* column : {"TOTAL_HRS_SETUP", "TOTAL_HRS_PRODUCAO", "TOTAL_HRS_TEMPO_ESPERA", "TOTAL_HRS_MOTIVO_PARADA"}) {
        const double hours = kpi.field(column).asFloat();
        EXPECT_GT(hours, 0.0) << column;
        sum += hours;
    }
    EXPECT_NEAR(sum, machineHours, 0.03);
    // Production must be more than a quarter of all machine-hours.
    EXPECT_GT(kpi.field("TOTAL_HRS_PRODUCAO").asFloat(), machineHours / 4);

    // One chart row each for month, week and day, titled as MM/yy, week/yy and dd/MM/yy for
    // Wednesday 12 June 2024 in week 24.
    Dataset chart = decode(out[1].Mensagem);
    ASSERT_EQ(chart.recordCount(), 3);
    const char* tipos[] = {"MES", "SEM", "DIA"};
    const char* titulos[] = {"06/24", "24/24", "12/06/24"};
    for (int row = 0; row < 3; ++row) {
        SCOPED_TRACE(tipos[row]);
        EXPECT_EQ(chart.cell(row, "TIPO").asString(), tipos[row]);
        EXPECT_EQ(chart.cell(row, "TITULO").asString(), titulos[row]);
        const double d = chart.cell(row, "DISPONIBILIDADE").asFloat();
        const double p = chart.cell(row, "PERFORMANCE").asFloat();
        const double q = chart.cell(row, "QUALIDADE").asFloat();
        for (const double v : {d, p, q}) {
            EXPECT_GT(v, 10.0);
            EXPECT_LE(v, 100.0);
        }
        // OEE is the product of three percentages scaled back to a percentage. For example, 90 ×
        // 80 × 95 / 10000 = 68.4.
        EXPECT_NEAR(chart.cell(row, "OEE").asFloat(), d * p * q / 10000.0, 0.02);
    }
}

TEST_F(PlantServerTest, IndicatorsDependOnTheSeedAndTheClockOnly)
{
    // Sets the clock, reopens on the same registry file with the given seed, and returns both
    // answer messages. It returns an empty pair when there are not exactly two answers.
    const auto answer = [this](std::uint64_t seed, const QDateTime& now) {
        Clock::setSource([now] { return now; });
        open({}, seed);
        const auto out = server->handle(request("indicadores", "tkpi", "000.000.000"));
        return out.size() == 2 ? std::make_pair(out[0].Mensagem, out[1].Mensagem) : std::pair<QString, QString>();
    };
    const auto weekHours = [](const QString& text) {
        Dataset t = decode(text);
        return t.field("TOTAL_HRS_SETUP").asFloat() + t.field("TOTAL_HRS_PRODUCAO").asFloat()
            + t.field("TOTAL_HRS_TEMPO_ESPERA").asFloat() + t.field("TOTAL_HRS_MOTIVO_PARADA").asFloat();
    };
    const auto first = answer(11, kNow);
    ASSERT_FALSE(first.first.isEmpty());
    // The same seed and time reproduce both tables exactly. Another seed changes both.
    EXPECT_EQ(answer(11, kNow), first);
    const auto otherSeed = answer(12, kNow);
    EXPECT_NE(otherSeed.first, first.first);
    EXPECT_NE(otherSeed.second, first.second);

    // An hour later every machine has counted one more working hour.
    const auto later = answer(11, kNow.addSecs(3600));
    EXPECT_NEAR(weekHours(later.first) - weekHours(first.first), double(model->machines().size()), 0.05);
}

// With versionQueryTarget set to every terminal, a terminal's first authentication also gets a
// suporte/versao request with a new message ID. A repeat from the same origin gets only the
// result, while a new origin (OTHER_1) is asked again.
TEST_F(PlantServerTest, EveryTerminalIsAskedItsVersionOnceWhenItAuthenticates)
{
    PlantServerOptions options;
    options.versionQueryTarget = QString::fromLatin1(PlantServer::kEveryTerminal);
    open(options);
    const auto first = server->handle(request("panora", "autenticacao", "0.5.5.8"));
    ASSERT_EQ(first.size(), 2u);
    EXPECT_EQ(first[1].Tipo, "suporte");
    EXPECT_EQ(first[1].Acao, "versao");
    EXPECT_EQ(first[1].IDDestino, kTerminal);
    EXPECT_EQ(first[1].IDOrigem, kServer);
    EXPECT_NE(first[1].ID, first[0].ID);
    EXPECT_EQ(server->handle(request("panora", "autenticacao", "0.5.5.8")).size(), 1u);
    EXPECT_EQ(server->handle(request("panora", "autenticacao", "0.5.5.8", {}, {}, "OTHER_1")).size(), 2u);
}
