// panora-msg run as a process: JSON forms, round trips and bad input.
#include "tests/support/broker_fixture.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>

#include <gtest/gtest.h>

namespace {

// An exit code of -1 marks a run that did not end normally.
struct ToolRun {
    int exitCode = -1;
    QByteArray out;
    QByteArray err;
};

// The input is written before stdin is closed. Empty input means the tool reads end of file at
// once.
ToolRun panoraMsg(const QStringList& args, const QByteArray& input = {})
{
    QProcess p;
    p.start(QStringLiteral(PANORA_MSG_PATH), args);
    EXPECT_TRUE(p.waitForStarted(10000));
    p.write(input);
    p.closeWriteChannel();
    EXPECT_TRUE(p.waitForFinished(30000));
    return {p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1, p.readAllStandardOutput(),
            p.readAllStandardError()};
}

// Invalid JSON yields an empty object, so the comparisons still run and fail.
QJsonObject json(const QByteArray& bytes)
{
    return QJsonDocument::fromJson(bytes).object();
}

TEST(PanoraMsg, EnvelopeJsonAndBack)
{
    // A '|' inside Mensagem stays in Mensagem; only "1" is a true confirmation flag.
    const QByteArray text = "1|ID0123456789ABC|orig|dest||1|panora|versao|p1|p2|p3|p4|p5|a|b|ç";
    const ToolRun parsed = panoraMsg({"envelope", "parse"}, text + "\n");
    ASSERT_EQ(parsed.exitCode, 0) << parsed.err.toStdString();
    const QJsonObject o = json(parsed.out);
    EXPECT_EQ(o.size(), 14);
    EXPECT_EQ(o["Mensagem"].toString(), QStringLiteral("a|b|ç"));
    EXPECT_EQ(o["ConfirmacaoEntrega"], QJsonValue(true));
    EXPECT_EQ(o["Parametro5"].toString(), "p5");

    // Formatting the parsed JSON must reproduce the original bytes exactly, plus a newline.
    const ToolRun formatted = panoraMsg({"envelope", "format"}, parsed.out);
    ASSERT_EQ(formatted.exitCode, 0) << formatted.err.toStdString();
    EXPECT_EQ(formatted.out, text + "\n");

    // Absent keys format as empty fields and an absent confirmation as 0 in sixth place. Tipo
    // lands seventh and Mensagem fourteenth: 14 fields, 13 separators.
    const ToolRun partial = panoraMsg({"envelope", "format"}, R"({"Tipo":"t","Mensagem":"m"})");
    EXPECT_EQ(partial.out, "|||||0|t|||||||m\n");
}

TEST(PanoraMsg, DescriptorJsonAndBack)
{
    // 17 fields, with availability 50 as a number and the two flags as True and False.
    const QByteArray text =
        "grp|sub|ZOQ_PANORA|inst|ID1|1|desc|props|000.000.000|m|e|LOCAL|50|12/12/2026 15:30:07|ctParaTodos|True|False";
    const ToolRun parsed = panoraMsg({"descriptor", "parse"}, text);
    ASSERT_EQ(parsed.exitCode, 0) << parsed.err.toStdString();
    const QJsonObject o = json(parsed.out);
    EXPECT_EQ(o["Disponibilidade"], QJsonValue(50));
    EXPECT_EQ(o["DtUltimaMsg"].toString(), "12/12/2026 15:30:07");
    EXPECT_EQ(o["TipoComunicacao"].toString(), "ctParaTodos");
    EXPECT_EQ(o["ConhecerRotaAoReceberMensagem"], QJsonValue(true));
    EXPECT_EQ(o["NomeDeInstanciaUnica"], QJsonValue(false));
    EXPECT_EQ(panoraMsg({"descriptor", "format"}, parsed.out).out, text + "\n");

    // An unknown communication type is carried as its out-of-range number.
    const ToolRun unknown = panoraMsg({"descriptor", "parse"}, "||||||||||||0||ctNinguem|x|y");
    ASSERT_EQ(unknown.exitCode, 0);
    const QJsonObject u = json(unknown.out);
    EXPECT_TRUE(u["TipoComunicacao"].isDouble());
    EXPECT_EQ(panoraMsg({"descriptor", "parse"}, panoraMsg({"descriptor", "format"}, unknown.out).out).out,
              unknown.out);
}

TEST(PanoraMsg, TableEncodeDecodeRoundTrip)
{
    // One field of each type, then a row of nulls. 9007199254740993 is 2^53 + 1, which a double
    // cannot hold.
    const QByteArray table =
        R"({"fields":[{"name":"A","type":"boolean"},{"name":"B","type":"int32"},{"name":"C","type":"int64"},)"
        R"({"name":"D","type":"double"},{"name":"E","type":"datetime"},{"name":"F","type":"string"},)"
        R"({"name":"G","type":"blob"}],"name":"MAQ","rows":[[true,-7,9007199254740993,2.5,45000.75,"Produção","AAEC/w=="],)"
        R"([null,null,null,null,null,null,null]]})";
    const ToolRun encoded = panoraMsg({"table", "encode"}, table);
    ASSERT_EQ(encoded.exitCode, 0) << encoded.err.toStdString();
    // Long encodings must be broken with CRLF. Only output of at most 77 bytes may be a single
    // line.
    EXPECT_TRUE(encoded.out.contains("\r\n") || encoded.out.size() <= 77);
    const ToolRun decoded = panoraMsg({"table", "decode"}, encoded.out);
    ASSERT_EQ(decoded.exitCode, 0) << decoded.err.toStdString();
    // Compared as JSON objects, so key order and spacing do not matter. Qt JSON numbers are
    // doubles, which is why the exact digits are checked on the raw bytes.
    EXPECT_EQ(json(decoded.out), json(table));
    EXPECT_TRUE(decoded.out.contains("9007199254740993")); // 64-bit integers survive exactly
}

TEST(PanoraMsg, UnescapeAndIds)
{
    EXPECT_EQ(panoraMsg({"unescape"}, R"(Produ\u00e7\u00e3o \u00E7)").out, R"(Produção \u00E7)");

    // 200 IDs, one per line, each 15 bytes, in strictly increasing byte order.
    const ToolRun ids = panoraMsg({"id", "200"});
    ASSERT_EQ(ids.exitCode, 0);
    const QList<QByteArray> lines = ids.out.trimmed().split('\n');
    ASSERT_EQ(lines.size(), 200);
    for (qsizetype i = 0; i < lines.size(); ++i) {
        EXPECT_EQ(lines[i].size(), 15);
        if (i > 0) {
            EXPECT_LT(lines[i - 1], lines[i]);
        }
    }
}

TEST(PanoraMsg, BadInputExitsTwoWithOneLine)
{
    const struct {
        QStringList args;
        QByteArray input;
    } cases[] = {
        {{"envelope", "format"}, "not json"},
        {{"envelope", "format"}, R"({"Tipo": 5})"},
        {{"envelope", "format"}, R"({"Unknown": "x"})"},
        {{"descriptor", "format"}, R"({"Disponibilidade": 1.5})"},
        {{"descriptor", "format"}, R"({"DtUltimaMsg": "yesterday"})"},
        {{"descriptor", "format"}, R"({"TipoComunicacao": "ctNinguem"})"},
        {{"table", "decode"}, "!!!"},
        {{"table", "decode"}, ""},
        {{"table", "decode"}, "eyJhIjogMX0="}, // {"a": 1}: no table in it
        {{"table", "encode"}, R"({"name":"T","fields":[]})"},
        {{"table", "encode"}, R"({"fields":[{"name":"A","type":"int32"}],"rows":[["x"]]})"},
        {{"table", "encode"}, R"({"fields":[{"name":"A","type":"int32"}],"rows":[[4294967296]]})"},
        {{"table", "encode"}, R"({"fields":[{"name":"A","type":"blob"}],"rows":[["@@"]]})"},
        {{"table", "encode"}, R"({"fields":[{"name":"A","type":"varchar"}]})"},
        {{"id", "many"}, {}},
        {{"envelope", "parse", "extra"}, {}},
        {{"nonsense"}, {}},
    };
    // Every bad input must exit with 2, print nothing on stdout, and put its error on stderr after
    // the tool's prefix.
    for (const auto& c : cases) {
        const ToolRun r = panoraMsg(c.args, c.input);
        const QString label = c.args.join(' ') + " <- " + QString::fromUtf8(c.input);
        EXPECT_EQ(r.exitCode, 2) << label.toStdString();
        EXPECT_TRUE(r.out.isEmpty()) << label.toStdString();
        EXPECT_TRUE(r.err.startsWith("panora-msg: ")) << label.toStdString() << r.err.toStdString();
    }
}

TEST(PanoraMsg, SendRefusesTheSeparatorOutsideTheBody)
{
    // Checked before anything connects (nothing listens on the port).
    const QString port = QString::number(panora::test::freeLoopbackPort());
    // The base already carries values for --to, --tipo and --acao, which are replaced. The other
    // options are appended. The body "body|ok" is allowed.
    const QStringList base{"send", "--port", port, "--to", "X", "--tipo", "t", "--acao", "a", "--message", "body|ok"};
    for (const char* option : {"--to", "--tipo", "--acao", "--p1", "--p2", "--p3", "--p4", "--p5", "--instance",
                               "--domain"}) {
        QStringList args = base;
        const qsizetype at = args.indexOf(option);
        if (at >= 0)
            args[at + 1] = "x|y";
        else
            args << option << "x|y";
        const ToolRun r = panoraMsg(args);
        EXPECT_EQ(r.exitCode, 2) << option;
        // The message names the option that held the '|'.
        EXPECT_EQ(r.err, QByteArray("panora-msg: ") + option + " cannot contain '|': only the message body may hold it\n");
    }
}

TEST(PanoraMsg, FleetRefusesBadArgumentsWithItsUsage)
{
    // Checked before anything connects (nothing listens on the port).
    const QString port = QString::number(panora::test::freeLoopbackPort());
    const struct {
        QStringList args;
        const char* error;
    } cases[] = {
        {{"--timeout", "0"}, "--timeout must be a whole number of seconds from 1 to 3600"},
        {{"--timeout", "soon"}, "--timeout must be a whole number of seconds from 1 to 3600"},
        {{"--timeout"}, "missing value for --timeout"},
        {{"--timeout", "2", "--timeout", "3"}, "option given twice: --timeout"},
        {{"--colour", "red"}, "unknown option --colour"},
        {{"terminals"}, "unexpected argument: terminals"},
        {{"--domain", "a|b"}, "--domain cannot contain '|'"},
        {{"--user", "a:b"}, "--host, --user and --password cannot contain ':'"},
    };
    for (const auto& c : cases) {
        // Each error line is followed by the fleet usage text on stderr.
        const ToolRun r = panoraMsg(QStringList{"fleet", "--port", port} + c.args);
        SCOPED_TRACE(c.args.join(' ').toStdString());
        EXPECT_EQ(r.exitCode, 2);
        EXPECT_TRUE(r.out.isEmpty());
        EXPECT_TRUE(r.err.startsWith(QByteArray("panora-msg: ") + c.error)) << r.err.toStdString();
        EXPECT_TRUE(r.err.contains("\nusage: panora-msg fleet ")) << r.err.toStdString();
    }
}

} // namespace
