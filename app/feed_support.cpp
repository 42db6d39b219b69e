/*
 * Decodes transport text into a standalone table and formats day-count date-times with a QDateTime
 * pattern, for the controller's table handlers.
 */
#include "app/feed_support.h"

#include "messaging/clock.h"
#include "messaging/transport.h"

namespace panora {

Dataset DecodificarTabela(const QString& pTexto)
{
    Dataset table;
    TZOQFDTransport::ConvertFromString(table, pTexto);
    return table;
}

QString FormatarDataHora(double pDataHora, const QString& pFormato)
{
    return fromDayCount(pDataHora).toString(pFormato);
}

} // namespace panora
