/*
 * Builds relevant facts: maps the AREA text to a plant area, and decodes a fact's picture from a
 * stream through DecodeImage.
 */
#include "domain/fato_relevante.h"

#include "domain/image_decode.h"

#include <QIODevice>

#include <stdexcept>

namespace panora {

EArea AreaFromString(const QString& pArea)
{
    EArea area = EArea::arNenhum;
    // Example: "M81 Infra" passes both later tests, so the last assignment wins and the result is
    // arInfra.
    if (pArea.contains(u"M44") || pArea.contains(u"Produção") || pArea.contains(u"Producao"))
        area = EArea::arProducao;
    if (pArea.contains(u"M81") || pArea.contains(u"Compras"))
        area = EArea::arCompras;
    if (pArea.contains(u"M82") || pArea.contains(u"Infra"))
        area = EArea::arInfra;
    return area;
}

TFatoRelevante::TFatoRelevante(const QString& pArea, double pDataHora, std::int32_t pGravidade,
                               const QString& pMensagem)
    : DATA_HORA(pDataHora)
    , GRAVIDADE(pGravidade)
    , MENSAGEM(pMensagem)
    , AREA(AreaFromString(pArea))
{
}

void TFatoRelevante::LoadImagem(QIODevice* pStream)
{
    if (!pStream)
        return;
    if (!pStream->isOpen())
        pStream->open(QIODevice::ReadOnly);
    // Rewinds first, so a stream that was already read still yields the whole picture.
    pStream->seek(0);
    const QByteArray bytes = pStream->readAll();
    // Cleared before decoding, so that if DecodeImage throws, IMAGEM is left empty rather than
    // holding the previous picture.
    IMAGEM = QImage();
    IMAGEM = DecodeImage(bytes); // throws on bytes that are not a picture
}

} // namespace panora
