/*
 * Sets up a machine's alert state: the alert time starts four minutes back, and the alert image is
 * blacked out before any new copy replaces it.
 */
#include "domain/maquina_info.h"

#include "messaging/clock.h"

#include <cmath>

namespace panora {

namespace {
double horaDoDia(double diaContado)
{
    // Fractional part of a day count, e.g. 46000.75 gives 0.75.
    return diaContado - std::floor(diaContado);
}
} // namespace

TMaquinaInfo::TMaquinaInfo() : TimeAlerta(horaDoDia(nowAsDayCount()) - 4.0 / (24.0 * 60.0)) {}

void TMaquinaInfo::SetAlerta(const QImage* pImagem)
{
    PreencherImagem(ALERTA_FOTO, 0xFF000000);
    if (!pImagem)
        return;
    TimeAlerta = horaDoDia(nowAsDayCount());
    ALERTA_FOTO = pImagem->copy();
}

void PreencherImagem(QImage& imagem, quint32 argb)
{
    if (imagem.isNull())
        return;
    if (imagem.format() != QImage::Format_ARGB32 && imagem.format() != QImage::Format_ARGB32_Premultiplied)
        imagem = imagem.convertToFormat(QImage::Format_ARGB32_Premultiplied);
    imagem.fill(QColor::fromRgba(argb));
}

} // namespace panora
