// Envelope text from the network: bytes read as UTF-8 and as Windows-1252, parsed, written, parsed again.
#include "messaging/cp1252.h"
#include "messaging/prot_msg.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>

using namespace panora;

namespace {

// Aborting makes the fuzzer record the input that broke the rule as a crash.
void require(bool condition, const char* what)
{
    if (!condition) {
        std::fprintf(stderr, "envelope invariant broken: %s\n", what);
        std::abort();
    }
}

// True when the text has all thirteen separators and its flag field is "0" or "1": then writing
// the parsed envelope gives the text back unchanged.
bool isCanonical(const QString& text)
{
    qsizetype start = 0;
    // Fields are counted from 0, so field 5 is the text between the fifth and sixth '|'; in
    // "a|b|c|d|e|1|" it is "1".
    for (int field = 0; field < 13; ++field) {
        const qsizetype sep = text.indexOf(u'|', start);
        if (sep < 0)
            return false;
        if (field == 5) {
            const QStringView flag = QStringView(text).mid(start, sep - start);
            if (flag != u"0" && flag != u"1")
                return false;
        }
        start = sep + 1;
    }
    return true;
}

QString check(const QString& text)
{
    TProtMsg msg;
    StrToProtMsg(msg, text);
    for (const QString* field : {&msg.Versao, &msg.ID, &msg.IDOrigem, &msg.IDDestino, &msg.Controle, &msg.Tipo,
                                 &msg.Acao, &msg.Parametro1, &msg.Parametro2, &msg.Parametro3, &msg.Parametro4,
                                 &msg.Parametro5})
        require(!field->contains(u'|'), "a field before Mensagem holds a separator");
    require(msg.Mensagem.size() <= text.size(), "Mensagem longer than the text");

    const QString written = ProtMsgToStr(msg);
    TProtMsg again;
    StrToProtMsg(again, written);
    // The written text must parse to an equal envelope even when the input was not canonical, so
    // writing is stable after one round.
    require(again == msg, "re-parse of the written envelope differs");
    if (isCanonical(text))
        require(written == text, "canonical text not written back unchanged");
    return written;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const QByteArrayView bytes(reinterpret_cast<const char*>(data), static_cast<qsizetype>(size));

    // This UTF-8 result is not compared with the bytes, because invalid sequences decode to
    // replacement characters; only the Windows-1252 path below checks bytes.
    check(QString::fromUtf8(bytes));

    const QString text = cp1252::decode(bytes);
    const QString written = check(text);
    if (isCanonical(text))
        require(cp1252::encode(written) == bytes, "Windows-1252 bytes not written back unchanged");
    return 0;
}
