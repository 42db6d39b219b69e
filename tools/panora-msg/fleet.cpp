// panora-msg fleet: asks every terminal of a domain for its health ("suporte" / "saude") and prints
// one line per terminal, as an aligned table or as JSON lines.
#include "tools/panora-msg/json_forms.h"
#include "tools/panora-msg/live.h"

#include "messaging/health_report.h"
#include "messaging/transport.h"
#include "messaging/wire.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QJsonDocument>
#include <QJsonObject>

#include <algorithm>
#include <cstdio>
#include <map>
#include <optional>
#include <tuple>

namespace panora::cli {
namespace {

// The same number of seconds bounds the route request, the live client and the wait for health
// answers.
constexpr int kDefaultTimeoutSeconds = 5;
// Printed after every input error, below the message.
constexpr char kUsage[] =
    "usage: panora-msg fleet [--domain KEY] [--timeout S] [--json]\n"
    "                        [--host H] [--port P] [--user U] [--password W] [--instance NAME]\n";
// Exit code when the list was made but a terminal did not answer, or answered something else.
constexpr int kSomeSilent = 3;

// Options read by parseOptions. Anything that is not fleet's own option is collected in connection
// for withLiveClient.
struct FleetOptions {
    int timeoutSeconds = kDefaultTimeoutSeconds;
    bool json = false;
    QStringList connection; // handed on to the live commands' connection options
};

// --json may repeat, but --timeout may appear only once. Any other argument starting with "--" is
// passed on together with the argument after it, which is taken as its value without checking it.
// A bare positional argument is refused.
FleetOptions parseOptions(const QStringList& args)
{
    FleetOptions options;
    bool timeoutSeen = false;
    for (qsizetype i = 0; i < args.size(); ++i) {
        const QString& a = args[i];
        if (a == u"--json") {
            options.json = true;
        } else if (a == u"--timeout") {
            if (timeoutSeen)
                throw InputError("option given twice: --timeout");
            if (i + 1 >= args.size())
                throw InputError("missing value for --timeout");
            bool ok = false;
            // toInt rejects text such as "10s" or "1.5", which then fails the range check message
            // through ok.
            options.timeoutSeconds = args[++i].toInt(&ok);
            if (!ok || options.timeoutSeconds < 1 || options.timeoutSeconds > 3600)
                throw InputError("--timeout must be a whole number of seconds from 1 to 3600");
            timeoutSeen = true;
        } else if (a.startsWith(QLatin1String("--"))) {
            options.connection << a;
            if (i + 1 < args.size())
                options.connection << args[++i];
        } else {
            throw InputError(("unexpected argument: " + a).toStdString());
        }
    }
    return options;
}

// One terminal's route and what came back from it.
struct Terminal {
    // The route is the terminal's entry from the domain's route list. queryId is the ID of the
    // query sent to it, and answers are matched by that ID.
    TProClienteDescricao route;
    QString queryId;
    std::optional<HealthReport> report;
    QString error; // an answer that is not a health report
    // A terminal counts as answered once either a report or a decoding error is set. The receive
    // handler then ignores any later reply for it.
    bool answered() const { return report || !error.isEmpty(); }
    // The state is "ok" when a report decoded, "invalid" when a reply came but did not decode, and
    // "silent" when nothing arrived before the deadline.
    QString state() const
    {
        if (report)
            return QStringLiteral("ok");
        return error.isEmpty() ? QStringLiteral("silent") : QStringLiteral("invalid");
    }
};

// "42s", "12m05s", "3h04m", "2d05h".
QString duration(qint64 s)
{
    // Each form keeps two units, the second zero-padded. 725 s is 12m05s, 11040 s is 3h04m, and
    // 190800 s is 2d05h. Seconds are dropped from hours onward, and minutes from days onward.
    if (s < 60)
        return QStringLiteral("%1s").arg(s);
    if (s < 3600)
        return QStringLiteral("%1m%2s").arg(s / 60).arg(s % 60, 2, 10, QLatin1Char('0'));
    if (s < 86400)
        return QStringLiteral("%1h%2m").arg(s / 3600).arg(s % 3600 / 60, 2, 10, QLatin1Char('0'));
    return QStringLiteral("%1d%2h").arg(s / 86400).arg(s % 86400 / 3600, 2, 10, QLatin1Char('0'));
}

// The data kinds, in the column order used by both the table and the JSON output.
constexpr DataKind kKinds[] = {DataKind::Machines, DataKind::Statuses, DataKind::Indicators,
                               DataKind::FloorPlan, DataKind::Facts};

// A row without a report has only four cells: instance, ID, state and the error cut to 60
// characters, or "-". printTable copes with rows of unequal length.
QStringList tableRow(const Terminal& t)
{
    QStringList row{t.route.NomeInstancia, t.route.ID, t.state()};
    if (!t.report) {
        row << (t.error.isEmpty() ? QStringLiteral("-") : t.error.left(60));
        return row;
    }
    const HealthReport& r = *t.report;
    // Memory is shown in whole MiB: 157286400 bytes / 2^20 gives 150MiB. An age missing from the
    // report shows as "never".
    row << r.version << duration(r.uptimeSeconds)
        << (r.connectionUptimeSeconds ? duration(*r.connectionUptimeSeconds) : QStringLiteral("-"))
        << QString::number(r.reconnects) << r.screen << r.rotation
        << (r.residentBytes ? QStringLiteral("%1MiB").arg(double(*r.residentBytes) / (1 << 20), 0, 'f', 0)
                            : QStringLiteral("-"));
    for (const DataKind kind : kKinds)
        row << (r.dataAge(kind) ? duration(*r.dataAge(kind)) : QStringLiteral("never"));
    return row;
}

// The first row is the header, whose data-kind columns come from dataKindName in kKinds order.
// Each column is as wide as its longest cell plus two spaces. The last cell of a row is not
// padded, so lines carry no trailing blanks.
void printTable(const std::vector<Terminal>& terminals)
{
    std::vector<QStringList> rows{{QStringLiteral("INSTANCE"), QStringLiteral("CLIENT_ID"),
                                   QStringLiteral("STATE"), QStringLiteral("VERSION"),
                                   QStringLiteral("UPTIME"), QStringLiteral("CONNECTED"),
                                   QStringLiteral("RECONNECTS"), QStringLiteral("SCREEN"),
                                   QStringLiteral("ROTATION"), QStringLiteral("MEMORY")}};
    for (const DataKind kind : kKinds)
        rows.front() << dataKindName(kind).toUpper();
    for (const Terminal& t : terminals)
        rows.push_back(tableRow(t));

    std::vector<qsizetype> widths;
    for (const QStringList& row : rows)
        for (qsizetype i = 0; i < row.size(); ++i) {
            if (std::size_t(i) >= widths.size())
                widths.push_back(0);
            widths[std::size_t(i)] = std::max(widths[std::size_t(i)], row[i].size());
        }
    for (const QStringList& row : rows) {
        QString line;
        for (qsizetype i = 0; i < row.size(); ++i)
            line += i + 1 < row.size() ? row[i].leftJustified(widths[std::size_t(i)] + 2) : row[i];
        std::fputs(qUtf8Printable(line + QLatin1Char('\n')), stdout);
    }
}

// An absent value becomes JSON null. A present one is stored as a double, as JSON numbers are.
QJsonValue optionalJson(const std::optional<qint64>& v)
{
    return v ? QJsonValue(double(*v)) : QJsonValue(QJsonValue::Null);
}

// Writes one compact JSON object per terminal, one per line. "error" appears only for invalid
// answers, and the report members only when a report decoded, with each data age keyed by its
// lower-cased field name.
void printJson(const std::vector<Terminal>& terminals)
{
    for (const Terminal& t : terminals) {
        QJsonObject o{{"instance", t.route.NomeInstancia}, {"client_id", t.route.ID}, {"state", t.state()}};
        if (!t.error.isEmpty())
            o.insert("error", t.error);
        if (const std::optional<HealthReport>& r = t.report) {
            o.insert("version", r->version);
            o.insert("uptime_s", double(r->uptimeSeconds));
            o.insert("connection_uptime_s", optionalJson(r->connectionUptimeSeconds));
            o.insert("reconnects", r->reconnects);
            o.insert("screen", r->screen);
            o.insert("rotation", r->rotation);
            o.insert("resident_bytes", optionalJson(r->residentBytes));
            for (const DataKind kind : kKinds)
                o.insert(dataAgeField(kind).toLower(), optionalJson(r->dataAge(kind)));
        }
        std::fputs((QJsonDocument(o).toJson(QJsonDocument::Compact) + '\n').constData(), stdout);
    }
}

// Any std::exception from parsing the dataset or reading the report becomes the error text, with
// its whitespace collapsed. An exception with empty text leaves error empty, so the terminal still
// counts as silent.
std::optional<HealthReport> decodeReport(const QString& text, QString& error)
{
    try {
        Dataset table;
        TZOQFDTransport::ConvertFromString(table, text);
        return readHealthReport(table);
    } catch (const std::exception& e) {
        error = QString::fromUtf8(e.what()).simplified();
        return std::nullopt;
    }
}

// Lists the routes, keeps the terminals, sends each one health query, waits for all of them or the
// deadline, then prints the results and returns the exit code.
int fleet(const QStringList& args)
{
    const FleetOptions options = parseOptions(args);
    const int timeoutMs = options.timeoutSeconds * 1000;
    return withLiveClient(options.connection, [&](TClientProtocol& client) {
        std::vector<Terminal> terminals;
        for (const TProClienteDescricao& route : requestRoutes(client, timeoutMs))
            if (route.Nome == wire::kTerminalName)
                terminals.push_back({route, {}, std::nullopt, {}});
        // Sorting by instance then ID keeps the output order stable from run to run.
        std::sort(terminals.begin(), terminals.end(), [](const Terminal& a, const Terminal& b) {
            return std::tie(a.route.NomeInstancia, a.route.ID) < std::tie(b.route.NomeInstancia, b.route.ID);
        });
        // With no terminal, the JSON form prints nothing, the table form prints not even a header,
        // and the exit code is 0 because all_of over an empty list is true.
        if (terminals.empty())
            std::fprintf(stderr, "panora-msg: no terminal in domain %s\n", qUtf8Printable(client.Dominio()));

        // Pointers into terminals stay valid because the vector is neither resized nor re-sorted
        // after this point.
        std::map<QString, Terminal*> byQuery;
        const QString answerAction = QString(wire::kActionHealth) + wire::kResultSuffix;
        // Only support messages whose action is the health action plus the result suffix are
        // considered. A reply is matched through its ID, which must be the query's ID.
        client.OnReciveMsg = [&byQuery, &answerAction](const TProtMsg& m) {
            if (m.Tipo != wire::kTypeSupport || m.Acao != answerAction)
                return;
            const auto it = byQuery.find(m.ID);
            if (it == byQuery.end() || it->second->answered())
                return;
            Terminal& t = *it->second;
            t.report = decodeReport(m.Mensagem, t.error);
        };
        for (Terminal& t : terminals) {
            TProtMsg query;
            InicializarProtMsg(query);
            query.IDOrigem = client.SessionID();
            query.IDDestino = t.route.ID;
            query.Tipo = wire::kTypeSupport;
            query.Acao = wire::kActionHealth;
            query.Parametro5 = client.Dominio(); // a terminal answers its own domain only
            // The ID is read back after InicializarProtMsg, and the map entry is made before
            // SendMessage, so the handler can match a reply as soon as it is processed.
            t.queryId = query.ID;
            byQuery[query.ID] = &t;
            client.SendMessage(query);
        }

        const auto allAnswered = [&terminals] {
            return std::all_of(terminals.begin(), terminals.end(),
                               [](const Terminal& t) { return t.answered(); });
        };
        // This deadline starts after the queries are sent, so the answers get a full timeout of
        // their own. Events are processed in slices of up to 20 ms.
        QDeadlineTimer deadline(timeoutMs);
        while (!allAnswered() && !deadline.hasExpired())
            QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 20);
        // The handler captures byQuery and answerAction, which end with this lambda, so it is
        // detached before they go.
        client.OnReciveMsg = nullptr;

        if (options.json)
            printJson(terminals);
        else if (!terminals.empty())
            printTable(terminals);
        std::fflush(stdout);
        // Exit 0 only if every terminal returned a report that decoded, and kSomeSilent otherwise.
        const bool allOk = std::all_of(terminals.begin(), terminals.end(),
                                       [](const Terminal& t) { return t.report.has_value(); });
        return allOk ? 0 : kSomeSilent;
    }, timeoutMs);
}

} // namespace

// Input errors print the message and the usage and exit with 2. Any other exception leaves this
// function unhandled.
int runFleet(const QStringList& args)
{
    try {
        return fleet(args);
    } catch (const InputError& e) {
        std::fprintf(stderr, "panora-msg: %s\n%s", qUtf8Printable(QString::fromUtf8(e.what()).simplified()),
                     kUsage);
        return 2;
    }
}

} // namespace panora::cli
