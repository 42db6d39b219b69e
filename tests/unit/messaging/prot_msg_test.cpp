/*
 * Tests the text forms of the protocol envelope TProtMsg, the id generator GerarID and the client
 * descriptor TProClienteDescricao. The envelope is fourteen '|'-separated fields written without
 * escaping, and the last field takes the rest of the text. StrToProtMsg and StrToDescricao are run
 * through helpers that first fill the target with stale values, so any field a parser fails to
 * reset shows in the comparison. GerarID reads the time through Clock, which the GerarIDTest
 * fixture fixes per case and restores in TearDown. The descriptor tests cover its seventeen
 * fields, the date held as a day count, enumerator names and the True/False booleans.
 */
#include "messaging/clock.h"
#include "messaging/prot_msg.h"

#include <QSet>
#include <gtest/gtest.h>
#include <limits>

using namespace panora;

namespace {

// Flattens the fourteen fields in wire order, with the flag as "1" or "0". One EXPECT_EQ then
// compares a whole envelope, and a failure prints every field.
QStringList fieldsOf(const TProtMsg& m)
{
    return {m.Versao,     m.ID,         m.IDOrigem,   m.IDDestino,
            m.Controle,   m.ConfirmacaoEntrega ? "1" : "0",
            m.Tipo,       m.Acao,       m.Parametro1, m.Parametro2,
            m.Parametro3, m.Parametro4, m.Parametro5, m.Mensagem};
}

// Parses into an envelope full of stale values, so a missing reset shows.
TProtMsg parse(const QString& text)
{
    TProtMsg m;
    // Six text fields and the flag start non-empty, so the expected empty results prove
    // StrToProtMsg clears them.
    m.Versao = m.ID = m.IDOrigem = m.Tipo = m.Parametro5 = m.Mensagem = "stale";
    m.ConfirmacaoEntrega = true;
    StrToProtMsg(m, text);
    return m;
}

TProClienteDescricao parseDescricao(const QString& text)
{
    TProClienteDescricao d;
    // Strings, integer, date, type and both booleans all start away from their defaults, for the
    // same reason.
    d.Grupo = d.RouterID = "stale";
    d.Disponibilidade = 9;
    d.DtUltimaMsg = 9;
    d.TipoComunicacao = TComunicationType::ctParaTodos;
    d.ConhecerRotaAoReceberMensagem = d.NomeDeInstanciaUnica = true;
    StrToDescricao(d, text);
    return d;
}

// The result of parsing into a cleared envelope: thirteen empty strings, and "0" at index 5 for
// the ConfirmacaoEntrega flag.
const QStringList kEmpty = {"", "", "", "", "", "0", "", "", "", "", "", "", "", ""};

// Builds expected day counts from a local date and time with the same toDayCount the code under
// test uses.
double dayCount(int y, int mo, int d, int h = 0, int mi = 0, int s = 0, int ms = 0)
{
    return toDayCount(QDateTime(QDate(y, mo, d), QTime(h, mi, s, ms)));
}

} // namespace

TEST(StrToProtMsg, SplitsByTheConsumingRule)
{
    struct Case {
        const char* name;
        QString text;
        QStringList expected;
    };
    // Each field takes the text up to the next '|'; when none is left, the field is empty and
    // drops one character. In "0|1|2|3|4|1|6|7|8|9|ABCDEFG", fields 10 to 12 drop 'A', 'B' and
    // 'C', and Mensagem keeps "DEFG". "1|ID|o|o|d||0|t|a||||||m" splits into fifteen pieces, so
    // from IDDestino on every field takes the piece meant for the field before it, and Mensagem
    // keeps "|m".
    const Case cases[] = {
        {"empty text", "", kEmpty},
        {"three letters, no separator", "abc", kEmpty},
        {"all fields", "1|ID|orig|dest|ctl|1|tipo|acao|p1|p2|p3|p4|p5|body",
         {"1", "ID", "orig", "dest", "ctl", "1", "tipo", "acao", "p1", "p2", "p3", "p4", "p5", "body"}},
        {"separators in Mensagem arrive whole", "1|ID|o|d||0|t|a||||||x|y||z",
         {"1", "ID", "o", "d", "", "0", "t", "a", "", "", "", "", "", "x|y||z"}},
        {"separator in IDOrigem shifts every later field", "1|ID|o|o|d||0|t|a||||||m",
         {"1", "ID", "o", "o", "d", "0", "0", "t", "a", "", "", "", "", "|m"}},
        {"a field without separator is lost", "1|ID|orig",
         {"1", "ID", "", "", "", "0", "", "", "", "", "", "", "", ""}},
        {"each missing separator consumes one character", "0|1|2|3|4|1|6|7|8|9|ABCDEFG",
         {"0", "1", "2", "3", "4", "1", "6", "7", "8", "9", "", "", "", "DEFG"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(fieldsOf(parse(c.text)), c.expected);
    }
}

TEST(StrToProtMsg, OnlyTheTextOneIsTrue)
{
    // Only the exact text "1" sets the flag: there is no trimming, no case folding and no other
    // spelling of true. The format places the flag at index 5, after an empty IDOrigem, IDDestino
    // and Controle.
    const std::pair<const char*, bool> cases[] = {
        {"1", true}, {"True", false}, {"01", false}, {"0", false}, {"", false}, {" 1", false}, {"1 ", false}};
    for (const auto& [flag, expected] : cases) {
        SCOPED_TRACE(flag);
        EXPECT_EQ(parse(QString("1|ID||||%1|t|a||||||m").arg(flag)).ConfirmacaoEntrega, expected);
    }
}

TEST(ProtMsgToStr, WritesFourteenFieldsUnescaped)
{
    TProtMsg m;
    m.Versao = "1";
    m.ID = "0123456789ABCDE";
    m.IDDestino = "ROUTER";
    m.Tipo = "sys.router";
    m.Acao = "pesq";
    m.Mensagem = "abc";
    // Fields are joined with '|' and nothing is escaped. Empty fields still get their separator,
    // so thirteen separators always come before Mensagem.
    EXPECT_EQ(ProtMsgToStr(m), "1|0123456789ABCDE||ROUTER||0|sys.router|pesq||||||abc");
    m.ConfirmacaoEntrega = true;
    m.Mensagem = "a|b";
    // A '|' inside Mensagem is written as it is; reading recovers it because the last field takes
    // the rest of the text.
    EXPECT_EQ(ProtMsgToStr(m), "1|0123456789ABCDE||ROUTER||1|sys.router|pesq||||||a|b");
}

TEST(ProtMsgToStr, RoundTripKeepsEveryField)
{
    auto full = [] {
        TProtMsg m;
        InicializarProtMsg(m);
        m.IDOrigem = QStringLiteral("Produção ✓ \U0001F600");
        m.IDDestino = "ROUTER";
        m.Controle = "#1/3";
        m.ConfirmacaoEntrega = true;
        m.Tipo = "t";
        m.Acao = "a.result";
        m.Parametro1 = "p1";
        m.Parametro3 = " spaced ";
        m.Parametro5 = "p5";
        m.Mensagem = "line1\nline2\r\n|||";
        return m;
    };
    // A default envelope whose whole body is one separator.
    TProtMsg onlyBody;
    onlyBody.Mensagem = "|";
    TProtMsg bigBody = full();
    // A 2 MiB body with a '|' every 4099 characters tests the rest-of-text rule on a large
    // Mensagem.
    bigBody.Mensagem = QString(2 * 1024 * 1024, u'x');
    for (qsizetype i = 0; i < bigBody.Mensagem.size(); i += 4099)
        bigBody.Mensagem[i] = u'|';

    // Lone surrogates at the ends of fields, which the UTF-8 forms replace like toUtf8().
    TProtMsg lone = full();
    lone.IDOrigem = QString(QChar(0xD83D));
    lone.Tipo = QString(QChar(0xDE00)) + u'x';
    lone.Mensagem = QString(QChar(0xDC00)) + u'y' + QChar(0xD800);

    for (const TProtMsg& m : {full(), TProtMsg{}, onlyBody, bigBody, lone}) {
        SCOPED_TRACE(ProtMsgToStr(m).left(80).toStdString());
        EXPECT_EQ(parse(ProtMsgToStr(m)), m);
        // The UTF-8 forms the sender writes.
        const QByteArray utf8 = ProtMsgToStr(m).toUtf8();
        EXPECT_EQ(ProtMsgToUtf8(m), utf8);
        // The head is the UTF-8 text without the body's UTF-8 bytes, i.e. every field and
        // separator before Mensagem. For onlyBody the body is one byte, so the head is the text
        // minus its last byte.
        EXPECT_EQ(ProtMsgHeadToUtf8(m), utf8.left(utf8.size() - m.Mensagem.toUtf8().size()));
    }
}

TEST(InicializarProtMsg, ResetsToVersionOneAndAFreshId)
{
    // Starts from a fully set envelope, so the reset has to clear every field.
    TProtMsg m = parse("9|old|o|d|c|1|t|a|1|2|3|4|5|m");
    InicializarProtMsg(m);
    QStringList expected = kEmpty;
    // Only Versao "1" and the new ID remain. The ID is taken from m itself because its value is
    // random.
    expected[0] = "1";
    expected[1] = m.ID;
    EXPECT_EQ(fieldsOf(m), expected);
    EXPECT_EQ(m.ID.size(), kIdLength);
    TProtMsg other;
    InicializarProtMsg(other);
    EXPECT_NE(other.ID, m.ID);
}

class GerarIDTest : public ::testing::Test {
protected:
    // An empty source returns Clock to its default, so a fixed time never carries over into later
    // tests.
    void TearDown() override { Clock::setSource({}); }
    void setNow(const QDateTime& t)
    {
        // Copies t into the lambda, so every GerarID call in the case sees the same instant.
        Clock::setSource([t] { return t; });
    }
    static void expectAlphabet(const QString& id)
    {
        EXPECT_EQ(id.size(), kIdLength) << id.toStdString();
        for (QChar c : id)
            EXPECT_NE(std::strchr(kIdAlphabet, c.toLatin1()), nullptr) << id.toStdString();
        // No ID may contain W or Y.
        EXPECT_FALSE(id.contains('W') || id.contains('Y'));
    }
};

TEST_F(GerarIDTest, TimeDigitsAreBase34OfTicksSince2012)
{
    struct Case {
        QDateTime now;
        QString timeDigits;
    };
    const Case cases[] = {
        // One day after 2012-04-01: 10^9 ticks.
        {QDateTime(QDate(2012, 4, 2), QTime(0, 0)), "M0ANUO"},
        // Before 2012-04-01 the time part is zero.
        {QDateTime(QDate(2000, 1, 1), QTime(12, 0)), "0"},
        {QDateTime(QDate(2012, 4, 1), QTime(0, 0)), "0"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.now.toString().toStdString());
        setNow(c.now);
        const QString id = GerarID();
        expectAlphabet(id);
        // Only the prefix is checked, since the rest of the ID is random.
        EXPECT_TRUE(id.startsWith(c.timeDigits)) << id.toStdString();
    }
}

TEST_F(GerarIDTest, LaterSecondSortsAfter)
{
    // Times from 2017 to 2100, one with half a second; each is compared with the ID made one
    // second later.
    for (const QDateTime& t : {QDateTime(QDate(2017, 2, 21), QTime(0, 0, 0)),
                               QDateTime(QDate(2025, 6, 30), QTime(23, 59, 59, 500)),
                               QDateTime(QDate(2100, 1, 1), QTime(8, 30, 0))}) {
        SCOPED_TRACE(t.toString().toStdString());
        setNow(t);
        const QString first = GerarID();
        setNow(t.addSecs(1));
        const QString second = GerarID();
        expectAlphabet(first);
        expectAlphabet(second);
        // QString compares UTF-16 code units, so this requires a later time to give a greater
        // string, not just a different one.
        EXPECT_LT(first, second);
    }
}

TEST_F(GerarIDTest, SameTickDiffersOnlyInTheRandomTail)
{
    setNow(QDateTime(QDate(2024, 3, 5), QTime(14, 7, 9, 400)));
    const QString first = GerarID();
    QSet<QString> ids;
    for (int i = 0; i < 200; ++i) {
        const QString id = GerarID();
        // The first nine characters come from the fixed time and must repeat across calls.
        EXPECT_EQ(id.left(9), first.left(9));
        ids.insert(id);
    }
    EXPECT_EQ(ids.size(), 200); // 34^6 tails: a repeat here means a broken random source
    // The tail uses the whole alphabet, not a fixed subset.
    QSet<QChar> tailChars;
    for (const QString& id : ids)
        for (QChar c : id.mid(9))
            tailChars.insert(c);
    EXPECT_EQ(tailChars.size(), kIdBase);
}

TEST(DescricaoToStr, WritesTheSeventeenFields)
{
    TProClienteDescricao d;
    d.Grupo = "grupo";
    d.SubGrupo = "sub";
    d.Nome = "ZOQ_PANORA";
    d.NomeInstancia = "TERM01";
    d.ID = "2EX59GAR5ABCDEF";
    d.Versao = "0.5";
    d.Descricao = "desc";
    d.Propriedades = "k=v";
    d.Dominio = "CONF";
    d.Metodos = "m1,m2";
    d.Eventos = "e1";
    d.RouterID = "LOCAL";
    d.Disponibilidade = 50;
    // Given with milliseconds, to show they are dropped when written.
    d.DtUltimaMsg = dayCount(2024, 3, 5, 14, 7, 9, 400);
    d.TipoComunicacao = TComunicationType::ctParaTodos;
    d.ConhecerRotaAoReceberMensagem = true;
    // The date is written day first, the type by enumerator name, and the booleans as True and
    // False, with NomeDeInstanciaUnica at its default False.
    EXPECT_EQ(DescricaoToStr(d), "grupo|sub|ZOQ_PANORA|TERM01|2EX59GAR5ABCDEF|0.5|desc|k=v|CONF|m1,m2|e1|LOCAL|50|"
                                 "05/03/2024 14:07:09|ctParaTodos|True|False");

    // Read back: all kept, the time to the second.
    TProClienteDescricao expected = d;
    // Expected without the 400 ms, which the text does not carry.
    expected.DtUltimaMsg = dayCount(2024, 3, 5, 14, 7, 9);
    EXPECT_EQ(parseDescricao(DescricaoToStr(d)), expected);

    // Midnight is written as the date alone.
    d.DtUltimaMsg = dayCount(2024, 3, 5);
    EXPECT_TRUE(DescricaoToStr(d).contains("|05/03/2024|ctParaTodos|"));
    TProClienteDescricao reset;
    InicializarDescricao(reset);
    // A reset descriptor writes Disponibilidade 0, the date 30/12/1899, ctApenasPontoAPonto and
    // two False.
    EXPECT_EQ(DescricaoToStr(reset), "||||||||||||0|30/12/1899|ctApenasPontoAPonto|False|False");
}

TEST(DescricaoToStr, RoundTripKeepsValues)
{
    struct Case {
        qint32 disponibilidade;
        double dt;
        TComunicationType tipo;
        bool conhecer, unica;
    };
    // The qint32 extremes, a negative day count, a leap day, the year 9999,
    // kUnknownComunicationType and a value cast from 7 must all survive writing and reading.
    const Case cases[] = {
        {0, 0.0, TComunicationType::ctApenasPontoAPonto, false, false},
        {-5, dayCount(2023, 12, 31, 23, 59, 59), TComunicationType::ctParaTodos, true, false},
        {std::numeric_limits<qint32>::max(), dayCount(2024, 2, 29, 0, 0, 1), TComunicationType::ctMaiorDisponibilidade,
         false, true},
        {std::numeric_limits<qint32>::min(), -1.25, kUnknownComunicationType, true, true}, // 29/12/1899 06:00
        {1, dayCount(9999, 12, 31, 12), static_cast<TComunicationType>(7), false, false},
    };
    for (const Case& c : cases) {
        TProClienteDescricao d;
        d.NomeInstancia = QStringLiteral("Máquina ç");
        d.RouterID = "R1";
        d.Disponibilidade = c.disponibilidade;
        d.DtUltimaMsg = c.dt;
        d.TipoComunicacao = c.tipo;
        d.ConhecerRotaAoReceberMensagem = c.conhecer;
        d.NomeDeInstanciaUnica = c.unica;
        SCOPED_TRACE(DescricaoToStr(d).toStdString());
        EXPECT_EQ(parseDescricao(DescricaoToStr(d)), d);
    }
}

TEST(StrToDescricao, ReadsEachTypedFieldOrFallsBack)
{
    struct Case {
        int index;
        const char* text;
        std::function<bool(const TProClienteDescricao&)> holds;
    };
    using D = const TProClienteDescricao&;
    // Indexes 12 to 16 are Disponibilidade, DtUltimaMsg, TipoComunicacao and the two booleans.
    // Text that does not read fully falls back to 0, 0.0, an unknown type or false. "99999999999"
    // exceeds qint32 and reads as 0, and a misspelt name, a bare number or an empty field gives an
    // unknown type.
    const Case cases[] = {
        {12, "abc", [](D d) { return d.Disponibilidade == 0; }},
        {12, "12x", [](D d) { return d.Disponibilidade == 0; }},
        {12, "99999999999", [](D d) { return d.Disponibilidade == 0; }},
        {12, "-7", [](D d) { return d.Disponibilidade == -7; }},
        {13, "31/02/2024 10:00:00", [](D d) { return d.DtUltimaMsg == 0.0; }},
        {13, "05/03/2024 25:00:00", [](D d) { return d.DtUltimaMsg == 0.0; }},
        {13, "ontem", [](D d) { return d.DtUltimaMsg == 0.0; }},
        {13, "26/12/-2026 10:00:0", [](D d) { return d.DtUltimaMsg == 0.0; }}, // not writable back
        {13, "05/03/2024", [](D d) { return d.DtUltimaMsg == dayCount(2024, 3, 5); }},
        {13, "5/3/2024 9:05", [](D d) { return d.DtUltimaMsg == dayCount(2024, 3, 5, 9, 5); }},
        {14, "ctParaTodos", [](D d) { return d.TipoComunicacao == TComunicationType::ctParaTodos; }},
        {14, "ctMaiorDisponibilidade",
         [](D d) { return d.TipoComunicacao == TComunicationType::ctMaiorDisponibilidade; }},
        {14, "ctNenhum", [](D d) { return !isKnownCommunicationType(d.TipoComunicacao); }},
        {14, "1", [](D d) { return !isKnownCommunicationType(d.TipoComunicacao); }},
        {14, "", [](D d) { return !isKnownCommunicationType(d.TipoComunicacao); }},
        {15, "True", [](D d) { return d.ConhecerRotaAoReceberMensagem; }},
        {15, "False", [](D d) { return !d.ConhecerRotaAoReceberMensagem; }},
        {15, "yes", [](D d) { return !d.ConhecerRotaAoReceberMensagem; }},
        {16, "True", [](D d) { return d.NomeDeInstanciaUnica; }},
        {16, "True|x", [](D d) { return !d.NomeDeInstanciaUnica; }}, // the last field takes the rest
    };
    // A valid seventeen-field text; each case replaces one field.
    const QStringList base = {"g", "s", "n", "i", "id", "v", "d", "p", "dom", "m", "e", "r",
                              "50", "01/01/2020 10:00:00", "ctApenasPontoAPonto", "False", "False"};
    for (const Case& c : cases) {
        QStringList fields = base;
        fields[c.index] = c.text;
        const QString text = fields.join('|');
        SCOPED_TRACE(text.toStdString());
        const TProClienteDescricao d = parseDescricao(text);
        EXPECT_TRUE(c.holds(d));
        // Grupo and RouterID must read as given, so a bad typed field does not shift the fields
        // around it.
        EXPECT_EQ(d.Grupo, "g");
        EXPECT_EQ(d.RouterID, "r");
    }
}

TEST(StrToDescricao, ShortTextsGiveEmptyFields)
{
    TProClienteDescricao reset;
    InicializarDescricao(reset);
    // An empty type field is no enumerator name either.
    reset.TipoComunicacao = kUnknownComunicationType;
    // An empty text and "abc" both leave every field reset.
    EXPECT_EQ(parseDescricao(""), reset);
    EXPECT_EQ(parseDescricao("abc"), reset);
    TProClienteDescricao twoFields = reset;
    twoFields.Grupo = "g";
    twoFields.SubGrupo = "s";
    // "g|s|" fills the first two fields, and the rest stay reset.
    EXPECT_EQ(parseDescricao("g|s|"), twoFields);
}

// The date field is written and read without Qt's date formats; both agree with them, also at the
// edges of the calendar and for values that are not dates.
TEST(DescricaoToStr, DateFieldAgreesWithQtFormats)
{
    // Qt's reading of the field, as the descriptor rule states it.
    const auto qtReading = [](const QString& field) {
        // Surrounding spaces are trimmed. The field is either a date alone or a date, a space and
        // h:m:s or h:m, each read with Qt's formats; anything unreadable gives 0.0.
        const QString text = field.trimmed();
        const qsizetype space = text.indexOf(u' ');
        const QDate date = QDate::fromString(space < 0 ? text : text.left(space), QStringLiteral("d/M/yyyy"));
        if (!date.isValid())
            return 0.0;
        if (space < 0)
            return dayCount(date.year(), date.month(), date.day());
        // "h:m" is tried only when "h:m:s" fails, so "9:05" reads as 09:05:00.
        QTime time = QTime::fromString(text.mid(space + 1).trimmed(), QStringLiteral("h:m:s"));
        if (!time.isValid())
            time = QTime::fromString(text.mid(space + 1).trimmed(), QStringLiteral("h:m"));
        if (!time.isValid())
            return 0.0;
        return dayCount(date.year(), date.month(), date.day(), time.hour(), time.minute(), time.second());
    };
    // Calendar edges, an invalid day, month, hour, minute or second, a stray letter, a missing
    // space, dashes, a leading space and unpadded forms. For each, the parser must give exactly
    // Qt's reading.
    const char* const fields[] = {"30/12/1899", "01/01/0001", "31/12/9999 23:59:59", "29/02/2024 12:00:01",
                                  "29/02/2023", "00/01/2024", "05/13/2024", "05/03/2024 24:00:00",
                                  "05/03/2024 10:60:00", "05/03/2024 10:00:60", "0a/03/2024", "05/03/2024x10:00:00",
                                  "05-03-2024", " 05/03/2024", "05/03/2024 9:05", "5/3/2024 09:05:07"};
    for (const char* field : fields) {
        SCOPED_TRACE(field);
        // Seventeen empty fields with only the date set.
        QStringList text(17, QString());
        text[13] = QString::fromLatin1(field);
        EXPECT_EQ(parseDescricao(text.join(u'|')).DtUltimaMsg, qtReading(QString::fromLatin1(field)));
    }
    for (const QDateTime& t : {QDateTime(QDate(1, 1, 1), QTime(0, 0)), QDateTime(QDate(1899, 12, 30), QTime(0, 0, 1)),
                               QDateTime(QDate(2024, 3, 5), QTime(14, 7, 9, 999)), QDateTime(QDate(9999, 12, 31), QTime(23, 59, 59))}) {
        TProClienteDescricao d;
        d.DtUltimaMsg = toDayCount(t);
        // Midnight is written as the date alone, and other times to the second. 14:07:09.999 must
        // come out as 14:07:09, so milliseconds are dropped, not rounded.
        const QString format = t.time().second() == 0 && t.time().minute() == 0 && t.time().hour() == 0
                                   ? QStringLiteral("dd/MM/yyyy")
                                   : QStringLiteral("dd/MM/yyyy hh:mm:ss");
        EXPECT_EQ(DescricaoToStr(d).split(u'|')[13], t.toString(format));
    }
}
