// TClientProtocol: the receive path, reassembly of packets and delivery to the owner.
#include "messaging/client_protocol.h"

#include "messaging/client_packets.h"
#include "messaging/clock.h"
#include "messaging/cp1252.h"

#include <algorithm>
#include <cstring>
#include <thread>

namespace panora {

namespace {

const QString kSysRouter = QStringLiteral("sys.router");
const QString kTraceRecebido = QStringLiteral("[TClientProtocol.ClientePublishReceived] ");

QString errorText(const std::exception& e)
{
    return QString::fromUtf8(e.what());
}

// An envelope has 14 fields, so at least 13 separators. '|' never occurs inside a multi-byte
// UTF-8 sequence, so the raw bytes can be searched without decoding them. Returns the offset of
// Mensagem (just past the 13th separator), or -1.
qsizetype inicioDaMensagem(const QByteArray& payload)
{
    const char* begin = payload.constData();
    const char* p = begin;
    const char* end = p + payload.size();
    for (int found = 0; found < 13; ++found) {
        p = static_cast<const char*>(std::memchr(p, '|', size_t(end - p)));
        if (!p)
            return -1;
        ++p;
    }
    return p - begin;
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
        const qsizetype inicio = inicioDaMensagem(payload);
        if (inicio < 0) {
            Log(TLogType::ltWarning, kTraceRecebido + QStringLiteral("Envelope inválido descartado (%1 bytes)").arg(payload.size()));
            return;
        }
        // The 13 header fields first: an application packet with an unreadable marker is dropped
        // without decoding its body. Split at a separator, the UTF-8 decodes as the whole would.
        xMsgRetorno = TProtMsg();
        StrToProtMsg(xMsgRetorno, QString::fromUtf8(payload.constData(), inicio));
        const bool semMarcador = !xMsgRetorno.Controle.isEmpty() && !parsePacketMarker(xMsgRetorno.Controle);
        const bool aplicacao = xMsgRetorno.Tipo != kSysRouter
            && !(xMsgRetorno.Tipo.compare(QLatin1String("islive"), Qt::CaseInsensitive) == 0
                 && xMsgRetorno.Acao.compare(QLatin1String("get"), Qt::CaseInsensitive) == 0);
        if (!(aplicacao && semMarcador))
            xMsgRetorno.Mensagem = QString::fromUtf8(payload.constData() + inicio, payload.size() - inicio);

        const bool router = xMsgRetorno.Tipo == kSysRouter;
        if (!router)
            FPingRequestTime = FPingResponseTime = nowAsDayCount();

        if (xMsgRetorno.Tipo.compare(QLatin1String("islive"), Qt::CaseInsensitive) == 0
            && xMsgRetorno.Acao.compare(QLatin1String("get"), Qt::CaseInsensitive) == 0 && ResponderIsLive())
            return;

        if (router) {
            TratarMensagemRouter();
            return;
        }

        if (ConhecerRotaAoReceberMensagem() && IndexOfRota(xMsgRetorno.IDOrigem) == -1)
            PesquisaRota(xMsgRetorno.IDOrigem);
        TratarPacote();
    } catch (const std::exception& e) {
        Log(TLogType::ltError, kTraceRecebido + errorText(e));
    }
}

bool TClientProtocol::ResponderIsLive()
{
    try {
        QString texto;
        bool vivo = true;
        OnIsLiveRequest.raise(texto, vivo);
        TProtMsg answer = xMsgRetorno;
        answer.Parametro1 = vivo ? QStringLiteral("True") : QStringLiteral("False");
        answer.IDDestino = answer.IDOrigem;
        answer.IDOrigem = SessionID();
        answer.Acao = answer.Acao + QStringLiteral(".result");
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
        if (SegundosEntre(now, FArquivos[i].UltimoPacote) < limite)
            continue;
        Log(TLogType::ltWarning, kTraceRecebido
                                     + QStringLiteral("Mensagem parcial %1 sem pacotes há %2 s descartada (%3 bytes)")
                                           .arg(trecho(FArquivos[i].ID))
                                           .arg(limite)
                                           .arg(FArquivos[i].Bytes.size()));
        RemoverArquivo(int(i));
    }
}

// Makes room for `bytes` more in buffer `index` by dropping the oldest other buffers. False (and
// the buffer dropped) when that buffer alone would pass the limit. `index` follows the removals.
bool TClientProtocol::ReservarBytesParciais(int& index, qint64 bytes)
{
    const qint64 limite = m_options.Limits.PartialBytes;
    if (FArquivos[size_t(index)].Bytes.size() + bytes > limite) {
        Log(TLogType::ltWarning, kTraceRecebido
                                     + QStringLiteral("Mensagem parcial %1 passa de %2 bytes; descartada")
                                           .arg(trecho(FArquivos[size_t(index)].ID))
                                           .arg(limite));
        RemoverArquivo(index);
        return false;
    }
    while (m_bytesParciais + bytes > limite) {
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

void TClientProtocol::TratarPacote()
{
    TProtMsg& m = xMsgRetorno;
    DescartarParciaisVencidos();

    if (m.Tipo == QLatin1String("arquivo") && m.Acao == QLatin1String("b.event")) {
        std::lock_guard lock(m_transfMutex);
        const auto it = FArquivosEmTransf.find(m.Parametro1);
        if (it != FArquivosEmTransf.end())
            it->second.UltimaConfimacao = nowAsDayCount();
    }

    // Every sender of this network marks its packets; an unmarked envelope is taken as one whole
    // message, a marker that does not read is refused.
    if (m.Controle.isEmpty()) {
        ExternarMensagem();
        return;
    }
    const std::optional<PacketMarker> marker = parsePacketMarker(m.Controle);
    if (!marker) {
        Log(TLogType::ltWarning,
            kTraceRecebido + QStringLiteral("Pacote com marcador inválido descartado: ") + trecho(m.Controle));
        return;
    }
    const bool texto = marker->kind == PacketMarker::Kind::Text;

    int b = IndexOfArquivo(m.ID);
    if (texto && marker->last && b < 0) {
        ExternarMensagem();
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
        ack.Tipo = QStringLiteral("arquivo");
        ack.Acao = QStringLiteral("b.event");
        ack.Parametro1 = m.ID;
        ack.Mensagem = DescricaoToStr(GetInformacoesCliente());
        SendReply(ack);
    } else {
        const QByteArray bytes = cp1252::encode(m.Mensagem);
        if (!ReservarBytesParciais(b, bytes.size()))
            return;
        FArquivos[size_t(b)].Bytes.append(bytes);
        m_bytesParciais += bytes.size();
    }

    if (marker->last) {
        if (texto)
            m.Mensagem = cp1252::decode(FArquivos[size_t(b)].Bytes);
        RemoverArquivo(b);
        ExternarMensagem();
        if (texto)
            m.Mensagem.clear();
        return;
    }
    if (!texto)
        ExternarMensagem();
}

// --- Delivery (main thread) ------------------------------------------------------------------

void TClientProtocol::ExternarMensagem()
{
    // A copy: a handler that processes events may receive the next message meanwhile.
    const TProtMsg msg = xMsgRetorno;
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
        for (const auto& listener : listeners) {
            std::thread([listener, msg] {
                try {
                    listener->NewMsg(msg);
                } catch (...) {
                }
            }).detach();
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
