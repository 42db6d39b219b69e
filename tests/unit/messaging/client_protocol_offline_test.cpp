// TClientProtocol without a network: packet markers, the route table and router messages,
// reassembly and its bounds, delivery, configuration errors. Payloads go straight into
// ClientePublishReceived, as the MQTT connection would hand them over.
#include "messaging/client_packets.h"
#include "messaging/client_protocol.h"
#include "messaging/clock.h"
#include "messaging/cp1252.h"
#include "messaging/messaging_settings.h"
#include "tests/support/wait.h"
#include "tests/unit/messaging/client_protocol_support.h"

#include <QRegularExpression>

#include <gtest/gtest.h>

#include <atomic>
#include <condition_variable>
#include <set>
#include <thread>

using namespace panora;
using namespace panora::test;

namespace {

// Each test starts with a client built from default options, named, grouped and attached to rec,
// which collects what the client delivers and logs. makeClient can be called again to replace the
// client with one built from other options, attaching rec to the new one. TearDown destroys the
// client before clearing the clock source.
class ClientOffline : public ::testing::Test {
protected:
    void SetUp() override { makeClient(TClientProtocolOptions::defaults()); }
    void TearDown() override
    {
        client.reset();
        Clock::setSource({});
    }
    void makeClient(const TClientProtocolOptions& options)
    {
        client = std::make_unique<TClientProtocol>(options);
        client->setNome(QStringLiteral("APP"));
        client->setNomeInstancia(QStringLiteral("ME_1"));
        client->setGrupo(QStringLiteral("g"));
        client->setSubGrupo(QStringLiteral("s"));
        rec.attach(*client);
    }
    void feed(const QByteArray& payload) { client->ClientePublishReceived(payload); }
    // A message is first turned into its payload bytes by payloadOf, so both overloads reach the
    // same entry point.
    void feed(const TProtMsg& m) { feed(payloadOf(m)); }
    // Route IDs in table order, so tests compare order as well as content.
    QStringList routeIds() const
    {
        QStringList ids;
        for (const auto& r : client->Rotas())
            ids << r.ID;
        return ids;
    }
    // Pins the clock at `base` + `seconds`.
    void setClock(const QDateTime& base, int seconds)
    {
        // Each call replaces the source, so time moves only when a test sets it again.
        const QDateTime at = base.addSecs(seconds);
        Clock::setSource([at] { return at; });
    }

    Recorder rec;
    std::unique_ptr<TClientProtocol> client;
};

// Text is cut into slices of at most 2,048,000 bytes. Every marker carries the offset of the
// slice's last byte: S<n> for slice n and SFIM for the final one. For 5,000,000 bytes the slices
// end at 2,047,999, 4,095,999 and 4,999,999, the last holding 904,000 bytes. Empty text still gets
// one SFIM:0 packet of length zero.
TEST(ClientPackets, TextPlanMarksEverySlice)
{
    struct Case {
        qsizetype bytes;
        std::vector<std::pair<QString, qsizetype>> packets; // marker, length
    };
    const std::vector<Case> cases = {
        {0, {{"SFIM:0", 0}}},
        {10, {{"SFIM:9", 10}}},
        {2'048'000, {{"SFIM:2047999", 2'048'000}}},
        {2'048'001, {{"S1:2047999", 2'048'000}, {"SFIM:2048000", 1}}},
        {5'000'000, {{"S1:2047999", 2'048'000}, {"S2:4095999", 2'048'000}, {"SFIM:4999999", 904'000}}},
    };
    for (const Case& c : cases) {
        const auto plan = planTextPackets(c.bytes);
        ASSERT_EQ(plan.size(), c.packets.size()) << c.bytes;
        qsizetype offset = 0;
        // Slices must be contiguous: each starts where the previous one ended.
        for (size_t i = 0; i < plan.size(); ++i) {
            EXPECT_EQ(plan[i].Controle, c.packets[i].first) << c.bytes;
            EXPECT_EQ(plan[i].Length, c.packets[i].second) << c.bytes;
            EXPECT_EQ(plan[i].Offset, offset) << c.bytes;
            offset += plan[i].Length;
        }
    }
    // Binary markers print their second argument unchanged rather than a last offset, with FIM in
    // place of the number on the final packet.
    EXPECT_EQ(binaryPacketMarker(1, 2'048'000, false), "B1:2048000");
    EXPECT_EQ(binaryPacketMarker(2, 2'500'000, true), "BFIM:2500000");
}

// A valid marker is an uppercase S or B, then a slice number from 1 or FIM, one colon and unsigned
// decimal digits. A sign, a missing part, a second colon, lower case or slice 0 makes it invalid.
// FIM markers report number 0.
TEST(ClientPackets, MarkerParsingIsStrict)
{
    using K = PacketMarker::Kind;
    struct Case {
        const char* text;
        bool valid;
        K kind = K::Text;
        bool last = false;
        qint64 number = 0, position = 0;
    };
    const std::vector<Case> cases = {
        {"SFIM:0", true, K::Text, true, 0, 0},
        {"S2:4095999", true, K::Text, false, 2, 4095999},
        {"B1:2048000", true, K::Binary, false, 1, 2048000},
        {"BFIM:2500000", true, K::Binary, true, 0, 2500000},
        {"", false},
        {"S", false},
        {"SFIM:", false},
        {"SFIM:-1", false},
        {"SFIM:1x", false},
        {"S0:5", false},
        {"S1:", false},
        {"S:5", false},
        {"S1:2:3", false},
        {"X1:2", false},
        {"sfim:0", false},
        {"S1:1234567890123456789", false}, // 19 digits would not fit
        {"B1:+5", false},
    };
    for (const Case& c : cases) {
        const auto m = parsePacketMarker(QString::fromLatin1(c.text));
        ASSERT_EQ(m.has_value(), c.valid) << c.text;
        if (!c.valid)
            continue;
        EXPECT_EQ(m->kind, c.kind) << c.text;
        EXPECT_EQ(m->last, c.last) << c.text;
        EXPECT_EQ(m->number, c.number) << c.text;
        EXPECT_EQ(m->position, c.position) << c.text;
    }
}

// The defaults hold three entries in each cloud list. A primary entry is host:field:field with
// 41-character fields, while an alternate entry repeats one 40-character alphanumeric field. Both
// lists name the same host at the same index.
TEST(ClientSettings, PlaceholderCloudEntriesHaveTheExpectedForm)
{
    const MessagingSettings s = MessagingSettings::defaults();
    ASSERT_EQ(s.cloudEntries.size(), 3);
    ASSERT_EQ(s.cloudEntriesAlternate.size(), 3);
    const QRegularExpression first(QStringLiteral("^[^:]+\\.invalid:[A-Za-z0-9@]{41}:[A-Za-z0-9@]{41}$"));
    const QRegularExpression second(QStringLiteral("^([^:]+\\.invalid):([A-Za-z0-9]{40}):\\2$"));
    for (int i = 0; i < 3; ++i) {
        EXPECT_TRUE(first.match(s.cloudEntries[i]).hasMatch()) << s.cloudEntries[i].toStdString();
        const auto m = second.match(s.cloudEntriesAlternate[i]);
        ASSERT_TRUE(m.hasMatch()) << s.cloudEntriesAlternate[i].toStdString();
        EXPECT_TRUE(s.cloudEntries[i].startsWith(m.captured(1) + ':')); // same hosts
    }
}

// A separately constructed client, not the fixture's, shows the values before any setter runs. It
// starts unconnected, with a SessionID of kIdLength characters, and uses the primary cloud list.
TEST_F(ClientOffline, StartsWithTheDocumentedDefaults)
{
    TClientProtocol fresh;
    EXPECT_EQ(fresh.Disponibilidade(), 50);
    EXPECT_EQ(fresh.TipoComunicacao(), TComunicationType::ctApenasPontoAPonto);
    EXPECT_FALSE(fresh.ConhecerRotaAoReceberMensagem());
    EXPECT_TRUE(fresh.AutoReconnect());
    EXPECT_TRUE(fresh.ConexaoExterna());
    EXPECT_TRUE(fresh.NomeDeInstanciaUnica());
    EXPECT_EQ(fresh.BrokerPort(), 1883);
    EXPECT_EQ(fresh.ListaConexaoExterna(), MessagingSettings::defaults().cloudEntries);
    EXPECT_EQ(fresh.SessionID().size(), kIdLength);
    EXPECT_EQ(fresh.RetornarStatus(), MqttConnection::csNotConnected);
    EXPECT_FALSE(fresh.Connected());
    EXPECT_TRUE(fresh.BrokerHostNameConnected().isEmpty());
}

// statusName is used only to label a failing case.
TEST_F(ClientOffline, StatusTexts)
{
    using S = MqttConnection;
    const std::vector<std::pair<TTMSMQTTConnectionStatus, QString>> cases = {
        {S::csNotConnected, "Não conectado."},
        {S::csConnectionRejected_InvalidProtocolVersion, "Conexão rejeitada: Versão de protocolo inválida."},
        {S::csConnectionRejected_InvalidIdentifier, "Conexão rejeitada: Identificação inválida."},
        {S::csConnectionRejected_ServerUnavailable, "Conexão rejeitada: Servidor indisponível."},
        {S::csConnectionRejected_InvalidCredentials, "Conexão rejeitada: Credenciais inválidas."},
        {S::csConnectionRejected_ClientNotAuthorized, "Conexão rejeitada: Cliente não autorizado."},
        {S::csConnectionLost, "Conexão perdida."},
        {S::csConnecting, "Conectando..."},
        {S::csReconnecting, "Reconectando..."},
        {S::csConnected, "Conectado."},
        {S::csTlsFailed, "Conexão rejeitada: Erro de TLS."},
    };
    for (const auto& [status, text] : cases)
        EXPECT_EQ(TClientProtocol::GetStatusMessage(status), text) << MqttConnection::statusName(status).toStdString();
}

// Connect checks the names first and the connection lists last, throwing EClientProtocolError at
// the first missing item. Each step fixes one item so the next check is reached. The lambda
// returns the exception text, or "no error" if nothing is thrown.
TEST_F(ClientOffline, ConnectChecksItsConfigurationInOrder)
{
    const auto message = [&]() -> std::string {
        try {
            client->Connect();
        } catch (const EClientProtocolError& e) {
            return e.what();
        }
        return "no error";
    };
    client->setListaConexao({QStringLiteral("127.0.0.1:u:p")});
    client->setNome({});
    client->setGrupo({});
    EXPECT_EQ(message(), "Nome Obrigatorio");
    client->setNome(QStringLiteral("APP"));
    EXPECT_EQ(message(), "Grupo Obrigatorio");
    client->setGrupo(QStringLiteral("g"));
    client->setNomeInstancia({});
    EXPECT_EQ(message(), "NomeInstancia Obrigatorio");
    client->setNomeInstancia(QStringLiteral("ME_1"));
    client->setSubGrupo({});
    EXPECT_EQ(message(), "SubGrupo Obrigatorio");

    // No entry anywhere: the cloud list is emptied by switching ConexaoExterna off.
    client->setSubGrupo(QStringLiteral("s"));
    // Both lists must be empty before the last error appears. Switching ConexaoExterna back on
    // refills the cloud list with the alternate entries, not the primary ones a fresh client has.
    client->setListaConexao({});
    client->setConexaoExterna(false);
    EXPECT_TRUE(client->ListaConexaoExterna().isEmpty());
    EXPECT_EQ(message(), "Nenhuma conexão definida");
    client->setConexaoExterna(true);
    EXPECT_EQ(client->ListaConexaoExterna(), MessagingSettings::defaults().cloudEntriesAlternate);
}

// The descriptor mirrors the setters, with the default availability of 50 and no router yet.
// MensagemRemoverRota builds a version 1 sys.router del envelope addressed to ROUTER, with no
// packet marker.
TEST_F(ClientOffline, OwnDescriptorAndWillEnvelope)
{
    client->setVersao(QStringLiteral("7"));
    client->setDominio(QStringLiteral("ACME"));
    client->setTipoComunicacao(TComunicationType::ctParaTodos);
    client->setNomeDeInstanciaUnica(false);
    const TProClienteDescricao d = client->GetInformacoesCliente();
    EXPECT_EQ(d.Nome, "APP");
    EXPECT_EQ(d.NomeInstancia, "ME_1");
    EXPECT_EQ(d.ID, client->SessionID());
    EXPECT_EQ(d.Versao, "7");
    EXPECT_EQ(d.Dominio, "ACME");
    EXPECT_EQ(d.Disponibilidade, 50);
    EXPECT_EQ(d.TipoComunicacao, TComunicationType::ctParaTodos);
    EXPECT_FALSE(d.NomeDeInstanciaUnica);
    EXPECT_TRUE(d.RouterID.isEmpty());
    EXPECT_EQ(d.DtUltimaMsg, 0.0); // nothing published yet

    const TProtMsg will = TClientProtocol::MensagemRemoverRota(QStringLiteral("ID1"), QStringLiteral("desc"));
    EXPECT_EQ(will.IDOrigem, "ID1");
    EXPECT_EQ(will.IDDestino, "ROUTER");
    EXPECT_EQ(will.Tipo, "sys.router");
    EXPECT_EQ(will.Acao, "del");
    EXPECT_EQ(will.Mensagem, "desc");
    EXPECT_TRUE(will.Controle.isEmpty());
    EXPECT_EQ(will.Versao, "1");
}

// Adds are keyed by the descriptor ID: a second add for ID_A keeps the first entry. An add sent by
// a route already in the table, carrying a different descriptor, is dropped. A del from an unknown
// sender changes nothing, and removing ID_A shifts ID_B to index 0.
TEST_F(ClientOffline, RouterAddAndDelMaintainTheTable)
{
    feed(routerAdd("A", "ID_A"));
    feed(routerAdd("B", "ID_B"));
    feed(routerAdd("A2", "ID_A")); // descriptor ID already present
    // Announced by a known sender, with a descriptor of someone new: ignored.
    feed(payloadOf(envelope("sys.router", "add", "ID_B", descriptor("C", "ID_C"))));
    EXPECT_EQ(routeIds(), (QStringList{"ID_A", "ID_B"}));
    EXPECT_EQ(client->Rotas()[0].NomeInstancia, "A");

    feed(payloadOf(envelope("sys.router", "del", "ID_X", descriptor("X", "ID_X")))); // unknown sender
    EXPECT_EQ(routeIds(), (QStringList{"ID_A", "ID_B"}));
    feed(payloadOf(envelope("sys.router", "del", "ID_A", descriptor("A", "ID_A"))));
    EXPECT_EQ(routeIds(), (QStringList{"ID_B"}));
    EXPECT_EQ(client->IndexOfRota("ID_B"), 0);
    EXPECT_EQ(client->IndexOfRota("ID_A"), -1);

    // Every router message reaches the owner after the client acted on it.
    EXPECT_EQ(rec.receivedCount(), 6u);

    // A credencial message from ROUTER empties the route table.
    feed(payloadOf(envelope("sys.router", "credencial", "ROUTER")));
    EXPECT_TRUE(routeIds().isEmpty());
    EXPECT_EQ(rec.receivedCount(), 6u); // "credencial" is not delivered
}

// In point-to-point mode, an instance name shared by two routes is ambiguous and throws, while
// ID_2 matches exactly one route. The other two modes accept several matches.
TEST_F(ClientOffline, ExisteRotaFollowsTheCommunicationType)
{
    feed(routerAdd("A", "ID_1"));
    feed(routerAdd("A", "ID_2"));
    EXPECT_THROW(client->ExisteRota("A"), EClientProtocolError);
    EXPECT_TRUE(client->ExisteRota("ID_2")); // one match by ID
    EXPECT_FALSE(client->ExisteRota("B"));
    client->setTipoComunicacao(TComunicationType::ctParaTodos);
    EXPECT_TRUE(client->ExisteRota("A"));
    client->setTipoComunicacao(TComunicationType::ctMaiorDisponibilidade);
    EXPECT_TRUE(client->ExisteRota("A"));
}

// The table lists three descriptors of instance A, the middle one built with 0. Point-to-point
// refuses several candidates: nothing is added and one error is logged, yet the answer is still
// delivered, as the count of 2 after the second feed shows. With ctParaTodos the other two rows
// are added.
TEST_F(ClientOffline, PesqResultAddsAvailableRowsOrRefusesSeveralInPointToPoint)
{
    const QString table = pesqResultTable({descriptor("A", "ID_1"), descriptor("A", "ID_2", 0), descriptor("A", "ID_3")});
    const TProtMsg answer = envelope("sys.router", "pesq.result", "ROUTER", table);

    feed(answer);
    EXPECT_TRUE(routeIds().isEmpty());
    EXPECT_EQ(rec.logCount(TLogType::ltError, "[TClientProtocol.ClientePublishReceived] O seu tipo de comunicação "
                                              "permite enviar mensagem apenas para um único destinatário"),
              1);

    client->setTipoComunicacao(TComunicationType::ctParaTodos);
    feed(answer);
    EXPECT_EQ(routeIds(), (QStringList{"ID_1", "ID_3"}));
    EXPECT_EQ(rec.receivedCount(), 2u);

    // Not a table: logged, table unchanged, still delivered.
    feed(envelope("sys.router", "pesq.result", "ROUTER", "not a table |||"));
    EXPECT_EQ(routeIds(), (QStringList{"ID_1", "ID_3"}));
    // Both logged errors contain this prefix, the earlier refusal and the unreadable table, hence
    // 2.
    EXPECT_EQ(rec.logCount(TLogType::ltError, "[TClientProtocol.ClientePublishReceived] "), 2);
    EXPECT_EQ(rec.receivedCount(), 3u);
}

// Each route is written as a block that opens with CRLF, followed by "Name: value" lines indented
// three spaces, each ending in CRLF. NomeInstancia is left out, and DtUltimaMsg is printed as
// dd/MM/yyyy hh:mm:ss. The next block's own opening CRLF makes the empty line between routes. An
// empty table gives an empty string.
TEST_F(ClientOffline, RetornarRotasListsEveryRoute)
{
    EXPECT_EQ(client->RetornarRotas(), QString());
    TProClienteDescricao d;
    InicializarDescricao(d);
    d.Grupo = "G";
    d.SubGrupo = "S";
    d.Nome = "N";
    d.NomeInstancia = "hidden";
    d.ID = "ID_9";
    d.Versao = "V";
    d.Descricao = "D";
    d.Propriedades = "P";
    d.Dominio = "DOM";
    d.Metodos = "M";
    d.Eventos = "E";
    d.RouterID = "R";
    d.Disponibilidade = 7;
    d.DtUltimaMsg = toDayCount(QDateTime(QDate(2024, 3, 5), QTime(14, 7, 9)));
    client->AdicionarRota(DescricaoToStr(d));
    client->AdicionarRota(descriptor("X", "ID_10"));
    const QString text = client->RetornarRotas();
    const QString first = "\r\n   Grupo: G\r\n   SubGrupo: S\r\n   Nome: N\r\n   ID: ID_9\r\n   Versao: V\r\n"
                          "   Descricao: D\r\n   Propriedades: P\r\n   Dominio: DOM\r\n   Metodos: M\r\n"
                          "   Eventos: E\r\n   RouterID: R\r\n   Disponibilidade: 7\r\n"
                          "   DtUltimaMsg: 05/03/2024 14:07:09\r\n";
    EXPECT_TRUE(text.startsWith(first)) << text.toStdString();
    EXPECT_TRUE(text.mid(first.size()).startsWith("\r\n   Grupo: g\r\n")); // an empty line between routes
    EXPECT_FALSE(text.contains("hidden"));
}

// A permanent del naming this client's instance logs the warning every time. Only when the
// descriptor ID equals this client's SessionID does it also log the error and switch AutoReconnect
// off.
TEST_F(ClientOffline, PermanentRemovalOfTheOwnRouteStopsReconnecting)
{
    const QString warning = "Você ocasionou a derrubada de uma rota com o mesmo nome instância";
    TProtMsg del = envelope("sys.router", "del", "ROUTER", descriptor("ME_1", "SOMEONE_ELSE"));
    del.Parametro1 = "permanente";
    feed(del);
    EXPECT_EQ(rec.logCount(TLogType::ltWarning, warning), 1);
    EXPECT_TRUE(client->AutoReconnect());

    del.Mensagem = descriptor("ME_1", client->SessionID());
    feed(del);
    EXPECT_EQ(rec.logCount(TLogType::ltWarning, warning), 2);
    EXPECT_EQ(rec.logCount(TLogType::ltError, "Outra aplicação se conectou com o mesmo nome instância"), 1);
    EXPECT_FALSE(client->AutoReconnect());
}

// Packets are grouped by message ID, so interleaved messages assemble independently and each is
// delivered once its SFIM packet arrives. For A, S1:2 marks "abc" ending at offset 2 and SFIM:5
// marks "déf" ending at 5. B completes first and keeps the Controle of its final packet; A stays
// partial until then.
TEST_F(ClientOffline, ReassemblesInterleavedMessagesAndDeliversOnce)
{
    auto packet = [](const QString& id, const QString& control, const QString& slice) {
        TProtMsg m = envelope("app", "big", "PEER", slice, control);
        m.ID = id;
        return m;
    };
    feed(packet("A", "S1:2", "abc"));
    feed(packet("B", "S1:1", "xy"));
    feed(packet("B", "SFIM:3", "z|"));
    EXPECT_EQ(client->PartialMessageCount(), 1);
    feed(packet("A", "SFIM:5", "déf"));
    const auto got = rec.receivedCopy();
    ASSERT_EQ(got.size(), 2u);
    EXPECT_EQ(got[0].ID, "B");
    EXPECT_EQ(got[0].Mensagem, "xyz|");
    EXPECT_EQ(got[0].Controle, "SFIM:3");
    EXPECT_EQ(got[1].ID, "A");
    EXPECT_EQ(got[1].Mensagem, "abcdéf");
    EXPECT_EQ(client->PartialMessageCount(), 0);
    EXPECT_EQ(client->PartialMessageBytes(), 0);
}

// Fields and texts arrive as the envelope rule reads the payload decoded as a whole, also with
// characters outside the code page and bytes that are not UTF-8; the packets of a longer text
// each go through the code page.
TEST_F(ClientOffline, PayloadsReadAsTheirDecodedText)
{
    // Byte sequences that are not valid UTF-8, fed raw alongside text outside the code page.
    const QByteArray notUtf8 = "a\xC3\x28" "b\xED\xA0\x80" "c\xF0\x9F";
    // A single packet yields its body decoded from UTF-8 as it stands. Across two packets, each
    // slice goes through cp1252 encoding before the joined bytes are decoded, so characters
    // outside the code page come out as the code page turns them.
    const struct {
        const char* name;
        std::vector<QByteArray> packets;
        QString expected; // the delivered Mensagem
    } cases[] = {
        {"accents and other scripts in one packet",
         {"1|Ä1|orígem|ME|SFIM:7|1|app|ação|p1é|||€|p5|Produção 中 \xF0\x9F\x98\x80"},
         QString::fromUtf8("Produção 中 \xF0\x9F\x98\x80")},
        {"bytes that are not UTF-8 in one packet", {"1|" + notUtf8 + "|O|ME|SFIM:3|0|app|x||||||" + notUtf8},
         QString::fromUtf8(notUtf8)},
        {"two packets", {"1|T2|O|ME|S1:4|0|app|x||||||Ação" + notUtf8, "1|T2|O|ME|SFIM:9|0|app|x||||||中€z"},
         cp1252::decode(cp1252::encode(QString::fromUtf8("Ação" + notUtf8)) + cp1252::encode(QString::fromUtf8("中€z")))},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const size_t before = rec.receivedCount();
        for (const QByteArray& packet : c.packets)
            feed(packet);
        const auto got = rec.receivedCopy();
        ASSERT_EQ(got.size(), before + 1);
        TProtMsg expected;
        // The expected envelope is the last packet parsed as decoded text, with only Mensagem
        // replaced, so every other field must match that packet.
        StrToProtMsg(expected, QString::fromUtf8(c.packets.back()));
        expected.Mensagem = c.expected;
        EXPECT_EQ(got.back(), expected);
    }
    EXPECT_EQ(client->PartialMessageBytes(), 0);
}

// An SFIM packet and an unmarked envelope are delivered. An unknown marker is dropped with a
// warning naming it. A payload with too few fields, or with no separator at all, is dropped as an
// invalid envelope. Neither 50 MB payload is delivered or left partial.
TEST_F(ClientOffline, OnePacketUnmarkedAndInvalidEnvelopes)
{
    feed(envelope("app", "one", "PEER", "x|y", "SFIM:2"));         // one packet
    feed(envelope("app", "unmarked", "PEER", "plain", ""));         // delivered as it is
    feed(envelope("app", "nonsense", "PEER", "data", "Q7:zz"));     // dropped
    feed(QByteArray("1|2|3|4|5"));                                  // cut short, no marker: dropped
    feed(QByteArray(50 * 1024 * 1024, 'x'));                        // 50 MB without a separator
    feed(QByteArray("1|G|P|ME|Q9|0|app|big||||||") + QByteArray(50 * 1024 * 1024, '|')); // 50 MB, bad marker
    const auto got = rec.receivedCopy();
    ASSERT_EQ(got.size(), 2u);
    EXPECT_EQ(got[0].Mensagem, "x|y");
    EXPECT_EQ(got[1].Acao, "unmarked");
    EXPECT_EQ(rec.logCount(TLogType::ltWarning, "Pacote com marcador inválido descartado: Q7:zz"), 1);
    EXPECT_EQ(rec.logCount(TLogType::ltWarning, "Pacote com marcador inválido descartado: Q9"), 1);
    EXPECT_EQ(rec.logCount(TLogType::ltWarning, "Envelope inválido descartado"), 2);
    EXPECT_EQ(client->PartialMessageCount(), 0);
}

TEST_F(ClientOffline, EnvelopesThatLeaveOffTrailingFieldsAreReadByTheEnvelopeRule)
{
    // Every field after the last separator is empty and consumes one character.
    feed(routerAdd("A", "ID_A"));
    feed(routerAdd("B", "ID_B"));
    struct Case {
        const char* name;
        QByteArray payload;
        QStringList routesAfter;
        bool delivered;
        QString acao;
    };
    // A del that ends with a separator keeps its action and removes ID_A. Cut right after del, it
    // arrives with an empty action, removes nothing and is still delivered. A truncated
    // application envelope is delivered only with a marker, and credencial still empties the
    // table.
    const Case cases[] = {
        {"router del without parameters or body", "1|X1|ID_A|ME||0|sys.router|del|", {"ID_B"}, true, "del"},
        {"router del cut inside its action", "1|X2|ID_B|ME||0|sys.router|del", {"ID_B"}, true, ""},
        {"router credencial", "1|X3|ROUTER|ME||0|sys.router|credencial|", {}, false, ""},
        {"application packet with its marker", "1|X4|PEER|ME|SFIM:0|0|app|short|", {}, true, "short"},
        {"application without a marker", "1|X5|PEER|ME||0|app|short|", {}, false, ""},
        {"three letters", "abc", {}, false, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const size_t before = rec.receivedCount();
        feed(c.payload);
        EXPECT_EQ(routeIds(), c.routesAfter);
        const auto got = rec.receivedCopy();
        ASSERT_EQ(got.size(), before + (c.delivered ? 1 : 0));
        if (c.delivered) {
            EXPECT_EQ(got.back().Acao, c.acao);
            EXPECT_TRUE(got.back().Mensagem.isEmpty());
        }
    }
    // Two of these payloads are refused as invalid envelopes.
    EXPECT_EQ(rec.logCount(TLogType::ltWarning, "Envelope inválido descartado"), 2);
}

// Each log line begins with the clock time as dd/MM/yyyy hh:mm:ss.zzz, followed by the class and
// method in brackets.
TEST_F(ClientOffline, LogLinesCarryTheLocalTime)
{
    const QDateTime at(QDate(2024, 1, 2), QTime(3, 4, 5, 67));
    Clock::setSource([at] { return at; });
    feed(QByteArray("junk"));
    // rec.logs is read directly, so its mutex is held for the checks.
    std::lock_guard lock(rec.mutex);
    ASSERT_FALSE(rec.logs.empty());
    EXPECT_TRUE(rec.logs.back().second.startsWith("02/01/2024 03:04:05.067 [TClientProtocol.ClientePublishReceived]"))
        << rec.logs.back().second.toStdString();
}

// With limits of 10 bytes and 3 messages: A and B hold 8 bytes, and C's 4 make 12, so the oldest,
// A, goes. C's second slice would bring C alone to 11 bytes, so C is dropped. D, E and F hold no
// bytes, but with B they make four messages, so B goes. At 300 s, D and E, last seen at 0 s, are
// dropped as idle, while F, seen at 299 s, stays.
TEST_F(ClientOffline, PartialMessagesAreBoundedByBytesCountAndIdleTime)
{
    TClientProtocolOptions options = TClientProtocolOptions::defaults();
    options.Limits.PartialBytes = 10;
    options.Limits.PartialMessages = 3;
    makeClient(options);
    const QDateTime base = QDateTime::currentDateTime();
    setClock(base, 0);
    auto packet = [](const QString& id, const QString& control, const QString& slice) {
        TProtMsg m = envelope("app", "big", "PEER", slice, control);
        m.ID = id;
        return m;
    };

    // Bytes: 4 + 4 fit, 4 more push out the oldest.
    feed(packet("A", "S1:3", "aaaa"));
    feed(packet("B", "S1:3", "bbbb"));
    feed(packet("C", "S1:3", "cccc"));
    EXPECT_EQ(client->PartialMessageCount(), 2);
    EXPECT_EQ(client->PartialMessageBytes(), 8);
    EXPECT_EQ(rec.logCount(TLogType::ltWarning, "Limite de 10 bytes em mensagens parciais: A descartada"), 1);

    // One message alone larger than the limit is dropped with its packet.
    feed(packet("C", "S2:10", "ccccccc"));
    EXPECT_EQ(client->PartialMessageCount(), 1);
    EXPECT_EQ(client->PartialMessageBytes(), 4);
    EXPECT_EQ(rec.logCount(TLogType::ltWarning, "Mensagem parcial C passa de 10 bytes"), 1);

    // Count: binary packets hold no bytes, yet only three partial messages are kept.
    for (const char* id : {"D", "E", "F"})
        feed(packet(id, "B1:1000", "x"));
    EXPECT_EQ(client->PartialMessageCount(), 3);
    EXPECT_EQ(rec.logCount(TLogType::ltWarning, "Limite de 3 mensagens parciais: B descartada"), 1);

    // Idle: five minutes without a packet drops them at the next packet.
    setClock(base, 299);
    feed(packet("F", "B2:2000", "x"));
    setClock(base, 300);
    // G's only packet is final, so it is delivered rather than kept, leaving F as the one partial
    // message.
    feed(packet("G", "SFIM:0", ""));
    EXPECT_EQ(client->PartialMessageCount(), 1); // F had a packet at 299 s
    EXPECT_EQ(rec.logCount(TLogType::ltWarning, "sem pacotes há 300 s descartada"), 2);
}

// SendMessage works asynchronously, hence the waits. The sweep runs when a packet arrives, so each
// clock step is followed by a route add.
TEST_F(ClientOffline, PendingMessagesExpireAtTheSweep)
{
    const QDateTime base = QDateTime::currentDateTime();
    setClock(base, 0);
    client->SendMessage("NOBODY", "app", "req", "x");
    ASSERT_TRUE(waitUntil([&] { return client->PendingMessageCount() == 1; }));

    // 30 whole seconds are not "more than 30": the entry stays through a sweep.
    setClock(base, 30);
    feed(routerAdd("OTHER", "ID_O"));
    // Waiting for the send tasks ensures the sweep has run before the count is read.
    ASSERT_TRUE(client->WaitForSendTasks(5000));
    EXPECT_EQ(client->PendingMessageCount(), 1);

    setClock(base, 31);
    feed(routerAdd("OTHER2", "ID_O2"));
    ASSERT_TRUE(waitUntil([&] { return client->PendingMessageCount() == 0; }));
}

// With room for two routes and three pending messages, R3 is refused and two of the five
// unroutable sends are dropped, each with a warning.
TEST_F(ClientOffline, PendingQueueAndRouteTableAreBounded)
{
    TClientProtocolOptions options = TClientProtocolOptions::defaults();
    options.Limits.PendingMessages = 3;
    options.Limits.Routes = 2;
    makeClient(options);
    for (const char* id : {"R1", "R2", "R3"})
        feed(routerAdd(id, id));
    EXPECT_EQ(routeIds(), (QStringList{"R1", "R2"}));
    EXPECT_EQ(rec.logCount(TLogType::ltWarning, "[AdicionarRota] Tabela de rotas cheia (2); rota R3 recusada"), 1);

    for (int i = 0; i < 5; ++i)
        client->SendMessage(QStringLiteral("NOBODY%1").arg(i), "app", "req", "x");
    ASSERT_TRUE(client->WaitForSendTasks(5000));
    EXPECT_EQ(client->PendingMessageCount(), 3);
    EXPECT_EQ(rec.logCount(TLogType::ltWarning, "Fila de mensagens sem rota cheia"), 2);
}

// With no room for queued replies, the liveness query, the router ping and the binary packet each
// lose their answer with a warning instead of queueing it, and no send task is left behind.
TEST_F(ClientOffline, AnswersAreDroppedWhileSendTasksPileUp)
{
    TClientProtocolOptions options = TClientProtocolOptions::defaults();
    options.Limits.QueuedReplies = 0; // always behind
    makeClient(options);
    feed(envelope("islive", "get"));
    feed(envelope("sys.router", "ping", "ROUTER"));
    feed(envelope("file", "put", "PEER", "x", "B1:1"));
    ASSERT_TRUE(client->WaitForSendTasks(5000));
    EXPECT_EQ(client->PendingMessageCount(), 0); // no answer went looking for a route
    EXPECT_EQ(rec.logCount(TLogType::ltWarning, "resposta descartada"), 3);
    EXPECT_EQ(client->QueuedTaskCount(), 0);
}

// Without OnReciveMsg the client does nothing with a payload: the route add is not applied, the
// liveness handler is not asked and even junk logs nothing.
TEST_F(ClientOffline, WithoutOnReciveMsgEverythingIsIgnored)
{
    std::atomic<int> asked{0};
    client->OnReciveMsg = nullptr;
    client->OnIsLiveRequest = [&](QString&, bool&) { ++asked; };
    feed(routerAdd("A", "ID_A"));
    feed(envelope("islive", "get"));
    feed(QByteArray("junk"));
    EXPECT_TRUE(routeIds().isEmpty());
    EXPECT_EQ(asked, 0);
    EXPECT_EQ(rec.logs.size(), 0u);
}

// Tipo and Acao match here in upper and mixed case; the request goes to OnIsLiveRequest instead of
// the owner.
TEST_F(ClientOffline, LivenessQueryIsAnsweredNotDelivered)
{
    std::atomic<int> asked{0};
    client->OnIsLiveRequest = [&](QString&, bool&) { ++asked; };
    feed(envelope("ISLIVE", "Get"));
    EXPECT_EQ(asked, 1);
    EXPECT_EQ(rec.receivedCount(), 0u);
    // Not connected, the answer waits for the asker's route like any message.
    EXPECT_TRUE(waitUntil([&] { return client->PendingMessageCount() == 1; }));
}

// Counts its calls and then throws, so tests can check that a failing listener does not stop later
// deliveries.
struct CountingListener : IZOQMensageriaListenerNewMsg {
    std::atomic<int> calls{0};
    void NewMsg(const TProtMsg&) override
    {
        ++calls;
        throw std::runtime_error("listener errors stay with the listener");
    }
};

// Registering the same listener twice still gives one call per message, and a listener removed
// before any message never hears one. Calls happen off the feeding thread, hence waitUntil. The
// listener's exceptions do not stop the second message.
TEST_F(ClientOffline, ListenersAreCalledOncePerMessage)
{
    auto twice = std::make_shared<CountingListener>();
    auto removed = std::make_shared<CountingListener>();
    client->UnregisterListener(removed); // nothing registered yet: no effect
    client->RegisterListener(twice);
    client->RegisterListener(twice);
    client->RegisterListener(removed);
    client->UnregisterListener(removed);
    feed(envelope("app", "one", "PEER", "x", "SFIM:0"));
    feed(envelope("app", "two", "PEER", "y", "SFIM:0"));
    EXPECT_TRUE(waitUntil([&] { return twice->calls == 2; }));
    EXPECT_EQ(removed->calls, 0);
    EXPECT_EQ(rec.receivedCount(), 2u);
}

// Records the messages it gets and the threads they come on; blocks while its gate is closed.
struct GatedListener : IZOQMensageriaListenerNewMsg {
    std::mutex mutex;
    std::condition_variable changed;
    bool open = true;
    int entered = 0;
    int left = 0;
    QStringList acoes;
    std::set<std::thread::id> threads;

    // entered and the action are recorded before the call blocks on the gate, and left after the
    // gate opens, so entered minus left is the number of calls under way.
    void NewMsg(const TProtMsg& m) override
    {
        std::unique_lock lock(mutex);
        ++entered;
        acoes << m.Acao;
        threads.insert(std::this_thread::get_id());
        changed.notify_all();
        changed.wait(lock, [this] { return open; });
        ++left;
    }
    void setOpen(bool value)
    {
        std::lock_guard lock(mutex);
        open = value;
        changed.notify_all();
    }
    // Both waits give up after five seconds and return whether the count was reached.
    bool waitEntered(int n)
    {
        std::unique_lock lock(mutex);
        return changed.wait_for(lock, std::chrono::seconds(5), [&] { return entered >= n; });
    }
    bool waitLeft(int n)
    {
        std::unique_lock lock(mutex);
        return changed.wait_for(lock, std::chrono::seconds(5), [&] { return left >= n; });
    }
};

// With a backlog of two: m1 blocks in the listener, m2 and m3 wait, and m4 finds the queue full.
// The listener misses m4 while the owner still receives all four. Every call runs on one thread,
// which is not the test thread.
TEST_F(ClientOffline, ListenersGetMessagesInOrderFromOneBoundedQueueThatEndsWithTheClient)
{
    TClientProtocolOptions options = TClientProtocolOptions::defaults();
    options.Limits.ListenerBacklog = 2;
    makeClient(options);
    auto listener = std::make_shared<GatedListener>();
    client->RegisterListener(listener);
    const auto message = [](const char* acao) { return envelope("app", acao, "PEER", "x", "SFIM:0"); };

    listener->setOpen(false);
    feed(message("m1"));
    ASSERT_TRUE(listener->waitEntered(1)); // m1 is being delivered; two more may wait
    for (const char* acao : {"m2", "m3", "m4"})
        feed(message(acao));
    EXPECT_EQ(rec.logCount(TLogType::ltWarning, "esperam os ouvintes"), 1) << "m4 finds the queue full";
    listener->setOpen(true);
    ASSERT_TRUE(listener->waitLeft(3));
    {
        std::lock_guard lock(listener->mutex);
        EXPECT_EQ(listener->acoes, (QStringList{"m1", "m2", "m3"}));
        EXPECT_EQ(listener->threads.size(), 1u);
        EXPECT_EQ(listener->threads.count(std::this_thread::get_id()), 0u);
    }
    EXPECT_EQ(rec.receivedCount(), 4u) << "the owner gets every message";

    // Destruction waits for the call under way: none is left running once the client is gone.
    listener->setOpen(false);
    feed(message("m5"));
    feed(message("m6"));
    ASSERT_TRUE(listener->waitEntered(4));
    // The gate is opened from another thread while reset waits for the call in progress.
    // Afterwards left equals entered, whether or not m6 was delivered before destruction.
    std::thread opener([&] { listener->setOpen(true); });
    client.reset();
    {
        std::lock_guard lock(listener->mutex);
        EXPECT_EQ(listener->left, listener->entered);
    }
    opener.join();
}

// An exception from OnReciveMsg is logged with its trace number and keeps that message from
// OnReciveMsg2 and the listeners. The next message, with a handler that returns normally, reaches
// both.
TEST_F(ClientOffline, OwnerErrorStopsTheDeliveryOfThatMessage)
{
    auto listener = std::make_shared<CountingListener>();
    client->RegisterListener(listener);
    std::atomic<int> second{0};
    client->OnReciveMsg = [](const TProtMsg&) { throw std::runtime_error("handler failed"); };
    client->OnReciveMsg2 = [&](TClientProtocol*, const TProtMsg&) { ++second; };
    feed(envelope("app", "one", "PEER", "x", "SFIM:0"));
    EXPECT_EQ(second, 0);
    EXPECT_EQ(rec.logCount(TLogType::ltError, "[TClientProtocol.ExternarMensagem] [trace: 1] handler failed"), 1);
    client->OnReciveMsg = [](const TProtMsg&) {};
    feed(envelope("app", "two", "PEER", "x", "SFIM:0"));
    EXPECT_EQ(second, 1);
    EXPECT_TRUE(waitUntil([&] { return listener->calls == 1; }));
}

} // namespace
