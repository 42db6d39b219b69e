/*
 * Implements the sub-commands that join the messaging network. Each one reads its "--name value"
 * options through Options and builds a Connection from the shared broker options. Any bad argument
 * throws InputError before the network is touched. Inside guarded, it then connects a
 * TClientProtocol, waits until the router lists the client's own session as a route, and does its
 * work by turning the Qt event loop through spinUntil until a condition holds or a deadline
 * passes. Send, listen and routes replace the client's OnReciveMsg to collect what they wait for.
 * Network failures throw TimeoutError, which guarded reports on standard error with exit code 1.
 */
#include "tools/panora-msg/live.h"

#include "tools/panora-msg/json_forms.h"

#include "messaging/client_protocol.h"
#include "messaging/transport.h"
#include "messaging/wire.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QFile>
#include <QJsonDocument>
#include <QRandomGenerator>

#include <csignal>
#include <cstdio>
#include <map>
#include <memory>
#include <optional>
#include <utility>

namespace panora::cli {
namespace {


// The envelope and the route descriptor have no escape for their separator: only the body of an
// envelope may hold one.
void refuseSeparator(const char* option, const QString& value)
{
    // Only the presence of the character is checked, so an empty value passes.
    if (value.contains(QLatin1Char('|')))
        throw InputError(std::string(option) + " cannot contain '|': only the message body may hold it");
}

// "--name value" options; every option given must be taken by the command.
class Options {
public:
    // Every argument must start with "--" and have at least one character after it. A name listed
    // in flags takes no value and may repeat without error. Any other option takes the next
    // argument as its value even when it starts with "--", so "--to --tipo" sets --to to "--tipo".
    // Giving a valued option twice is refused.
    Options(const QStringList& args, const QStringList& flags = {})
    {
        for (qsizetype i = 0; i < args.size(); ++i) {
            const QString& a = args[i];
            if (!a.startsWith(QLatin1String("--")) || a.size() < 3)
                throw InputError(("unexpected argument: " + a).toStdString());
            if (flags.contains(a)) {
                m_values[a] = QString();
                continue;
            }
            if (i + 1 >= args.size())
                throw InputError(("missing value for " + a).toStdString());
            if (m_values.count(a))
                throw InputError(("option given twice: " + a).toStdString());
            m_values[a] = args[++i];
        }
    }

    // Removing the entry is what lets requireAllTaken report the options no one consumed; a second
    // take of the same name returns nullopt.
    std::optional<QString> take(const QString& name)
    {
        auto it = m_values.find(name);
        if (it == m_values.end())
            return std::nullopt;
        QString v = it->second;
        m_values.erase(it);
        return v;
    }
    QString take(const QString& name, const QString& fallback) { return take(name).value_or(fallback); }
    // Flags are stored with an empty value, so only their presence counts.
    bool flag(const QString& name) { return take(name).has_value(); }

    // A whole number of at least min; the fallback when absent.
    int number(const QString& name, int fallback, int min)
    {
        const auto text = take(name);
        if (!text)
            return fallback;
        bool ok = false;
        // toInt fails on non-digits and on values outside int, so "--port 70000" passes here and
        // is refused by Connection::from, while "--port 0" fails the minimum of 1.
        const int n = text->toInt(&ok);
        if (!ok || n < min)
            throw InputError(QStringLiteral("%1 must be a whole number of at least %2").arg(name).arg(min).toStdString());
        return n;
    }

    // Only the first leftover is named, in the map's sorted order.
    void requireAllTaken() const
    {
        if (!m_values.empty())
            throw InputError(("unknown option " + m_values.begin()->first).toStdString());
    }

private:
    std::map<QString, QString> m_values;
};

// The broker options shared by every live command.
struct Connection {
    QString host, user, password, instance, domain;
    int port = 1883;
    MqttConnection::TlsSettings tls;

    // Takes only the connection options and leaves the command's own options in o. The caller must
    // therefore call requireAllTaken after taking its own options.
    static Connection from(Options& o)
    {
        Connection c;
        c.host = o.take("--host", "localhost");
        c.port = o.number("--port", 1883, 1);
        if (c.port > 65535)
            throw InputError("--port must be at most 65535");
        c.user = o.take("--user", {});
        c.password = o.take("--password", {});
        // bounded(100000) gives 0 to 99999, so concurrent runs without --instance get names such
        // as panora-msg_4217 that usually differ.
        c.instance = o.take("--instance", QStringLiteral("panora-msg_%1").arg(QRandomGenerator::global()->bounded(100000)));
        c.domain = o.take("--domain", "000.000.000");
        const auto cert = o.take("--cert");
        const auto key = o.take("--key");
        c.tls = {o.take("--cafile", {}), cert.value_or(QString()), key.value_or(QString())};
        if (cert.has_value() != key.has_value())
            throw InputError("--cert and --key go together");
        // Enabled TLS settings without a CA file are refused even when --cert and --key are given.
        if (c.tls.enabled() && c.tls.caFile.isEmpty())
            throw InputError("TLS needs --cafile");
        if (const QString problem = MqttConnection::checkTls(c.tls); !problem.isEmpty())
            throw InputError(problem.toStdString());
        if (c.host.contains(':') || c.user.contains(':') || c.password.contains(':'))
            throw InputError("--host, --user and --password cannot contain ':'");
        if (c.instance.trimmed().isEmpty())
            throw InputError("--instance cannot be empty");
        refuseSeparator("--instance", c.instance);
        refuseSeparator("--domain", c.domain);
        return c;
    }
};

// Failure of the network side: reported on one line, exit code 1.
class TimeoutError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// done is tested before the deadline, so a condition already true succeeds even with timeout 0. A
// timeout of 0 allows exactly one test. Each round blocks for at most 20 ms waiting for events, so
// expiry is noticed within about that much plus the time spent handling events.
bool spinUntil(const std::function<bool()>& done, int timeoutMs)
{
    QDeadlineTimer deadline(timeoutMs);
    while (!done()) {
        if (deadline.hasExpired())
            return false;
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 20);
    }
    return true;
}

void printEnvelope(const TProtMsg& msg)
{
    // The trailing newline makes the output one JSON object per line.
    const QByteArray line = QJsonDocument(envelopeToJson(msg)).toJson(QJsonDocument::Compact) + '\n';
    std::fwrite(line.constData(), 1, static_cast<size_t>(line.size()), stdout);
    // The flush lets a reader of a pipe see each envelope as soon as it is printed.
    std::fflush(stdout);
}

// A client that has connected and whose own route the router has confirmed.
std::unique_ptr<TClientProtocol> connectAndRegister(const Connection& c, int registrationTimeoutMs = kConnectTimeoutMs)
{
    TClientProtocolOptions options = TClientProtocolOptions::defaults();
    options.BrokerPort = c.port;
    options.BrokerTls = c.tls;
    auto client = std::make_unique<TClientProtocol>(options);
    client->setConexaoExterna(false); // never fall back to the cloud brokers
    client->setAutoReconnect(false);
    client->setGrupo("panora-msg");
    client->setSubGrupo("cli");
    client->setNome("PANORA_MSG");
    client->setNomeInstancia(c.instance);
    client->setDominio(c.domain);
    client->setVersao("panora-msg");
    client->setNomeDeInstanciaUnica(false);
    client->setTipoComunicacao(TComunicationType::ctMaiorDisponibilidade);
    // With no credentials the entry is "localhost::"; the port travels separately in BrokerPort.
    client->setListaConexao({c.host + ':' + c.user + ':' + c.password});
    // Messages that arrive before a command installs its own handler are dropped.
    client->OnReciveMsg = [](const TProtMsg&) {};
    client->Connect();

    TClientProtocol* raw = client.get();
    // A refusal is final here: the client does not try again by itself.
    const auto settled = [raw] {
        using S = TTMSMQTTConnectionStatus;
        // True once connected or in any rejection state; all other states keep the wait going.
        const S s = raw->RetornarStatus();
        return s == S::csConnected || s == S::csConnectionRejected_InvalidProtocolVersion ||
               s == S::csConnectionRejected_InvalidIdentifier || s == S::csConnectionRejected_ServerUnavailable ||
               s == S::csConnectionRejected_InvalidCredentials || s == S::csConnectionRejected_ClientNotAuthorized ||
               s == S::csTlsFailed;
    };
    // A timeout and a rejection both end here. The reason is the status text, replaced by the TLS
    // error when TLS failed.
    if (!spinUntil(settled, kConnectTimeoutMs) || !raw->Connected()) {
        QString reason = TClientProtocol::GetStatusMessage(raw->RetornarStatus());
        if (raw->RetornarStatus() == MqttConnection::csTlsFailed)
            reason = QStringLiteral("Erro de TLS: ") + raw->LastTlsError();
        throw TimeoutError(QStringLiteral("cannot connect to %1:%2: %3").arg(c.host).arg(c.port).arg(reason).toStdString());
    }
    // Registration counts as confirmed once the client's route list holds its own session id.
    if (!spinUntil([raw] { return raw->IndexOfRota(raw->SessionID()) >= 0; }, registrationTimeoutMs))
        throw TimeoutError("the router did not confirm the registration (is panora-router running?)");
    return client;
}

// Any exception from ExisteRota counts as a known route, which ends the route wait in runSend.
bool routeKnown(TClientProtocol& client, const QString& name)
{
    try {
        return client.ExisteRota(name);
    } catch (const std::exception&) {
        return true; // several routes: the client picks the newest
    }
}

// Written by the signal handler and read by the listen loop.
std::atomic<bool> stopRequested{false};

void onStopSignal(int)
{
    stopRequested = true;
}

// Catches only TimeoutError, turning it into exit code 1. InputError and other exceptions
// propagate to main, which exits with 2.
template <typename Body>
int guarded(Body body)
{
    try {
        return body();
    } catch (const TimeoutError& e) {
        std::fprintf(stderr, "panora-msg: %s\n", e.what());
        return 1;
    }
}

} // namespace

// Every option is read and checked before connecting, so bad input exits with 2 without touching
// the network. The order after that is connect, resolve the route, send, wait until the broker has
// the message, and optionally wait for a reply.
int runSend(const QStringList& args)
{
    Options o(args);
    const Connection c = Connection::from(o);
    TProtMsg msg;
    InicializarProtMsg(msg);
    msg.IDDestino = o.take("--to", {});
    msg.Tipo = o.take("--tipo", {});
    msg.Acao = o.take("--acao", {});
    msg.Parametro1 = o.take("--p1", {});
    msg.Parametro2 = o.take("--p2", {});
    msg.Parametro3 = o.take("--p3", {});
    msg.Parametro4 = o.take("--p4", {});
    msg.Parametro5 = o.take("--p5", {});
    const auto text = o.take("--message");
    const auto file = o.take("--message-file");
    // --route-timeout 0 allows a single route check; --send-timeout needs at least 1 s.
    const int routeTimeout = o.number("--route-timeout", 10, 0);
    const int sendTimeout = o.number("--send-timeout", 30, 1);
    const auto waitReplyText = o.take("--wait-reply");
    o.requireAllTaken();
    if (msg.IDDestino.isEmpty() || msg.Tipo.isEmpty() || msg.Acao.isEmpty())
        throw InputError("send needs --to, --tipo and --acao");
    for (const auto& [option, value] :
         {std::pair{"--to", msg.IDDestino}, {"--tipo", msg.Tipo}, {"--acao", msg.Acao}, {"--p1", msg.Parametro1},
          {"--p2", msg.Parametro2}, {"--p3", msg.Parametro3}, {"--p4", msg.Parametro4}, {"--p5", msg.Parametro5}})
        refuseSeparator(option, value);
    // Giving neither option is allowed and sends an empty body.
    if (text && file)
        throw InputError("give --message or --message-file, not both");
    std::optional<int> waitReply;
    if (waitReplyText) {
        bool ok = false;
        // 0 is accepted, which gives spinUntil a single test, so only a reply that has already
        // arrived is printed.
        waitReply = waitReplyText->toInt(&ok);
        if (!ok || *waitReply < 0)
            throw InputError("--wait-reply must be a whole number of seconds");
    }
    if (file) {
        QFile f(*file);
        if (!f.open(QIODevice::ReadOnly))
            throw InputError(("cannot read " + *file + ": " + f.errorString()).toStdString());
        // The whole file is read as UTF-8, including any trailing line break; unlike main's
        // inputLine, nothing is chopped.
        msg.Mensagem = QString::fromUtf8(f.readAll());
    } else {
        msg.Mensagem = text.value_or(QString());
    }

    return guarded([&] {
        auto client = connectAndRegister(c);
        // The session id is only known after connecting, so the origin is filled in here.
        msg.IDOrigem = client->SessionID();

        std::optional<TProtMsg> reply;
        // Installed before sending so a fast reply is not missed. It keeps the first message whose
        // ID equals the sent one, and the id is captured by value.
        client->OnReciveMsg = [&reply, id = msg.ID](const TProtMsg& m) {
            if (m.ID == id && !reply)
                reply = m;
        };

        // Messages to the router skip the lookup. Any other destination is searched for and
        // awaited for up to routeTimeout seconds.
        if (msg.IDDestino != wire::kRouter && !routeKnown(*client, msg.IDDestino)) {
            client->PesquisaRota(msg.IDDestino);
            TClientProtocol* raw = client.get();
            if (!spinUntil([&] { return routeKnown(*raw, msg.IDDestino); }, routeTimeout * 1000))
                throw TimeoutError(QStringLiteral("no route to %1 within %2 s").arg(msg.IDDestino).arg(routeTimeout).toStdString());
        }
        client->SendMessage(msg);
        // Exit only once the broker has all of it: what the connection still holds at the end is lost.
        if (!client->WaitForOutgoing(sendTimeout * 1000)) {
            client->Disconnect(); // given up: nothing more to wait for at exit
            throw TimeoutError(
                QStringLiteral("could not hand the message to the broker within %1 s").arg(sendTimeout).toStdString());
        }

        if (waitReply) {
            if (!spinUntil([&] { return reply.has_value(); }, *waitReply * 1000))
                throw TimeoutError(QStringLiteral("no reply within %1 s").arg(*waitReply).toStdString());
            // The reply is printed as one JSON line, the same form listen uses.
            printEnvelope(*reply);
        }
        return 0;
    });
}

// --count and --seconds default to 0, meaning no limit, but when given they must be at least 1.
int runListen(const QStringList& args)
{
    Options o(args, {"--with-router"});
    const Connection c = Connection::from(o);
    const int count = o.number("--count", 0, 1);
    const int seconds = o.number("--seconds", 0, 1);
    const bool withRouter = o.flag("--with-router");
    o.requireAllTaken();

    // The handlers make SIGINT or SIGTERM end the loop with exit 0. A signal that arrives while
    // connecting is remembered, and the loop then ends at once.
    std::signal(SIGINT, onStopSignal);
    std::signal(SIGTERM, onStopSignal);
    return guarded([&] {
        auto client = connectAndRegister(c);
        int printed = 0;
        client->OnReciveMsg = [&](const TProtMsg& m) {
            // Router-type envelopes are skipped unless --with-router is given, and they do not
            // count toward --count.
            if (!withRouter && m.Tipo == wire::kTypeRouter)
                return;
            // One event round can deliver several messages, so extras beyond the count are ignored
            // here.
            if (count > 0 && printed >= count)
                return;
            printEnvelope(m);
            ++printed;
        };
        std::fprintf(stderr, "panora-msg: listening as %s\n", qPrintable(c.instance));
        std::fflush(stderr);
        // The 1000LL keeps large second counts from overflowing int.
        QDeadlineTimer deadline = seconds > 0 ? QDeadlineTimer(seconds * 1000LL) : QDeadlineTimer::Forever;
        while (!stopRequested && !deadline.hasExpired() && (count == 0 || printed < count) && client->Connected())
            QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 50);
        // When the loop ended without a stop, expiry or reached count, the connection was lost,
        // and that gives exit code 1.
        if (!stopRequested && !deadline.hasExpired() && (count == 0 || printed < count))
            throw TimeoutError("connection to the broker lost");
        return 0;
    });
}

int runRoutes(const QStringList& args)
{
    Options o(args);
    const Connection c = Connection::from(o);
    // The timeout is in seconds, at least 1.
    const int timeout = o.number("--timeout", 10, 1);
    o.requireAllTaken();

    return guarded([&] {
        auto client = connectAndRegister(c);
        // Each route is written as one compact JSON line; nothing is flushed before return.
        for (const TProClienteDescricao& d : requestRoutes(*client, timeout * 1000)) {
            const QByteArray line = QJsonDocument(descriptorToJson(d)).toJson(QJsonDocument::Compact) + '\n';
            std::fwrite(line.constData(), 1, static_cast<size_t>(line.size()), stdout);
        }
        return 0;
    });
}

std::vector<TProClienteDescricao> requestRoutes(TClientProtocol& client, int timeoutMs)
{
    std::optional<QString> table;
    // Only the first route-search result from the router is kept.
    client.OnReciveMsg = [&table](const TProtMsg& m) {
        if (m.Tipo == wire::kTypeRouter && m.Acao == wire::kActionSearchResult && !table)
            table = m.Mensagem;
    };
    client.PesquisaRota(QString(), QString()); // empty group and sub-group: the whole domain
    const bool answered = spinUntil([&] { return table.has_value(); }, timeoutMs);
    // Cleared whether or not an answer came; any handler the caller had set is not restored.
    client.OnReciveMsg = nullptr;
    if (!answered)
        throw TimeoutError(QStringLiteral("the router did not answer within %1 s")
                               .arg((timeoutMs + 999) / 1000)
                               .toStdString());

    Dataset rows;
    try {
        TZOQFDTransport::ConvertFromString(rows, *table);
    } catch (const std::exception& e) {
        // A malformed table came from the network, not the user, so it gives exit 1 rather than 2.
        throw TimeoutError(std::string("the router's answer is not a route table: ") + e.what());
    }
    std::vector<TProClienteDescricao> routes;
    // Each row's first field holds one route descriptor in its text form.
    for (rows.first(); !rows.eof(); rows.next()) {
        TProClienteDescricao d;
        StrToDescricao(d, rows.firstField().asString());
        routes.push_back(d);
    }
    return routes;
}

int withLiveClient(const QStringList& args, const std::function<int(TClientProtocol&)>& body,
                   int registrationTimeoutMs)
{
    Options o(args);
    const Connection c = Connection::from(o);
    // No options beyond the connection options are accepted.
    o.requireAllTaken();
    return guarded([&] {
        auto client = connectAndRegister(c, registrationTimeoutMs);
        return body(*client);
    });
}

} // namespace panora::cli
