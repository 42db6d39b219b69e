#pragma once
// The production server's side of the conversation with terminals, without any network: one
// received envelope in, the envelopes to send out.
//
// Requests served (Tipo / Acao):
//  - "panora" / "autenticacao": "autenticacao.result" with Parametro2 "True", or "False" and the
//    refusal reason in Mensagem when the server refuses every authentication.
//  - "panora" / "registrar" (Parametro1 the terminal's ID, Parametro2 its name, Parametro3 its
//    GUID): "registrar.result" with the terminal's ID in Mensagem (TerminalRegistry).
//  - "indicadores" / "tkpi": "tkpi.atualizar" with the indicator table, then "grafico.result"
//    with the month, week and day OEE table, both from the plant model at Clock::now().
//  - "suporte" / "versao": "versao.result" with the server's version, Parametro1-3 echoed.
//  - "suporte" / "versao.result": a terminal's answer to a version query; logged.
// Answers carry the request's ID, come from the server's instance name and go to the request's
// IDOrigem (the terminal's instance name). Router traffic ("sys.router") is not a request and is
// passed over in silence; anything else is logged and ignored. Each request served is logged in
// one line.
#include "messaging/prot_msg.h"
#include "services/plant-sim/plant_model.h"
#include "services/plant-sim/terminal_registry.h"

#include <QSet>
#include <QString>
#include <QStringList>

#include <functional>
#include <map>
#include <optional>
#include <vector>

namespace panora::plantsim {

struct PlantServerOptions {
    QString companyKey = QStringLiteral("000.000.000");
    // When set, every authentication is refused with this reason text.
    std::optional<QString> refuseReason;
    // kEveryTerminal: each terminal instance is asked its version once, when it authenticates.
    // Any other name is queried by the program on a timer (versionQuery).
    QString versionQueryTarget;
    // Answer to a version query addressed to the server.
    QString version;
};

class PlantServer {
public:
    using Logger = std::function<void(const QString& line)>;
    // Serves one request: the envelopes to send because of it.
    using Handler = std::function<std::vector<TProtMsg>(const TProtMsg& request)>;
    static constexpr const char* kEveryTerminal = "*";

    PlantServer(PlantServerOptions options, PlantModel& model, TerminalRegistry& registry, Logger logger = {});

    // "<company key>_serverqav": the route name terminals send their requests to.
    static QString instanceNameFor(const QString& companyKey);
    QString instanceName() const { return instanceNameFor(m_options.companyKey); }
    const PlantServerOptions& options() const { return m_options; }

    // What to send because of one received envelope, in order. Never throws: a request that
    // fails is logged and answered with nothing.
    std::vector<TProtMsg> handle(const TProtMsg& msg);

    // A "suporte" / "versao" query to a terminal instance.
    TProtMsg versionQuery(const QString& instance) const;

    // Request table: each (Tipo, Acao) has one handler; adding one for a known pair replaces it.
    // Areas of the plant (programming chart, floor plan, ...) register theirs in files of their own.
    void addHandler(const QString& tipo, const QString& acao, Handler handler);
    // The handler of a request, empty when there is none (an area may wrap another's).
    Handler handlerFor(const QString& tipo, const QString& acao) const;
    // An answer to `request` with its ID and parameters, from the server, to the requester.
    TProtMsg answer(const TProtMsg& request, const QString& acao) const;
    // A message from the server to `destination` that answers nothing.
    TProtMsg push(const QString& destination, const QString& tipo, const QString& acao) const;
    // Terminal instances that have authenticated, in order of arrival.
    const QStringList& terminals() const { return m_terminals; }
    void log(const QString& line) const;
    PlantModel& model() { return m_model; }

private:
    std::vector<TProtMsg> autenticacao(const TProtMsg& msg);
    std::vector<TProtMsg> registrar(const TProtMsg& msg);
    std::vector<TProtMsg> tkpi(const TProtMsg& msg);
    std::vector<TProtMsg> versao(const TProtMsg& msg);
    PlantServerOptions m_options;
    PlantModel& m_model;
    TerminalRegistry& m_registry;
    Logger m_logger;
    QSet<QString> m_queried; // instances asked for their version
    QStringList m_terminals;
    std::map<std::pair<QString, QString>, Handler> m_handlers;
};

} // namespace panora::plantsim
