// TClientProtocol: sending, routing, the pending queue, packets and binary file transfers.
#include "messaging/client_protocol.h"

#include "messaging/client_packets.h"
#include "messaging/clock.h"
#include "messaging/cp1252.h"
#include "messaging/error_text.h"
#include "messaging/wire.h"

#include <QFile>
#include <QThread>

#include <algorithm>
#include <utility>

namespace panora {

namespace {

// Starts from InicializarProtMsg's defaults, fills in origin, destination, kind, action and body,
// and turns delivery confirmation off; the SendMessage overloads build on it.
TProtMsg novoEnvelope(const QString& origem, const QString& destino, const QString& tipo, const QString& acao,
                      const QString& mensagem)
{
    TProtMsg msg;
    InicializarProtMsg(msg);
    msg.IDOrigem = origem;
    msg.IDDestino = destino;
    msg.ConfirmacaoEntrega = false;
    msg.Tipo = tipo;
    msg.Acao = acao;
    msg.Mensagem = mensagem;
    return msg;
}

} // namespace

// --- Send operations -------------------------------------------------------------------------

void TClientProtocol::SendMessage(const TProtMsg& pMensagem)
{
    // A file transfer waits for acknowledgements: it must not hold up the messages behind it.
    const bool transfer = pMensagem.Controle.startsWith(QLatin1Char('B'));
    // The lambda holds its own copy of the message, so the caller's object may go away before the
    // queued send runs. Routing happens later, inside SendMessageProc.
    Submit([this, msg = pMensagem] { SendMessageProc(msg, false, QString()); }, transfer);
}

void TClientProtocol::SendMessage(const QString& pIDDestino, const QString& pTipo, const QString& pAcao,
                                  const QString& pMensagem)
{
    SendMessage(novoEnvelope(SessionID(), pIDDestino, pTipo, pAcao, pMensagem));
}

bool TClientProtocol::SendMessage(const QString& pNome, const QString& pParametro1, const QString& pTipo,
                                  const QString& pAcao, const QString& pControle, const QString& pMensagem,
                                  bool /*pPesquisa*/, const QString& pParametro2, const QString& pParametro3)
{
    // With pParametro2 in the seventh place, this call resolves to the overload below, not to
    // itself. The search flag is ignored, and true is returned even when the message is only
    // queued.
    SendMessage(pNome, pParametro1, pTipo, pAcao, pControle, pMensagem, pParametro2, pParametro3);
    return true;
}

QString TClientProtocol::SendMessage(const QString& pNome, const QString& pParametro1, const QString& pTipo,
                                     const QString& pAcao, const QString& pControle, const QString& pMensagem,
                                     const QString& pParametro2, const QString& pParametro3)
{
    TProtMsg msg = novoEnvelope(SessionID(), pNome, pTipo, pAcao, pMensagem);
    msg.Controle = pControle;
    msg.Parametro1 = pParametro1;
    msg.Parametro2 = pParametro2;
    msg.Parametro3 = pParametro3;
    SendMessage(msg);
    // Returns the ID the envelope holds once it is built; the queued copy carries the same value.
    return msg.ID;
}

void TClientProtocol::ReplyMessage(const QString& AID, const QString& ADestinatario, const QString& ATipo,
                                   const QString& AAcao, const QString& AReservado1, const QString& AReservado2,
                                   const QString& AReservado3, const QString& AConteudo)
{
    TProtMsg msg;
    InicializarProtMsg(msg);
    msg.ID = AID;
    msg.IDDestino = ADestinatario;
    msg.Tipo = ATipo;
    msg.Acao = AAcao;
    msg.Parametro1 = AReservado1;
    msg.Parametro2 = AReservado2;
    msg.Parametro3 = AReservado3;
    msg.Mensagem = AConteudo;
    // Unlike SendMessage, this routes at once on the calling thread and keeps the given ID.
    // SendMessageProc fills in the empty origin.
    SendMessageProc(msg, false, QString());
}

// Only sets the flag. The sending thread checks it while waiting for a packet's acknowledgement
// and aborts there. An ID with no transfer in progress is ignored.
void TClientProtocol::AbortarEnvioArquivo(const QString& pId)
{
    std::lock_guard lock(m_transfMutex);
    const auto it = FArquivosEmTransf.find(pId);
    if (it != FArquivosEmTransf.end())
        it->second.Cancelar = true;
}

int TClientProtocol::TransfersInProgress() const
{
    std::lock_guard lock(m_transfMutex);
    return int(FArquivosEmTransf.size());
}

// --- Routing ---------------------------------------------------------------------------------

void TClientProtocol::SendMessageProc(TProtMsg msg, bool direct, QString key)
{
    // trace names the step reached, so the log line in the handler shows where an exception came
    // from.
    QString trace = QStringLiteral("1");
    try {
        // Without an MQTT client the message is dropped, not queued.
        if (!mqtt())
            return;
        if (msg.IDOrigem.isEmpty())
            msg.IDOrigem = NomeInstancia();
        if (!direct) {
            trace = QStringLiteral("2");
            // The router itself needs no route. Any other destination without one waits in the
            // pending queue until a sweep finds a route.
            if (msg.IDDestino != wire::kRouter && !ExisteRota(msg.IDDestino)) {
                trace = QStringLiteral("2.1");
                // Queued before the search leaves, so that the sweep started by the answer finds it.
                AdicionarMsgSemRota(msg);
                PesquisaRota(msg.IDDestino);
                return;
            }
            if (msg.IDDestino == wire::kRouter) {
                // Messages for the router skip the fan-out and are published on the router's own
                // key.
                direct = true;
                key = wire::kRouter;
            } else {
                trace = QStringLiteral("3");
                const QString destino = msg.IDDestino;
                // RotasPara is told whether this instance sends to every route of the destination;
                // each route returned gets its own direct send.
                const bool paraTodos = TipoComunicacao() == TComunicationType::ctParaTodos;
                for (const RotaDestino& r : RotasPara(destino, paraTodos)) {
                    trace = QStringLiteral("3.1");
                    if (Connected()) {
                        msg.IDDestino = r.ID;
                        // A route reached locally (RouterID empty or "LOCAL") publishes on the
                        // route's own ID, and any other on its router's ID; RouterID "R1" gives
                        // key "R1". While not connected, destination and key are left as they
                        // were.
                        key = r.RouterID.isEmpty() || r.RouterID == QLatin1String("LOCAL") ? r.ID : r.RouterID;
                    }
                    SendMessageProc(msg, true, key);
                    // Restored so that the next route starts from the logical destination, not
                    // from the previous route's ID.
                    msg.IDDestino = destino;
                }
                return;
            }
        }
        trace = QStringLiteral("4");
        // A Controle starting with 'B' marks a binary file transfer, whose body is a file path;
        // everything else goes as text packets.
        if (msg.Controle.startsWith(QLatin1Char('B')))
            EnviarArquivo(std::move(msg), key);
        else
            EnviarTexto(std::move(msg), key);
    } catch (const std::exception& e) {
        // A std::exception is logged here and not rethrown.
        Log(TLogType::ltError,
            QStringLiteral("[SendMessageProc] [trace: ") + trace + QStringLiteral("] Erro: ") + errorText(e));
    }
}

// --- Pending queue ---------------------------------------------------------------------------

void TClientProtocol::AdicionarMsgSemRota(const TProtMsg& msg)
{
    int descartadas = 0;
    {
        std::lock_guard lock(FCriticalMsgSemRota);
        // A configured limit below 1 is taken as 1, so the queue always keeps at least the newest
        // message.
        const size_t limite = size_t(std::max(1, m_options.Limits.PendingMessages));
        // The oldest entries sit at the front; with a limit of 3 and three queued, one is erased
        // before the fourth is appended.
        while (FMsgsSemRota.size() >= limite) {
            FMsgsSemRota.erase(FMsgsSemRota.begin());
            ++descartadas;
        }
        // The queueing time, as a day count, is what ReenviarMsgsSemRota compares against the
        // expiry.
        FMsgsSemRota.push_back({msg, nowAsDayCount()});
    }
    // Logged after the lock is released, so the logger never runs under the queue's mutex.
    if (descartadas > 0)
        Log(TLogType::ltWarning,
            QStringLiteral("[AdicionarMsgSemRota] Fila de mensagens sem rota cheia, %1 mais antiga(s) descartada(s)")
                .arg(descartadas));
}

int TClientProtocol::PendingMessageCount() const
{
    std::lock_guard lock(FCriticalMsgSemRota);
    return int(FMsgsSemRota.size());
}

// exchange returns the previous value, so only the call that turns the flag from false to true
// submits a sweep.
void TClientProtocol::AgendarReenvio()
{
    // One sweep waiting to run covers every router message that arrives before it starts.
    if (!m_reenvioAgendado.exchange(true))
        Submit([this] { ReenviarMsgsSemRota(); });
}

void TClientProtocol::ReenviarMsgsSemRota()
{
    // Cleared before the queue is read, so a router message that arrives during this sweep
    // schedules another sweep.
    m_reenvioAgendado = false;
    std::vector<TProtMsg> enviar;
    QStringList erros;
    {
        std::lock_guard lock(FCriticalMsgSemRota);
        const double now = nowAsDayCount();
        // Walking from the back lets an entry be erased without shifting the ones still to be
        // visited.
        for (size_t i = FMsgsSemRota.size(); i-- > 0;) {
            RMsgSemRota& entry = FMsgsSemRota[i];
            // An entry older than PendingExpiry is dropped without a route check. With an expiry
            // of 30, an entry 31 whole seconds old goes and one 30 seconds old stays.
            bool remover = wholeSecondsBetween(now, entry.Data) > m_options.Timings.PendingExpiry.count();
            if (!remover) {
                try {
                    if (ExisteRota(entry.Mensagem.IDDestino)) {
                        enviar.push_back(std::move(entry.Mensagem));
                        remover = true;
                    }
                } catch (const std::exception& e) {
                    erros << errorText(e);
                    remover = true; // the send would refuse it for the same reason
                }
            }
            if (remover)
                FMsgsSemRota.erase(FMsgsSemRota.begin() + qsizetype(i));
        }
    }
    // Logging and sending happen after the lock is released. Messages go newest first, in the
    // order the backward walk collected them. SendMessage goes back through routing, so a message
    // whose route vanished meanwhile is queued again.
    for (const QString& erro : erros)
        Log(TLogType::ltError, QStringLiteral("[ReenviarMsgsSemRota] Erro: ") + erro);
    for (const TProtMsg& msg : enviar)
        SendMessage(msg);
}

// --- Packets ---------------------------------------------------------------------------------

// Each packet's payload is written at once from the text: its code-page form, cut into slices,
// goes straight into the envelope's UTF-8, without the copies in between.
void TClientProtocol::EnviarTexto(TProtMsg msg, const QString& key)
{
    // The body is moved out, so the header written for each packet carries no text. used counts
    // the UTF-16 units already packed.
    const QString text = std::exchange(msg.Mensagem, QString());
    qsizetype used = 0;
    // The plan is made from the code-page length, one byte per code point; each slice gives a
    // Controle and a number of code points.
    for (const TextPacketSlice& slice : planTextPackets(cp1252::encodedLength(text))) {
        // Stopping between packets leaves the rest of the text unsent.
        if (FStopping)
            return;
        msg.Controle = slice.Controle;
        // Reserves three bytes per code point of the slice, bounded by the units left, which is
        // the most appendAsUtf8 can write for it.
        QByteArray payload = ProtMsgHeadToUtf8(msg, 3 * std::min(slice.Length, text.size() - used));
        const qsizetype bodyAt = payload.size();
        // appendAsUtf8 returns the UTF-16 units consumed, which exceeds slice.Length when the
        // slice holds surrogate pairs.
        used += cp1252::appendAsUtf8(payload, QStringView(text).sliced(used), slice.Length);
        // bodyAt marks where the slice's text starts in the payload, so the send handler can be
        // shown this packet's text alone.
        SendMessageLocal(msg, key, payload, bodyAt);
    }
}

void TClientProtocol::EnviarArquivo(TProtMsg msg, const QString& key)
{
    const QString id = msg.ID;
    QFile file(msg.Mensagem);
    try {
        if (!file.open(QIODevice::ReadOnly))
            throw EClientProtocolError(QStringLiteral("Não foi possível abrir o arquivo \"%1\": %2")
                                           .arg(msg.Mensagem, file.errorString()));
        const qint64 tamanho = file.size();
        QByteArray slice;
        // The buffer never needs more than one packet, or the whole file when the file is smaller.
        slice.reserve(qsizetype(std::min<qint64>(tamanho, kPacketSize)));
        char block[kFileBlockSize];
        qint64 lidos = 0;
        qint64 numero = 0;
        // The route is checked before the first read and again after each packet; losing it raises
        // the abort event and ends the loop.
        bool checarRota = true;
        for (;;) {
            if (checarRota) {
                if (!ExisteRota(msg.IDDestino)) {
                    AoAbortarEnvioArquivo.raise(msg);
                    break;
                }
                checarRota = false;
            }
            const qint64 n = file.read(block, kFileBlockSize);
            if (n < 0)
                throw EClientProtocolError(QStringLiteral("Erro lendo o arquivo \"%1\": %2").arg(msg.Mensagem, file.errorString()));
            // A zero read below the size taken at open means the file shrank meanwhile. An empty
            // file instead reads zero at once, counts as last and goes out as one empty packet.
            if (n == 0 && lidos < tamanho)
                throw EClientProtocolError(QStringLiteral("O arquivo \"%1\" terminou antes dos %2 bytes esperados")
                                               .arg(msg.Mensagem)
                                               .arg(tamanho));
            slice.append(block, qsizetype(n));
            lidos += n;
            const bool last = lidos >= tamanho;
            // A packet goes out when the bytes read reach a whole multiple of kPacketSize, or at
            // the end of the file.
            if ((lidos > 0 && lidos % kPacketSize == 0) || last) {
                // Each packet starts from a fresh copy of the envelope, so fields changed for one
                // packet do not carry into the next.
                TProtMsg pkt = msg;
                // Stops when a packet fails and after the last packet; otherwise the buffer is
                // emptied for the next one.
                if (!EnviarPacoteBinario(pkt, slice, numero, lidos, last, key) || last)
                    break;
                slice.clear();
                checarRota = true;
            }
        }
    } catch (const std::exception& e) {
        Log(TLogType::ltError, QStringLiteral("[SendMessageProc-xArquivo] Erro: ") + errorText(e));
    }
    // Reached on success, abort and error alike, so the transfer's entry is removed here in every
    // case.
    file.close();
    std::lock_guard lock(m_transfMutex);
    FArquivosEmTransf.erase(id);
}

void TClientProtocol::AbortarTransferencia(TProtMsg& pkt, const QString& motivo)
{
    {
        std::lock_guard lock(m_transfMutex);
        // The entry is removed before the event is raised, so a handler already sees the transfer
        // as no longer in progress.
        FArquivosEmTransf.erase(pkt.ID);
    }
    pkt.Mensagem = motivo;
    AoAbortarEnvioArquivo.raise(pkt);
}

bool TClientProtocol::EnviarPacoteBinario(TProtMsg& pkt, const QByteArray& slice, qint64& numero, qint64 lidos,
                                          bool last, const QString& key)
{
    const auto& t = m_options.Timings;
    // numero belongs to the caller, so packet numbers run 1, 2, 3 across the file.
    ++numero;
    // Each byte of the slice becomes one character.
    pkt.Mensagem = cp1252::decode(slice);
    {
        std::lock_guard lock(m_transfMutex);
        // Registered on the first packet only; later packets keep the existing entry and any
        // cancel request it holds.
        if (FArquivosEmTransf.find(pkt.ID) == FArquivosEmTransf.end())
            FArquivosEmTransf[pkt.ID] = RArquivoEmTransf{nowAsDayCount(), 0.0, false};
    }
    // The marker is built from the packet number, the bytes read so far and the last-packet flag.
    pkt.Controle = binaryPacketMarker(numero, lidos, last);

    // One packet in flight: wait until the session has written everything it holds.
    for (;;) {
        bool pendente;
        {
            std::lock_guard lock(FCriticalOutgoing);
            // The session is asked under FCriticalOutgoing; the wait ends when nothing is left to
            // write, or when stopping.
            pendente = MQTTClientSessionHasOutgoingPackets();
        }
        if (!pendente || FStopping)
            break;
        QThread::msleep(qulonglong(t.OutgoingPoll.count()));
    }

    // Stamped before publishing, and only an acknowledgement that arrives after the stamp counts:
    // it may carry the same millisecond, but never one of an earlier packet.
    {
        std::lock_guard lock(m_transfMutex);
        const auto it = FArquivosEmTransf.find(pkt.ID);
        if (it != FArquivosEmTransf.end()) {
            it->second.UltimoEnvio = nowAsDayCount();
            // Clearing the acknowledgement means one recorded for the previous packet cannot end
            // the wait below.
            it->second.UltimaConfimacao = 0.0;
        }
    }
    SendMessageLocal(pkt, key);

    // The last packet is not waited for; the transfer completes once it is published.
    if (!last) {
        for (;;) {
            if (FStopping)
                return false;
            QString motivo;
            {
                std::lock_guard lock(m_transfMutex);
                const auto it = FArquivosEmTransf.find(pkt.ID);
                // A missing entry means the transfer was removed elsewhere, such as by an abort,
                // so the sender stops.
                if (it == FArquivosEmTransf.end())
                    return false;
                const RArquivoEmTransf& state = it->second;
                if (state.UltimaConfimacao != 0.0 && state.UltimaConfimacao >= state.UltimoEnvio)
                    break;
                // A cancel request takes precedence over the timeout; with FileAckTimeout at 10, a
                // wait of 11 whole seconds aborts.
                if (state.Cancelar)
                    motivo = QStringLiteral("Cancelado o envio do arquivo.");
                else if (wholeSecondsBetween(nowAsDayCount(), state.UltimoEnvio) > t.FileAckTimeout.count())
                    motivo = QStringLiteral("Timeout na checagem do envio por pacotes.");
            }
            if (!motivo.isEmpty()) {
                AbortarTransferencia(pkt, motivo);
                return false;
            }
            QThread::msleep(qulonglong(t.FileAckPoll.count()));
        }
    }

    // The body is cleared before the completion event, so handlers are not handed the last slice's
    // data.
    pkt.Mensagem.clear();
    if (last) {
        {
            std::lock_guard lock(m_transfMutex);
            FArquivosEmTransf.erase(pkt.ID);
        }
        AoConcluirEnvioArquivo.raise(pkt);
    }
    return true;
}

void TClientProtocol::SendMessageLocal(const TProtMsg& envelope, const QString& key)
{
    // A bodyAt of -1 tells the overload below that the payload holds the whole envelope.
    SendMessageLocal(envelope, key, ProtMsgToUtf8(envelope), -1);
}

void TClientProtocol::SendMessageLocal(const TProtMsg& envelope, const QString& key, const QByteArray& payload,
                                       qsizetype bodyAt)
{
    QString trace = QStringLiteral("1");
    QString sessao;
    try {
        const auto c = mqtt();
        if (!c || !c->isConnected())
            return;
        sessao = c->clientId();
        trace = QStringLiteral("1.1");
        // The topic is built from this client's ID and the routing key.
        if (!c->publish(wire::topic(sessao, key), payload)) {
            // A refused publish while still connected is an error and is logged below; once
            // disconnected, the message is dropped quietly.
            if (!c->isConnected())
                return; // the connection went away meanwhile: as if not connected
            throw EClientProtocolError(QStringLiteral("O componente MQTT recusou a publicação"));
        }
        trace = QStringLiteral("1.2");
        trace = QStringLiteral("1.2.1");
        if (const auto handler = OnSendMsg.handler()) {
            // With no body offset, the handler gets the envelope as it is. Otherwise EnviarTexto
            // emptied Mensagem, so a copy receives the slice's text decoded from the payload.
            if (bodyAt < 0) {
                (*handler)(envelope);
            } else {
                TProtMsg sent = envelope;
                sent.Mensagem = QString::fromUtf8(QByteArrayView(payload).sliced(bodyAt));
                (*handler)(sent);
            }
        }
        trace = QStringLiteral("1.2.2");
        trace = QStringLiteral("1.3");
        // Stamped only after a publish that was accepted.
        FDtUltimoEnvio = nowAsDayCount();
        trace = QStringLiteral("2");
    } catch (const std::exception& e) {
        // The log line carries the whole payload, decoded as UTF-8.
        Log(TLogType::ltError, QStringLiteral("[SendMessageLocal] [trace: ") + trace
                                   + QStringLiteral("] Parametros: (SessionID: ") + sessao
                                   + QStringLiteral(") (pDestino: ") + key + QStringLiteral(") Erro: ") + errorText(e)
                                   + QStringLiteral("\r\nmsg: ") + QString::fromUtf8(payload));
    }
}

} // namespace panora
