/*
 * Builds the messages, descriptor texts and route tables that a peer would send to a
 * TClientProtocol under test, and records what the client raises through its callbacks. envelope
 * fills a TProtMsg addressed to "ME", and payloadOf turns it into the UTF-8 bytes that arrive on
 * the wire. descriptor produces the text that routerAdd wraps as a sys.router add sent from the
 * announced id. pesqResultTable packs descriptor texts into a one-column table in transport text.
 * A Recorder must be attached before the client runs, and its callbacks and readers all lock one
 * mutex, so the test thread can read while the client raises events from other threads.
 */
#pragma once
// Shared pieces of the TClientProtocol tests: envelopes and descriptors as a peer would send
// them, and a recorder of what a client raises.
#include "messaging/client_protocol.h"
#include "messaging/dataset.h"
#include "messaging/prot_msg.h"
#include "messaging/transport.h"

#include <QString>

#include <mutex>
#include <utility>
#include <vector>

namespace panora::test {

// InicializarProtMsg runs first so that every field not set below keeps its initialized value; the
// destination is always "ME" and the origin defaults to "PEER".
inline TProtMsg envelope(const QString& tipo, const QString& acao, const QString& origin = QStringLiteral("PEER"),
                         const QString& mensagem = {}, const QString& control = {})
{
    TProtMsg m;
    InicializarProtMsg(m);
    m.IDOrigem = origin;
    m.IDDestino = QStringLiteral("ME");
    m.Tipo = tipo;
    m.Acao = acao;
    m.Mensagem = mensagem;
    m.Controle = control;
    return m;
}

inline QByteArray payloadOf(const TProtMsg& m)
{
    return ProtMsgToStr(m).toUtf8();
}

// Group, subgroup and name are fixed, so two descriptors differ only by instance name, id,
// availability (50 by default) and router id (empty by default).
inline QString descriptor(const QString& instancia, const QString& id, int disponibilidade = 50,
                          const QString& routerId = {})
{
    TProClienteDescricao d;
    InicializarDescricao(d);
    d.Grupo = QStringLiteral("g");
    d.SubGrupo = QStringLiteral("s");
    d.Nome = QStringLiteral("APP");
    d.NomeInstancia = instancia;
    d.ID = id;
    d.RouterID = routerId;
    d.Disponibilidade = disponibilidade;
    return DescricaoToStr(d);
}

// A router "add" announcing client `id` under instance name `instancia`.
inline QByteArray routerAdd(const QString& instancia, const QString& id, int disponibilidade = 50,
                            const QString& routerId = {})
{
    // The sender (IDOrigem) is the announced id itself, and the descriptor text travels in
    // Mensagem.
    return payloadOf(envelope(QStringLiteral("sys.router"), QStringLiteral("add"), id,
                              descriptor(instancia, id, disponibilidade, routerId)));
}

// A "pesq.result" whose rows carry the given descriptor texts in their first column.
inline QString pesqResultTable(const std::vector<QString>& descriptors)
{
    // The table has a single String field, DESCRICAO, and must be opened before rows are appended,
    // because appendRow throws on a closed Dataset.
    Dataset rows(QStringLiteral("ROTAS"));
    rows.addField(QStringLiteral("DESCRICAO"), FieldType::String);
    rows.open();
    for (const QString& d : descriptors)
        rows.appendRow({Value(d)});
    // ConvertToString gives the transport text, which is the form a pesq.result carries.
    return TZOQFDTransport::ConvertToString(rows);
}

// What a client raised, collected from any thread.
struct Recorder {
    // The mutex is mutable so that the const readers below can lock it.
    mutable std::mutex mutex;
    std::vector<TProtMsg> received;
    std::vector<TProtMsg> sent;
    std::vector<std::pair<TLogType, QString>> logs;
    std::vector<TTMSMQTTConnectionStatus> statuses;

    // Replaces all four of the client's callbacks with lambdas that capture this, so the Recorder
    // has to outlive every event the client raises.
    void attach(TClientProtocol& client)
    {
        client.OnReciveMsg = [this](const TProtMsg& m) {
            std::lock_guard lock(mutex);
            received.push_back(m);
        };
        client.OnSendMsg = [this](const TProtMsg& m) {
            std::lock_guard lock(mutex);
            sent.push_back(m);
        };
        client.OnLog = [this](TLogType t, const QString& text) {
            std::lock_guard lock(mutex);
            logs.emplace_back(t, text);
        };
        client.OnStatusChanged = [this](TTMSMQTTConnectionStatus s) {
            std::lock_guard lock(mutex);
            statuses.push_back(s);
        };
    }
    // Returns a copy taken under the lock, so the caller can iterate it while the client keeps
    // appending.
    std::vector<TProtMsg> receivedCopy() const
    {
        std::lock_guard lock(mutex);
        return received;
    }
    std::vector<TProtMsg> sentCopy() const
    {
        std::lock_guard lock(mutex);
        return sent;
    }
    size_t receivedCount() const
    {
        std::lock_guard lock(mutex);
        return received.size();
    }
    // Log lines of that type whose text contains `part`.
    int logCount(TLogType type, const QString& part) const
    {
        std::lock_guard lock(mutex);
        int n = 0;
        // The bool adds 1 for each match and 0 otherwise.
        for (const auto& [t, text] : logs)
            n += t == type && text.contains(part);
        return n;
    }
    int statusCount(TTMSMQTTConnectionStatus s) const
    {
        std::lock_guard lock(mutex);
        int n = 0;
        for (const auto x : statuses)
            n += x == s;
        return n;
    }
};

} // namespace panora::test
