// The messaging client's receive path without a network: each input is one or more publication
// payloads (separated by the two bytes 00 FF) handed to TClientProtocol::ClientePublishReceived,
// so that sequences of packets, router messages and liveness queries are explored together.
// One client lives for the whole run: reassembly buffers, routes and the pending queue carry over
// from input to input, and must stay within their bounds.
#include "messaging/client_protocol.h"

#include <QByteArray>
#include <QCoreApplication>

#include <cstdint>
#include <cstdio>
#include <cstdlib>

using namespace panora;

namespace {

void require(bool condition, const char* what)
{
    if (!condition) {
        std::fprintf(stderr, "receive invariant broken: %s\n", what);
        std::abort();
    }
}

TClientProtocolOptions fuzzOptions()
{
    TClientProtocolOptions options = TClientProtocolOptions::defaults();
    options.Limits.PartialBytes = 8 << 20;
    options.Limits.PartialMessages = 64;
    options.Limits.PendingMessages = 256;
    options.Limits.Routes = 256;
    options.Limits.QueuedReplies = 1000;
    options.Limits.PoolThreads = 2;
    return options;
}

TClientProtocol& client()
{
    static int argc = 1;
    static char name[] = "receive_fuzz";
    static char* argv[] = {name, nullptr};
    static QCoreApplication app(argc, argv);
    static TClientProtocol* instance = [] {
        auto* c = new TClientProtocol(fuzzOptions());
        c->setNome(QStringLiteral("FUZZ"));
        c->setNomeInstancia(QStringLiteral("FUZZ_1"));
        c->setGrupo(QStringLiteral("g"));
        c->setSubGrupo(QStringLiteral("s"));
        c->OnReciveMsg = [](const TProtMsg& m) { require(m.Mensagem.size() <= (8 << 20), "delivered more than held"); };
        c->OnIsLiveRequest = [](QString& text, bool& alive) {
            text = QStringLiteral("ok");
            alive = true;
        };
        c->OnLog = [](TLogType, const QString&) {};
        return c;
    }();
    return *instance;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    TClientProtocol& c = client();
    const QByteArray input = QByteArray::fromRawData(reinterpret_cast<const char*>(data), qsizetype(size));
    static const QByteArray separator("\x00\xFF", 2);
    qsizetype start = 0;
    while (start <= input.size()) {
        qsizetype end = input.indexOf(separator, start);
        if (end < 0)
            end = input.size();
        c.ClientePublishReceived(QByteArray(input.constData() + start, end - start));
        start = end + separator.size();
    }
    const auto& limits = c.Options().Limits;
    require(c.PartialMessageCount() <= limits.PartialMessages, "partial message count over its limit");
    require(c.PartialMessageBytes() <= limits.PartialBytes, "partial bytes over their limit");
    require(c.PartialMessageBytes() >= 0, "partial bytes negative");
    require(c.PendingMessageCount() <= limits.PendingMessages, "pending queue over its limit");
    require(c.Rotas().size() <= size_t(limits.Routes), "route table over its limit");
    // Answers are refused beyond the limit; one sweep may wait besides them.
    require(c.QueuedTaskCount() <= limits.QueuedReplies + 1, "send tasks pile up");
    return 0;
}
