// TDMPrincipal without a broker: connection settings, status handling and reconnection, the
// receive path (server activity, escapes, authentication), the dispatch table, registration and
// the version reply.
#include "app/register_log.h"
#include "messaging/messaging_settings.h"
#include "tests/support/wait.h"
#include "tests/unit/app/dm_principal_support.h"

#include <QElapsedTimer>
#include <QRegularExpression>

#include <set>

using namespace panora;
using namespace panora::test;
using namespace std::chrono_literals;
using Status = MqttConnection::ConnectionStatus;

namespace {

// The server route for the key "000.000.000", in the key + "_serverqav" form that the first test
// checks through GetServerQAVName.
const QString kServer = QStringLiteral("000.000.000_serverqav");

TEST_F(ControllerTest, ConnectSetsNamesEntryAndVersion)
{
    // Each case's connection list ends with the default terminal broker password, in the form
    // host:zoq_mensageria:password.
    const QString password = MessagingSettings::defaults().terminalBrokerPassword;
    const struct {
        QString key;
        int id;
        QString ip;
        QStringList lista;
    } cases[] = {
        {QStringLiteral("000.000.000"), 0, QStringLiteral("127.0.0.1"),
         {QStringLiteral("127.0.0.1:zoq_mensageria:") + password}},
        {QStringLiteral("ACME"), 17, QStringLiteral("localhost"), {QStringLiteral("localhost:zoq_mensageria:") + password}},
        // Without a host the client falls back to its own list.
        {QStringLiteral("ACME"), 3, QString(), {}},
    };
    TDMPrincipal& c = start();
    TClientProtocol& client = c.ClientProtocol();
    for (const auto& k : cases) {
        SCOPED_TRACE(k.key.toStdString() + " / " + k.ip.toStdString());
        c.Configuracao().Mensageria().SetChave(k.key);
        c.Configuracao().Mensageria().SetIP(k.ip);
        c.Configuracao().SetID(k.id);

        std::set<int> suffixes;
        // The key is escaped because its dots would otherwise match any character. The suffix
        // after the ID must be digits only.
        const QRegularExpression form(QStringLiteral("^ZOQ_PANORA_%1_%2_(\\d+)$")
                                          .arg(QRegularExpression::escape(k.key))
                                          .arg(k.id));
        // Connects thirty times per case, collecting the drawn suffixes to check their range and
        // that they vary.
        for (int i = 0; i < 30; ++i) {
            c.MensageriaConectar();
            const auto match = form.match(client.NomeInstancia());
            ASSERT_TRUE(match.hasMatch()) << client.NomeInstancia().toStdString();
            suffixes.insert(match.captured(1).toInt());
        }
        // The set is ordered, so rbegin is the largest suffix drawn. Every suffix stays below 100.
        EXPECT_LT(*suffixes.rbegin(), 100);
        EXPECT_GT(suffixes.size(), 1u) << "a new number is drawn at every connect";

        EXPECT_EQ(client.Dominio(), k.key);
        EXPECT_EQ(client.ListaConexao(), k.lista);
        EXPECT_EQ(client.Versao(), u"ZOQPanora - 0.5.5.8");
        EXPECT_EQ(client.TipoComunicacao(), TComunicationType::ctApenasPontoAPonto);
        EXPECT_EQ(c.GetServerQAVName(), k.key + QStringLiteral("_serverqav"));

        // The message goes to the key's server route. The key rides in Parametro5, while
        // Parametro4 and Controle stay empty.
        c.EnviarMensagem(QStringLiteral("indicadores"), QStringLiteral("panora.maquinas"), QStringLiteral("a"),
                         QStringLiteral("b"), QStringLiteral("c"), QStringLiteral("corpo"));
        const auto out = sent.of(QStringLiteral("indicadores"), QStringLiteral("panora.maquinas"));
        ASSERT_FALSE(out.empty());
        const TProtMsg& m = out.back();
        EXPECT_EQ(m.IDOrigem, client.NomeInstancia());
        EXPECT_EQ(m.IDDestino, k.key + QStringLiteral("_serverqav"));
        EXPECT_EQ(m.Parametro1 + m.Parametro2 + m.Parametro3, u"abc");
        EXPECT_EQ(m.Parametro4, QString());
        EXPECT_EQ(m.Parametro5, k.key);
        EXPECT_EQ(m.Controle, QString());
        EXPECT_EQ(m.Mensagem, u"corpo");
        EXPECT_EQ(m.Versao, u"1");
        EXPECT_FALSE(m.ID.isEmpty());
    }
}

TEST_F(ControllerTest, StatusChangesWaitAndLogTheirLine)
{
    ControllerOptions o = options();
    // With kStatusWait set, each status call is expected to block for at least 50 ms.
    o.statusWait = ControllerOptions::kStatusWait;
    TDMPrincipal& c = start(std::move(o));
    // A known instance and domain fix the fields that the handshake sent on csConnected will
    // carry, such as the domain in the tkpi request's Parametro1.
    c.ClientProtocol().setNomeInstancia(QStringLiteral("ZOQ_PANORA_000.000.000_0_5"));
    c.ClientProtocol().setDominio(QStringLiteral("000.000.000"));

    const struct {
        Status status;
        const char* line; // nullptr: nothing is logged
    } cases[] = {
        {Status::csReconnecting, nullptr},
        {Status::csConnected, "Connectado"},
        {Status::csConnecting, "Connectando"},
        {Status::csConnectionLost, "Queda de conexão"},
        {Status::csNotConnected, "Não connectado"},
        {Status::csConnectionRejected_InvalidProtocolVersion, "InvalidProtocolVersion"},
        {Status::csConnectionRejected_InvalidIdentifier, "csConnectionRejected_InvalidIdentifier"},
        {Status::csConnectionRejected_ServerUnavailable, "csConnectionRejected_ServerUnavailable"},
        {Status::csConnectionRejected_InvalidCredentials, "csConnectionRejected_InvalidCredentials"},
        {Status::csConnectionRejected_ClientNotAuthorized, "csConnectionRejected_ClientNotAuthorized"},
        {Status::csTlsFailed, "Erro de TLS: "}, // followed by the reason, here none
    };
    for (const auto& k : cases) {
        SCOPED_TRACE(MqttConnection::statusName(k.status).toStdString());
        // The count from before the call means only lines logged by this status change are
        // compared. csReconnecting logs nothing at all.
        const qsizetype before = logLines().size();
        QElapsedTimer elapsed;
        elapsed.start();
        c.ClientProtocolStatusChanged(k.status);
        EXPECT_GE(elapsed.elapsed(), 50);
        const QStringList lines = logLines().mid(before);
        EXPECT_EQ(lines, k.line ? QStringList{QString::fromUtf8(k.line)} : QStringList{});
    }

    // "Connected" ran the handshake: authentication first, then the indicator request.
    const auto all = sent.all();
    // Of all the statuses fed in, only csConnected sends anything, and it sends exactly two
    // messages.
    ASSERT_EQ(all.size(), 2u);
    EXPECT_EQ(all[0].Tipo + QLatin1Char('/') + all[0].Acao, u"panora/autenticacao");
    EXPECT_EQ(all[0].Parametro1, u"0.5.5.8");
    EXPECT_EQ(all[0].Parametro2 + all[0].Parametro3 + all[0].Mensagem, QString());
    EXPECT_EQ(all[1].Tipo + QLatin1Char('/') + all[1].Acao, u"indicadores/tkpi");
    EXPECT_EQ(all[1].Parametro1, u"000.000.000");
    EXPECT_EQ(all[1].IDDestino, kServer);
    // Nothing asked for a connection: none of these outcomes starts the reconnection.
    EXPECT_FALSE(c.TimerReconectar().isActive());
}

TEST_F(ControllerTest, ReconnectsAfterFailedAttemptsUntilAuthenticationIsRefused)
{
    ControllerOptions o = options();
    // A short interval makes repeated retries show up within the wait below.
    o.reconnectInterval = 30ms;
    TDMPrincipal& c = start(std::move(o));
    const auto retries = [this] { return logLines().count(QStringLiteral("Tentando reconectar")); };

    // The broker is down: one attempt after another.
    c.MensageriaConectar();
    ASSERT_TRUE(waitUntil([&] { return retries() >= 2; }, 10000)) << logLines().join('\n').toStdString();
    // Each retry logs a connecting line and gets ServerUnavailable back.
    EXPECT_GE(logLines().count(QStringLiteral("Connectando")), 2);
    EXPECT_TRUE(logLines().contains(QStringLiteral("csConnectionRejected_ServerUnavailable")));

    // A refusal stops it; outcomes seen afterwards, here a loss, schedule nothing.
    deliver(envelope(kServer, QStringLiteral("panora"), QStringLiteral("autenticacao.result"),
                     QStringLiteral("Terminal bloqueado")));
    // The refusal turns reconnection off and stops any pending timer. Its Mensagem becomes the
    // window's only message.
    EXPECT_FALSE(c.ReconnectEnabled());
    EXPECT_FALSE(c.TimerReconectar().isActive());
    c.ClientProtocolStatusChanged(Status::csConnectionLost);
    const int after = retries();
    // The wait is expected to time out: within 500 ms neither a new retry nor an armed timer
    // appears.
    EXPECT_FALSE(waitUntil([&] { return retries() > after || c.TimerReconectar().isActive(); }, 500));
    EXPECT_EQ(window.messages, QStringList{QStringLiteral("Terminal bloqueado")});
}

TEST_F(ControllerTest, LossStartsTheReconnectTimerWhoseConnectErrorIsLogged)
{
    ControllerOptions o = options();
    o.reconnectInterval = 50ms;
    // With no cloud entries and no IP, there is no connection to try.
    o.messaging.CloudEntries.clear();
    TDMPrincipal& c = start(std::move(o));
    // No entry at all: the connect fails before any attempt, so no status arrives by itself.
    c.Configuracao().Mensageria().SetIP(QString());
    EXPECT_THROW(c.MensageriaConectar(), EClientProtocolError);
    // The failed connect still leaves reconnection enabled, so the later loss can arm the timer.
    ASSERT_TRUE(c.ReconnectEnabled());

    c.ClientProtocolStatusChanged(Status::csConnectionLost);
    EXPECT_TRUE(c.TimerReconectar().isActive());
    EXPECT_TRUE(waitUntil([&] { return logLines().contains(QStringLiteral("Tentando reconectar")); }, 5000));
    // The tick's own connect error is logged, not thrown into the event loop.
    EXPECT_TRUE(logLines().contains(QStringLiteral("Tentando reconectar: Nenhuma conexão definida")))
        << logLines().join('\n').toStdString();
}

TEST_F(ControllerTest, AuthenticationAnswer)
{
    // Parametro2 is trimmed but case-sensitive, so "true" is a refusal. On refusal a non-blank
    // Mensagem is shown with its escapes decoded; on acceptance Mensagem is ignored.
    const struct {
        const char* parametro2;
        QString mensagem;
        bool accepted;
        QStringList box;
    } cases[] = {
        {" True ", QString(), true, {}},
        {"True", QStringLiteral("ignored"), true, {}},
        {"true", QStringLiteral("Terminal n\\u00e3o autorizado"), false, {QStringLiteral("Terminal não autorizado")}},
        {"False", QString(), false, {}},
        {"", QStringLiteral(" \t "), false, {}},
    };
    for (const auto& k : cases) {
        SCOPED_TRACE(k.parametro2);
        window.messages.clear();
        // A fresh controller for each case, so earlier authentication or refusals do not carry
        // over.
        controller.reset();
        TDMPrincipal& c = start();
        c.Configuracao().SetNome(QStringLiteral("Linha 3"));
        c.MensageriaConectar();
        ASSERT_TRUE(c.ReconnectEnabled());
        // Counts registrations sent so far, so only those this answer triggers are compared.
        const size_t sentBefore = sent.of(QStringLiteral("panora"), QStringLiteral("registrar")).size();

        TProtMsg m = envelope(kServer, QStringLiteral("panora"), QStringLiteral("autenticacao.result"), k.mensagem);
        m.Parametro2 = QString::fromUtf8(k.parametro2);
        deliver(m);

        EXPECT_EQ(c.EstaAutenticado(), k.accepted);
        EXPECT_EQ(c.ReconnectEnabled(), k.accepted) << "a refusal disconnects for good";
        EXPECT_EQ(window.messages, k.box);
        const auto registrar = sent.of(QStringLiteral("panora"), QStringLiteral("registrar"));
        // Acceptance sends exactly one registration: the still-unset ID "0", the terminal's name
        // and its GUID, addressed to the server.
        ASSERT_EQ(registrar.size() - sentBefore, k.accepted ? 1u : 0u);
        if (k.accepted) {
            EXPECT_EQ(registrar.back().Parametro1, u"0");
            EXPECT_EQ(registrar.back().Parametro2, u"Linha 3");
            EXPECT_EQ(registrar.back().Parametro3, c.Configuracao().GUID());
            EXPECT_EQ(registrar.back().IDDestino, kServer);
        }
    }
}

TEST_F(ControllerTest, EveryHandlerSeesEveryDecodedMessageInTableOrder)
{
    // The eight handlers in the order the dispatch table runs them.
    const QStringList order{"MensagemApontamentoMaquina", "MensagemPanora",     "MensagemFatosRelevantes",
                            "MensagemIndicadores",        "MensagemMaquinas",   "MensagemPlantaFabrica",
                            "MensagemFotoFuncionario",    "MensagemSuporte"};
    TDMPrincipal& c = start();
    QStringList called;
    std::vector<TProtMsg> seen;
    int throwAt = -1;
    c.SetDispatchObserver([&](const MessageHandler& h, const TProtMsg& m) {
        if (called.size() == throwAt)
            throw std::runtime_error("handler failed");
        called << QString::fromLatin1(h.name);
        seen.push_back(m);
    });

    const struct {
        const char* tipo;
        const char* acao;
    } messages[] = {{"panora", "registrar.result"}, {"suporte", "versao"}, {"alerta", "outra"}, {"desconhecido", ""}};
    for (const auto& k : messages) {
        SCOPED_TRACE(k.tipo);
        called.clear();
        seen.clear();
        TProtMsg m = envelope(QStringLiteral("PEER"), QString::fromUtf8(k.tipo), QString::fromUtf8(k.acao),
                              QStringLiteral("Produ\\u00e7\\u00e3o \\u00E9 \\u0026"));
        m.Parametro1 = QStringLiteral("\\u00e7");
        deliver(m);
        EXPECT_EQ(called, order);
        for (const TProtMsg& s : seen) {
            // Only Mensagem is decoded, and only lower-case escapes.
            EXPECT_EQ(s.Mensagem, QStringLiteral("Produção \\u00E9 &"));
            EXPECT_EQ(s.Parametro1, QStringLiteral("\\u00e7"));
        }
    }

    // An error ends the message's handling: later handlers are skipped and the error reaches
    // the caller (the client's receive path drops the message).
    called.clear();
    // The observer throws once three handlers are recorded, that is when the fourth,
    // MensagemIndicadores, is reached.
    throwAt = 3;
    EXPECT_THROW(c.DoOnMensageriaReceber(envelope(QStringLiteral("PEER"), QStringLiteral("x"), QString())),
                 std::runtime_error);
    EXPECT_EQ(called, order.mid(0, 3));
    EXPECT_EQ(dispatchTable().size(), 8u);
}

TEST_F(ControllerTest, OnlyTheServerRouteMarksActivity)
{
    const QDateTime t0(QDate(2024, 3, 5), QTime(10, 0, 0));
    // A fixed clock makes the inactivity minutes deterministic: 6 right after the clock moves five
    // minutes ahead, and 0 once activity is marked.
    Clock::setSource([t0] { return t0; });
    TDMPrincipal& c = start();
    const QDateTime later = t0.addSecs(5 * 60);
    Clock::setSource([later] { return later; });
    ASSERT_EQ(c.MinutosInativos(), 6);

    const struct {
        QString origin;
        bool marks;
    } senders[] = {
        {QStringLiteral("PEER"), false},
        {kServer + QStringLiteral("_2"), false},
        {QStringLiteral("000.000.000_SERVERQAV"), false},
        {kServer, true},
    };
    for (const auto& k : senders) {
        SCOPED_TRACE(k.origin.toStdString());
        deliver(envelope(k.origin, QStringLiteral("qualquer.tipo"), QStringLiteral("x")));
        EXPECT_EQ(c.MinutosInativos(), k.marks ? 0 : 6);
    }
    // The last-communication date is the moment of the marking server message, as a day count.
    EXPECT_DOUBLE_EQ(c.DataUltimaComunicacao(), toDayCount(later));
}

TEST_F(ControllerTest, RegistrationResultStoresAnIntegerId)
{
    const struct {
        const char* tipo;
        QString mensagem;
        // Only a plain integer that fits in int, under the lower-case type "panora", is stored.
        // The eleven-digit value overflows and is rejected.
        std::optional<int> id;
    } cases[] = {
        {"panora", QStringLiteral("42"), 42},
        {"panora", QStringLiteral("-3"), -3},
        {"panora", QStringLiteral("4x2"), std::nullopt},
        {"panora", QString(), std::nullopt},
        {"panora", QStringLiteral("99999999999"), std::nullopt},
        {"panora", QStringLiteral("4.0"), std::nullopt},
        {"Panora", QStringLiteral("8"), std::nullopt},
    };
    for (const auto& k : cases) {
        SCOPED_TRACE(k.tipo + (" " + k.mensagem.toStdString()));
        // Closing the ini and deleting the database makes each case start with ID 0 and nothing
        // stored.
        controller.reset();
        TZOQIni::Close();
        QFile::remove(databasePath());
        TDMPrincipal& c = start();
        c.Configuracao().SetNome(QStringLiteral("Prensa"));
        ASSERT_EQ(c.Configuracao().ID(), 0);

        deliver(envelope(kServer, QString::fromUtf8(k.tipo), QStringLiteral("registrar.result"), k.mensagem));

        EXPECT_EQ(c.Configuracao().ID(), k.id.value_or(0));
        // A stored ID also writes VERSAOINI "2.0". A rejected one writes none of these keys.
        EXPECT_EQ(storedValue(QStringLiteral("VERSAOINI")), k.id ? std::optional(QStringLiteral("2.0")) : std::nullopt);
        EXPECT_EQ(storedValue(QStringLiteral("ID_PANORA")),
                  k.id ? std::optional(QString::number(*k.id)) : std::nullopt);
        // The whole configuration is saved with it.
        EXPECT_EQ(storedValue(QStringLiteral("NOME")), k.id ? std::optional(QStringLiteral("Prensa")) : std::nullopt);
    }
}

TEST_F(ControllerTest, VersionQueryIsAnsweredAtOnceToItsSender)
{
    TDMPrincipal& c = start();
    c.ClientProtocol().setNomeInstancia(QStringLiteral("ZOQ_PANORA_000.000.000_0_9"));

    // The action must be exactly "versao": "versao.x" gets no reply at all.
    TProtMsg ignored = envelope(QStringLiteral("SUPORTE_7"), QStringLiteral("suporte"), QStringLiteral("versao.x"));
    deliver(ignored);
    EXPECT_TRUE(sent.all().empty());

    TProtMsg query = envelope(QStringLiteral("SUPORTE_7"), QStringLiteral("suporte"), QStringLiteral("versao"));
    query.Parametro1 = QStringLiteral("p1");
    query.Parametro2 = QStringLiteral("p2");
    query.Parametro3 = QStringLiteral("p3");
    deliver(query);

    const auto replies = sent.of(QStringLiteral("suporte"), QStringLiteral("versao.result"));
    ASSERT_EQ(replies.size(), 1u);
    const TProtMsg& r = replies.front();
    // The reply reuses the query's ID and goes to the sender, echoing Parametro1 to Parametro3
    // with the version as Mensagem.
    EXPECT_EQ(r.ID, query.ID);
    EXPECT_EQ(r.IDDestino, u"SUPORTE_7");
    EXPECT_EQ(r.Parametro1 + r.Parametro2 + r.Parametro3, u"p1p2p3");
    EXPECT_EQ(r.Mensagem, u"0.5.5.8");
    // Synchronous: the client holds it (waiting for the sender's route) before deliver returns.
    EXPECT_EQ(c.ClientProtocol().PendingMessageCount(), 1);
}

} // namespace
