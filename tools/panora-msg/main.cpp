// panora-msg: inspect, encode and decode the messages of the Panora messaging network.
// Reads standard input, writes standard output; exit 0 on success, 2 on bad input or arguments.
#include "tools/panora-msg/json_forms.h"
#include "tools/panora-msg/live.h"

#include "messaging/prot_msg.h"
#include "messaging/transport.h"

#include <QCoreApplication>
#include <QFile>
#include <QJsonDocument>

#include <cstdio>
#include <functional>
#include <map>

using namespace panora;
using panora::cli::InputError;

namespace {

// Reads until end of input, so this blocks until standard input is closed.
QByteArray readStandardInput()
{
    QFile in;
    if (!in.open(stdin, QIODevice::ReadOnly))
        throw InputError("cannot read standard input");
    return in.readAll();
}

// A single trailing line break (as echo and the format commands add) is not part of the text.
QString inputLine()
{
    // Only one line break is removed: "a\n\n" becomes "a\n", and "a\r\n" becomes "a".
    QByteArray bytes = readStandardInput();
    if (bytes.endsWith("\r\n"))
        bytes.chop(2);
    else if (bytes.endsWith('\n'))
        bytes.chop(1);
    return QString::fromUtf8(bytes);
}

void write(const QByteArray& bytes)
{
    // Nothing is flushed here; standard output is flushed when main returns normally.
    std::fwrite(bytes.constData(), 1, static_cast<size_t>(bytes.size()), stdout);
}

void writeLine(const QString& text)
{
    // The added line break is removed again by inputLine, so format output can be fed back to
    // parse.
    write(text.toUtf8() + '\n');
}

void writeJson(const QJsonObject& object)
{
    write(QJsonDocument(object).toJson(QJsonDocument::Compact) + '\n');
}

using Command = std::function<int(const QStringList& args)>;

void requireNoArgs(const QStringList& args)
{
    if (!args.isEmpty())
        throw InputError(("unexpected argument: " + args.first()).toStdString());
}

// Keys are one or two words as main matches them. The table is built once, on the first call.
const std::map<QString, Command>& commands()
{
    static const std::map<QString, Command> table{
        {"envelope parse",
         [](const QStringList& args) {
             requireNoArgs(args);
             TProtMsg msg;
             // Parse commands read one line through inputLine, while format commands read the raw
             // input as a JSON object.
             StrToProtMsg(msg, inputLine());
             writeJson(cli::envelopeToJson(msg));
             return 0;
         }},
        {"envelope format",
         [](const QStringList& args) {
             requireNoArgs(args);
             writeLine(ProtMsgToStr(cli::envelopeFromJson(cli::parseObject(readStandardInput()))));
             return 0;
         }},
        {"descriptor parse",
         [](const QStringList& args) {
             requireNoArgs(args);
             TProClienteDescricao d;
             StrToDescricao(d, inputLine());
             writeJson(cli::descriptorToJson(d));
             return 0;
         }},
        {"descriptor format",
         [](const QStringList& args) {
             requireNoArgs(args);
             writeLine(DescricaoToStr(cli::descriptorFromJson(cli::parseObject(readStandardInput()))));
             return 0;
         }},
        {"table decode",
         [](const QStringList& args) {
             requireNoArgs(args);
             Dataset dataset;
             try {
                 // A malformed transport text is the user's input here, so its runtime_error
                 // becomes an InputError.
                 TZOQFDTransport::ConvertFromString(dataset, QString::fromUtf8(readStandardInput()));
             } catch (const std::runtime_error& e) {
                 throw InputError(e.what());
             }
             writeJson(cli::tableToJson(dataset));
             return 0;
         }},
        {"table encode",
         [](const QStringList& args) {
             requireNoArgs(args);
             Dataset dataset = cli::tableFromJson(cli::parseObject(readStandardInput()));
             writeLine(TZOQFDTransport::ConvertToString(dataset));
             return 0;
         }},
        {"unescape",
         [](const QStringList& args) {
             requireNoArgs(args);
             // No line break is added, so the input's own trailing newline passes through
             // unchanged.
             write(ConverterEscapesUnicode(QString::fromUtf8(readStandardInput())).toUtf8());
             return 0;
         }},
        {"send", cli::runSend},
        {"listen", cli::runListen},
        {"routes", cli::runRoutes},
        {"fleet", cli::runFleet},
        {"id",
         [](const QStringList& args) {
             // Zero or one argument; the count may be 0 to 10000000.
             if (args.size() > 1)
                 throw InputError("usage: panora-msg id [N]");
             qint64 count = 1;
             if (!args.isEmpty()) {
                 bool ok = false;
                 count = args.first().toLongLong(&ok);
                 if (!ok || count < 0 || count > 10'000'000)
                     throw InputError("N must be a whole number from 0 to 10000000");
             }
             QString last;
             for (qint64 i = 0; i < count; ++i) {
                 // Each identifier is computed from the previous one, so the output comes in
                 // increasing order. A count of 0 prints nothing.
                 last = nextIdAfter(last);
                 writeLine(last);
             }
             return 0;
         }},
    };
    return table;
}

// Printed to standard error with exit 2 when no command is given, and to standard output with exit
// 0 for --help or -h.
const char* const usage =
    "usage: panora-msg <command>\n"
    "  envelope parse | envelope format      envelope text <-> JSON\n"
    "  descriptor parse | descriptor format  route descriptor text <-> JSON\n"
    "  table decode | table encode           transport text <-> table JSON\n"
    "  unescape                              decode the escapes of accented characters\n"
    "  id [N]                                N fresh identifiers in increasing order\n"
    "  send --to NAME --tipo T --acao A [--p1..--p5 V] [--message TEXT | --message-file F]\n"
    "       [--route-timeout S] [--send-timeout S] [--wait-reply S]  send one envelope through the router\n"
    "  listen [--count N] [--seconds S] [--with-router]  print delivered envelopes as JSON lines\n"
    "  routes [--timeout S]                  print every route of the domain as JSON lines\n"
    "  fleet [--timeout S] [--json]          health of every terminal of the domain, one line each\n"
    "                                        (exit 3 when a terminal is silent)\n"
    "  live commands also take --host H --port P --user U --password W --instance NAME --domain KEY\n"
    "  and, for TLS to the broker, --cafile CA.pem [--cert CLIENT.pem --key CLIENT.key]\n";

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    QStringList args = app.arguments().mid(1);
    if (args.isEmpty() || args.first() == "--help" || args.first() == "-h") {
        std::fputs(usage, args.isEmpty() ? stderr : stdout);
        return args.isEmpty() ? 2 : 0;
    }
    // Commands are one or two words long; the longest match wins.
    auto it = commands().end();
    qsizetype words = 0;
    // The two-word form is tried first. "envelope parse" matches it, while "send --to x" misses it
    // and falls back to "send" with the remaining arguments.
    if (args.size() >= 2)
        it = commands().find(args[0] + ' ' + args[1]), words = 2;
    if (it == commands().end())
        it = commands().find(args[0]), words = 1;
    if (it == commands().end()) {
        std::fprintf(stderr, "panora-msg: unknown command \"%s\"\n%s", qPrintable(args.join(' ')), usage);
        return 2;
    }
    try {
        return it->second(args.mid(words));
    } catch (const std::exception& e) {
        // simplified() collapses line breaks and runs of spaces, so every error fits on one line.
        QString message = QString::fromUtf8(e.what()).simplified();
        std::fprintf(stderr, "panora-msg: %s\n", message.toUtf8().constData());
        return 2;
    }
}
