// TClientProtocol: the receive path, reassembly of packets and delivery to the owner.
#include "messaging/client_protocol.h"

#include "messaging/client_packets.h"
#include "messaging/clock.h"
#include "messaging/cp1252.h"
#include "messaging/error_text.h"
#include "messaging/wire.h"

#include <algorithm>
#include <array>
#include <cstring>

namespace panora {

namespace {

const QString kTraceRecebido = QStringLiteral("[TClientProtocol.ClientePublishReceived] ");

// Where the 13 header fields of an envelope end in its payload. '|' never occurs inside a
// multi-byte UTF-8 sequence, so the raw bytes can be searched without decoding them.
struct HeaderExtent {
    int separators = 0;     // found, at most 13
    qsizetype headEnd = 0;  // just past the last separator found
    std::array<qsizetype, 13> at{}; // where each separator found is
};

HeaderExtent headerExtent(const QByteArray& payload)
{
    HeaderExtent h;
    const char* begin = payload.constData();
    const char* p = begin;
    const char* end = p + payload.size();
    for (; h.separators < 13; ++h.separators) {
        const char* next = static_cast<const char*>(std::memchr(p, '|', size_t(end - p)));
        if (!next)
            break;
        h.at[size_t(h.separators)] = next - begin;
        p = next + 1;
    }
    h.headEnd = p - begin;
    return h;
}

// The 13 header fields, each decoded on its own: the same as StrToProtMsg of the decoded header
// when all 13 separators are there.
void readHeader(TProtMsg& msg, const QByteArray& payload, const HeaderExtent& h)
{
    if (h.separators < 13) {
        StrToProtMsg(msg, QString::fromUtf8(payload.constData(), h.headEnd));
        return;
    }
    qsizetype from = 0;
    const auto field = [&](size_t i) {
        const QByteArrayView bytes(payload.constData() + from, h.at[i] - from);
        from = h.at[i] + 1;
        return bytes;
    };
    msg.Versao = QString::fromUtf8(field(0));
    msg.ID = QString::fromUtf8(field(1));
    msg.IDOrigem = QString::fromUtf8(field(2));
    msg.IDDestino = QString::fromUtf8(field(3));
    msg.Controle = QString::fromUtf8(field(4));
    msg.ConfirmacaoEntrega = field(5) == "1";
    msg.Tipo = QString::fromUtf8(field(6));
    msg.Acao = QString::fromUtf8(field(7));
    msg.Parametro1 = QString::fromUtf8(field(8));
    msg.Parametro2 = QString::fromUtf8(field(9));
    msg.Parametro3 = QString::fromUtf8(field(10));
    msg.Parametro4 = QString::fromUtf8(field(11));
    msg.Parametro5 = QString::fromUtf8(field(12));
}

bool isLivenessQuery(const TProtMsg& m)
{
    return m.Tipo.compare(wire::kTypeIsLive, Qt::CaseInsensitive) == 0
        && m.Acao.compare(wire::kActionGet, Qt::CaseInsensitive) == 0;
}

// A short, printable excerpt of peer data for a log line.
QString trecho(const QString& text)
{
    constexpr qsizetype kMax = 40;
    return text.size() <= kMax ? text : text.left(kMax) + QStringLiteral("...");
}

} // namespace

void TClientProtocol::ClientePublishReceived(const QByteArray& payload)
{
    if (!OnReciveMsg)
        return;
    try {
        // The header first, by the envelope rule: fields after the last separator are empty and
        // each consumes one character. An application envelope that cannot be a packet of ours is
        // dropped before its body is decoded.
        const HeaderExtent h = headerExtent(payload);
        TProtMsg msg;
        readHeader(msg, payload, h);
        const bool router = msg.Tipo == wire::kTypeRouter;
        if (!router && !isLivenessQuery(msg)) {
            if (!msg.Controle.isEmpty() && !parsePacketMarker(msg.Controle)) {
                Log(TLogType::ltWarning,
                    kTraceRecebido + QStringLiteral("Pacote com marcador inválido descartado: ") + trecho(msg.Controle));
                return;
            }
            if (msg.Controle.isEmpty() && h.separators < 13) {
                Log(TLogType::ltWarning,
                    kTraceRecebido + QStringLiteral("Envelope inválido descartado (%1 bytes)").arg(payload.size()));
                return;
            }
        }
        // The body is decoded where it is used: a packet of a longer text goes into its buffer
        // straight from UTF-8.
        QByteArrayView body(payload.constData() + h.headEnd, payload.size() - h.headEnd);
        if (router || isLivenessQuery(msg) || h.separators < 13) {
            msg.Mensagem = QString::fromUtf8(body);
            if (h.separators < 13)
                msg.Mensagem.remove(0, 13 - h.separators);
            body = QByteArrayView();
        }

        if (!router)
            FPingRequestTime = FPingResponseTime = nowAsDayCount();

        if (isLivenessQuery(msg) && ResponderIsLive(msg))
            return;

        if (router) {
            TratarMensagemRouter(msg);
            return;
        }

        if (ConhecerRotaAoReceberMensagem() && IndexOfRota(msg.IDOrigem) == -1)
            PesquisaRota(msg.IDOrigem);
        TratarPacote(msg, body);
    } catch (const std::exception& e) {
        Log(TLogType::ltError, kTraceRecebido + errorText(e));
    }
}

bool TClientProtocol::ResponderIsLive(const TProtMsg& pMsg)
{
    try {
        QString texto;
        bool vivo = true;
        OnIsLiveRequest.raise(texto, vivo);
        TProtMsg answer = pMsg;
        answer.Parametro1 = vivo ? QStringLiteral("True") : QStringLiteral("False");
        answer.IDDestino = answer.IDOrigem;
        answer.IDOrigem = SessionID();
        answer.Acao = answer.Acao + wire::kResultSuffix;
        answer.Mensagem = texto;
        answer.Controle.clear(); // a peer's marker must never select file mode for the answer
        SendReply(answer);
        return true;
    } catch (const std::exception& e) {
        Log(TLogType::ltError, QStringLiteral("[TClientProtocol.ClientePublishReceived.islive.get] ") + errorText(e));
        return false;
    }
}

// --- Reassembly (main thread) ----------------------------------------------------------------

int TClientProtocol::IndexOfArquivo(const QString& id) const
{
    for (size_t i = FArquivos.size(); i-- > 0;)
        if (FArquivos[i].ID == id)
            return int(i);
    return -1;
}

void TClientProtocol::RemoverArquivo(int index)
{
    m_bytesParciais -= FArquivos[size_t(index)].Bytes.size();
    FArquivos.erase(FArquivos.begin() + index);
}

int TClientProtocol::PartialMessageCount() const
{
    return int(FArquivos.size());
}

qint64 TClientProtocol::PartialMessageBytes() const
{
    return m_bytesParciais;
}

void TClientProtocol::DescartarParciaisVencidos()
{
    if (FArquivos.empty())
        return;
    const double now = nowAsDayCount();
    const qint64 limite = m_options.Limits.PartialIdle.count();
    for (size_t i = FArquivos.size(); i-- > 0;) {
        if (wholeSecondsBetween(now, FArquivos[i].UltimoPacote) < limite)
            continue;
        Log(TLogType::ltWarning, kTraceRecebido
                                     + QStringLiteral("Mensagem parcial %1 sem pacotes há %2 s descartada (%3 bytes)")
                                           .arg(trecho(FArquivos[i].ID))
                                           .arg(limite)
                                           .arg(FArquivos[i].Bytes.size()));
        RemoverArquivo(int(i));
    }
}

// Counts `bytes` just appended to buffer `index`, dropping the oldest other buffers to make room.
// False (and the buffer dropped) when that buffer alone passes the limit. `index` follows the
// removals.
bool TClientProtocol::ContarBytesParciais(int& index, qint64 bytes)
{
    const qint64 limite = m_options.Limits.PartialBytes;
    QByteArray& buffer = FArquivos[size_t(index)].Bytes;
    if (buffer.size() > limite) {
        Log(TLogType::ltWarning, kTraceRecebido
                                     + QStringLiteral("Mensagem parcial %1 passa de %2 bytes; descartada")
                                           .arg(trecho(FArquivos[size_t(index)].ID))
                                           .arg(limite));
        buffer.truncate(buffer.size() - bytes); // the removal subtracts what was counted
        RemoverArquivo(index);
        return false;
    }
    m_bytesParciais += bytes;
    while (m_bytesParciais > limite) {
        const int oldest = index == 0 ? 1 : 0;
        Log(TLogType::ltWarning, kTraceRecebido
                                     + QStringLiteral("Limite de %1 bytes em mensagens parciais: %2 descartada (%3 bytes)")
                                           .arg(limite)
                                           .arg(trecho(FArquivos[size_t(oldest)].ID))
                                           .arg(FArquivos[size_t(oldest)].Bytes.size()));
        RemoverArquivo(oldest);
        if (oldest < index)
            --index;
    }
    return true;
}

// `body` is the packet's text in UTF-8 while m.Mensagem is not decoded yet, null once it is.
void TClientProtocol::TratarPacote(TProtMsg& m, QByteArrayView body)
{
    const auto decodificar = [&] {
        if (!body.isNull())
            m.Mensagem = QString::fromUtf8(body);
        body = QByteArrayView();
    };
    DescartarParciaisVencidos();

    if (m.Tipo == wire::kTypeFile && m.Acao == wire::kActionFileAck) {
        std::lock_guard lock(m_transfMutex);
        const auto it = FArquivosEmTransf.find(m.Parametro1);
        if (it != FArquivosEmTransf.end())
            it->second.UltimaConfimacao = nowAsDayCount();
    }

    // Every sender of this network marks its packets; an unmarked envelope is taken as one whole
    // message, a marker that does not read is refused.
    if (m.Controle.isEmpty()) {
        decodificar();
        ExternarMensagem(m);
        return;
    }
    const std::optional<PacketMarker> marker = parsePacketMarker(m.Controle);
    if (!marker)
        return; // refused (and logged) before the body was read
    const bool texto = marker->kind == PacketMarker::Kind::Text;

    int b = IndexOfArquivo(m.ID);
    if (texto && marker->last && b < 0) {
        decodificar();
        ExternarMensagem(m);
        return;
    }
    if (b < 0) {
        const size_t limite = size_t(std::max(1, m_options.Limits.PartialMessages));
        while (FArquivos.size() >= limite) {
            Log(TLogType::ltWarning, kTraceRecebido
                                         + QStringLiteral("Limite de %1 mensagens parciais: %2 descartada")
                                               .arg(limite)
                                               .arg(trecho(FArquivos.front().ID)));
            RemoverArquivo(0);
        }
        ArquivoParcial novo;
        novo.ID = m.ID;
        FArquivos.push_back(std::move(novo));
        b = int(FArquivos.size()) - 1;
    }
    FArquivos[size_t(b)].UltimoPacote = nowAsDayCount();

    if (!texto) {
        TProtMsg ack;
        InicializarProtMsg(ack);
        ack.IDDestino = m.IDOrigem;
        ack.IDOrigem = SessionID();
        ack.Tipo = wire::kTypeFile;
        ack.Acao = wire::kActionFileAck;
        ack.Parametro1 = m.ID;
        ack.Mensagem = DescricaoToStr(GetInformacoesCliente());
        SendReply(ack);
    } else {
        // Straight from UTF-8 into the buffer; a body that is not UTF-8 takes Qt's replacements.
        QByteArray& buffer = FArquivos[size_t(b)].Bytes;
        const qsizetype before = buffer.size();
        if (body.isNull() || !cp1252::appendFromUtf8(buffer, body)) {
            decodificar();
            buffer.append(cp1252::encode(m.Mensagem));
        }
        if (!ContarBytesParciais(b, buffer.size() - before))
            return;
    }

    if (marker->last) {
        if (texto)
            m.Mensagem = cp1252::decode(FArquivos[size_t(b)].Bytes);
        else
            decodificar();
        RemoverArquivo(b);
        ExternarMensagem(m);
        return;
    }
    if (!texto) {
        decodificar();
        ExternarMensagem(m);
    }
}

// --- Delivery (main thread) ------------------------------------------------------------------

void TClientProtocol::ExternarMensagem(const TProtMsg& msg)
{
    QString trace = QStringLiteral("1");
    try {
        OnReciveMsg.raise(msg);
        trace = QStringLiteral("2");
        OnReciveMsg2.raise(this, msg);
        trace = QStringLiteral("3");
        std::vector<IZOQMensageriaListenerNewMsgPtr> listeners;
        {
            std::lock_guard lock(m_listenersMutex);
            if (FListeners)
                listeners = *FListeners;
        }
        trace = QStringLiteral("3.1");
        if (!listeners.empty()) {
            const bool posted = m_listenerDelivery.post([listeners = std::move(listeners), msg] {
                for (const auto& listener : listeners) {
                    try {
                        listener->NewMsg(msg);
                    } catch (...) {
                    }
                }
            });
            if (!posted)
                Log(TLogType::ltWarning, QStringLiteral("[TClientProtocol.ExternarMensagem] %1 mensagens esperam os "
                                                        "ouvintes; mensagem %2 não entregue a eles")
                                             .arg(m_options.Limits.ListenerBacklog)
                                             .arg(trecho(msg.ID)));
        }
        trace = QStringLiteral("3.2");
    } catch (const std::exception& e) {
        Log(TLogType::ltError,
            QStringLiteral("[TClientProtocol.ExternarMensagem] [trace: ") + trace + QStringLiteral("] ") + errorText(e));
    }
}

void TClientProtocol::RegisterListener(const IZOQMensageriaListenerNewMsgPtr& pListener)
{
    std::lock_guard lock(m_listenersMutex);
    if (!FListeners)
        FListeners = std::make_unique<std::vector<IZOQMensageriaListenerNewMsgPtr>>();
    if (std::find(FListeners->begin(), FListeners->end(), pListener) == FListeners->end())
        FListeners->push_back(pListener);
}

void TClientProtocol::UnregisterListener(const IZOQMensageriaListenerNewMsgPtr& pListener)
{
    std::lock_guard lock(m_listenersMutex);
    if (!FListeners)
        return;
    const auto it = std::find(FListeners->begin(), FListeners->end(), pListener);
    if (it != FListeners->end())
        FListeners->erase(it);
}

} // namespace panora
