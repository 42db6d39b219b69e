// Route descriptor text from the network, and descriptors with arbitrary numbers written to text.
#include "messaging/cp1252.h"
#include "messaging/prot_msg.h"

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>

using namespace panora;

namespace {

void require(bool condition, const char* what)
{
    if (!condition) {
        std::fprintf(stderr, "descriptor invariant broken: %s\n", what);
        std::abort();
    }
}

void checkText(const QString& text)
{
    TProClienteDescricao d;
    StrToDescricao(d, text);
    for (const QString* field : {&d.Grupo, &d.SubGrupo, &d.Nome, &d.NomeInstancia, &d.ID, &d.Versao, &d.Descricao,
                                 &d.Propriedades, &d.Dominio, &d.Metodos, &d.Eventos, &d.RouterID})
        require(!field->contains(u'|'), "a text field holds a separator");

    TProClienteDescricao again;
    StrToDescricao(again, DescricaoToStr(d));
    require(again == d, "re-parse of the written descriptor differs");
}

// Numbers taken straight from the input: every value must be written and read back sensibly.
void checkValues(const uint8_t* data, size_t size)
{
    if (size < 16)
        return;
    TProClienteDescricao d;
    std::memcpy(&d.DtUltimaMsg, data, 8);
    qint32 type = 0;
    std::memcpy(&type, data + 8, 4);
    std::memcpy(&d.Disponibilidade, data + 12, 4);
    d.TipoComunicacao = static_cast<TComunicationType>(type);
    d.ConhecerRotaAoReceberMensagem = (data[0] & 1) != 0;

    const QString written = DescricaoToStr(d);
    TProClienteDescricao back;
    StrToDescricao(back, written);
    // Dates outside the years 1 to 9999 are written empty and read back as 0.
    const bool writable = std::isfinite(d.DtUltimaMsg) && d.DtUltimaMsg > -693592.0 && d.DtUltimaMsg < 2958465.0;
    if (writable)
        require(DescricaoToStr(back) == written, "writing the read-back descriptor changes the text");
    else if (!std::isfinite(d.DtUltimaMsg) || std::fabs(d.DtUltimaMsg) > 3e6)
        require(back.DtUltimaMsg == 0.0, "an unwritable date did not read back as 0");
    require(back.Disponibilidade == d.Disponibilidade, "Disponibilidade changed");
    require(back.TipoComunicacao == d.TipoComunicacao, "TipoComunicacao changed");
    require(back.ConhecerRotaAoReceberMensagem == d.ConhecerRotaAoReceberMensagem, "flag changed");
    if (writable && d.DtUltimaMsg >= 0) {
        // Kept to the second: truncated, plus rounding to the millisecond.
        const double diff = d.DtUltimaMsg - back.DtUltimaMsg;
        require(diff > -0.001 / 86400 && diff < 1.001 / 86400, "DtUltimaMsg not kept to the second");
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const QByteArrayView bytes(reinterpret_cast<const char*>(data), static_cast<qsizetype>(size));
    checkText(QString::fromUtf8(bytes));
    checkText(cp1252::decode(bytes));
    checkValues(data, size);
    return 0;
}
