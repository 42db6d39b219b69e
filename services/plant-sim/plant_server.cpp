/*
 * Turns one received envelope into the envelopes to send back. The constructor fills a table keyed
 * by (Tipo, Acao) with the built-in requests, and handle looks up the pair, runs its handler and
 * returns what it produced. Handlers build replies with answer, which mirrors the request's ID and
 * parameters back to its sender, or with push, which answers nothing. Authentication records
 * senders in m_terminals and, when the options ask for it, adds one version query per new
 * instance. tkpi advances the shared plant model to the clock before reading its tables.
 */
#include "services/plant-sim/plant_server.h"

#include "messaging/clock.h"
#include "messaging/transport.h"
#include "messaging/wire.h"
#include "services/plant-sim/plant_tables.h"

#include <QLocale>

namespace panora::plantsim {

namespace {

const QString kPanora = QStringLiteral("panora");
const QString kIndicators = QStringLiteral("indicadores");
const QString kSuporte = QStringLiteral("suporte");

// Bounds what one log line repeats of a peer's text.
QString clip(const QString& text)
{
    // Texts of 80 characters or fewer are kept as they are; a 200-character Acao becomes its first
    // 80 characters plus "...", 83 in all.
    constexpr qsizetype kMax = 80;
    return text.size() <= kMax ? text : text.left(kMax) + QStringLiteral("...");
}

QString hoursText(double hours)
{
    // Brazilian Portuguese formatting with two decimals, so 7.5 hours reads "7,50".
    return QLocale(QLocale::Portuguese, QLocale::Brazil).toString(hours, 'f', 2);
}

} // namespace

PlantServer::PlantServer(PlantServerOptions options, PlantModel& model, TerminalRegistry& registry, Logger logger)
    : m_options(std::move(options))
    , m_model(model)
    , m_registry(registry)
    , m_logger(std::move(logger))
{
    addHandler(kPanora, QStringLiteral("autenticacao"), [this](const TProtMsg& m) { return autenticacao(m); });
    addHandler(kPanora, QStringLiteral("registrar"), [this](const TProtMsg& m) { return registrar(m); });
    addHandler(kIndicators, QStringLiteral("tkpi"), [this](const TProtMsg& m) { return tkpi(m); });
    addHandler(kSuporte, QStringLiteral("versao"), [this](const TProtMsg& m) { return versao(m); });
    // The query and a terminal's reply to one both go to versao, which tells them apart by Acao.
    addHandler(kSuporte, QStringLiteral("versao.result"), [this](const TProtMsg& m) { return versao(m); });
}

void PlantServer::addHandler(const QString& tipo, const QString& acao, Handler handler)
{
    // Assignment rather than insert, so registering a known pair again replaces its handler.
    m_handlers[{tipo, acao}] = std::move(handler);
}

PlantServer::Handler PlantServer::handlerFor(const QString& tipo, const QString& acao) const
{
    const auto it = m_handlers.find({tipo, acao});
    // A missing pair yields an empty Handler, which callers must test before calling it.
    return it == m_handlers.end() ? Handler() : it->second;
}

QString PlantServer::instanceNameFor(const QString& companyKey)
{
    return companyKey + QStringLiteral("_serverqav");
}

void PlantServer::log(const QString& line) const
{
    if (m_logger)
        m_logger(line);
}

TProtMsg PlantServer::answer(const TProtMsg& request, const QString& acao) const
{
    TProtMsg out;
    InicializarProtMsg(out);
    out.ID = request.ID;
    out.IDOrigem = instanceName();
    out.IDDestino = request.IDOrigem;
    out.Tipo = request.Tipo;
    out.Acao = acao;
    out.Parametro1 = request.Parametro1;
    out.Parametro2 = request.Parametro2;
    out.Parametro3 = request.Parametro3;
    return out;
}

TProtMsg PlantServer::push(const QString& destination, const QString& tipo, const QString& acao) const
{
    TProtMsg out;
    InicializarProtMsg(out);
    out.IDOrigem = instanceName();
    out.IDDestino = destination;
    out.Tipo = tipo;
    out.Acao = acao;
    return out;
}

TProtMsg PlantServer::versionQuery(const QString& instance) const
{
    return push(instance, kSuporte, QStringLiteral("versao"));
}

std::vector<TProtMsg> PlantServer::handle(const TProtMsg& msg)
{
    // Router traffic is dropped before the lookup and without a log line, so it is never reported
    // as ignored.
    if (msg.Tipo == wire::kTypeRouter)
        return {};
    // An exception from any handler stops here and is logged with the request's pair and sender;
    // the caller then gets no envelopes for that request.
    try {
        const auto handler = m_handlers.find({msg.Tipo, msg.Acao});
        if (handler != m_handlers.end())
            return handler->second(msg);
        log(QStringLiteral("ignorado: %1/%2 de %3").arg(clip(msg.Tipo), clip(msg.Acao), clip(msg.IDOrigem)));
    } catch (const std::exception& e) {
        log(QStringLiteral("erro em %1/%2 de %3: %4")
                .arg(clip(msg.Tipo), clip(msg.Acao), clip(msg.IDOrigem), QString::fromUtf8(e.what())));
    }
    return {};
}

std::vector<TProtMsg> PlantServer::autenticacao(const TProtMsg& msg)
{
    TProtMsg out = answer(msg, QStringLiteral("autenticacao.result"));
    if (m_options.refuseReason) {
        out.Parametro2 = QStringLiteral("False");
        out.Mensagem = *m_options.refuseReason;
        log(QStringLiteral("autenticacao de %1 (versão %2): recusada: %3")
                .arg(clip(msg.IDOrigem), clip(msg.Parametro1), clip(*m_options.refuseReason)));
    } else {
        out.Parametro2 = QStringLiteral("True");
        // Empty or already listed senders are skipped, so m_terminals keeps first-arrival order
        // without duplicates; refused senders are never listed.
        if (!msg.IDOrigem.isEmpty() && !m_terminals.contains(msg.IDOrigem))
            m_terminals << msg.IDOrigem;
        log(QStringLiteral("autenticacao de %1 (versão %2): aceita").arg(clip(msg.IDOrigem), clip(msg.Parametro1)));
    }
    std::vector<TProtMsg> result{out};
    // The version query follows the answer only with the "*" target and only on a sender's first
    // authentication, whether it was refused or accepted.
    if (m_options.versionQueryTarget == QLatin1String(kEveryTerminal) && !msg.IDOrigem.isEmpty()
        && !m_queried.contains(msg.IDOrigem)) {
        m_queried.insert(msg.IDOrigem);
        result.push_back(versionQuery(msg.IDOrigem));
    }
    return result;
}

std::vector<TProtMsg> PlantServer::registrar(const TProtMsg& msg)
{
    if (TerminalRegistry::normalizedGuid(msg.Parametro3).isEmpty()) {
        log(QStringLiteral("registrar de %1: sem GUID, ignorado").arg(clip(msg.IDOrigem)));
        return {};
    }
    bool ok = false;
    // An empty or non-numeric Parametro1 leaves ok false, so the registry is given 0; " 7 " trims
    // to 7.
    const int claimed = msg.Parametro1.trimmed().toInt(&ok);
    const int id = m_registry.registrar(msg.Parametro3, msg.Parametro2, ok ? claimed : 0);
    TProtMsg out = answer(msg, QStringLiteral("registrar.result"));
    out.Mensagem = QString::number(id);
    log(QStringLiteral("registrar de %1: nome %2, GUID %3, ID informado %4 -> ID %5")
            .arg(clip(msg.IDOrigem), clip(msg.Parametro2), clip(msg.Parametro3), clip(msg.Parametro1))
            .arg(id));
    return {out};
}

std::vector<TProtMsg> PlantServer::tkpi(const TProtMsg& msg)
{
    // Advancing first makes both tables and the week totals reflect the current clock rather than
    // the last advance.
    m_model.advanceTo(nowAsDayCount());
    Dataset indicadores = indicatorTable(m_model);
    Dataset grafico = oeeChartTable(m_model);

    TProtMsg table = answer(msg, QStringLiteral("tkpi.atualizar"));
    table.Mensagem = TZOQFDTransport::ConvertToString(indicadores);
    // The chart is a push to the requester rather than an answer, so it does not carry the
    // request's ID; it is sent after tkpi.atualizar.
    TProtMsg chart = push(msg.IDOrigem, kIndicators, QStringLiteral("grafico.result"));
    chart.Mensagem = TZOQFDTransport::ConvertToString(grafico);

    const TimeTotals week = m_model.plantTotals(Period::Week);
    log(QStringLiteral("tkpi de %1 (chave %2): semana %3/%4, produção %5 h, OEE da semana %6%")
            .arg(clip(msg.IDOrigem), clip(msg.Parametro1))
            .arg(m_model.isoWeek())
            .arg(m_model.isoWeekYear())
            .arg(hoursText(week.producaoMin / 60.0), hoursText(week.oee())));
    return {table, chart};
}

std::vector<TProtMsg> PlantServer::versao(const TProtMsg& msg)
{
    // A terminal's reply is only logged, so answering a version query never causes another
    // message.
    if (msg.Acao == QLatin1String("versao.result")) {
        log(QStringLiteral("versao de %1: %2").arg(clip(msg.IDOrigem), clip(msg.Mensagem)));
        return {};
    }
    TProtMsg out = answer(msg, QStringLiteral("versao.result"));
    out.Mensagem = m_options.version;
    log(QStringLiteral("versao pedida por %1: %2").arg(clip(msg.IDOrigem), m_options.version));
    return {out};
}

} // namespace panora::plantsim
