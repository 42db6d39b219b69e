#include "app/feed_support.h"

#include "messaging/clock.h"
#include "messaging/transport.h"

#include <QLocale>

namespace panora {

Dataset DecodificarTabela(const QString& pTexto)
{
    Dataset tabela;
    TZOQFDTransport::ConvertFromString(tabela, pTexto);
    return tabela;
}

QString FormatarDataHora(double pDataHora, const QString& pFormato)
{
    return fromDayCount(pDataHora).toString(pFormato);
}

QString DataHoraRegional(const QDateTime& pDataHora)
{
    const QLocale regional;
    QString hora = regional.timeFormat(QLocale::LongFormat);
    // Qt's long formats end in the time zone ("t"); the regional long time has none.
    hora.remove(QLatin1Char('t'));
    return regional.toString(pDataHora.date(), QLocale::ShortFormat) + QLatin1Char(' ') +
           regional.toString(pDataHora.time(), hora.trimmed());
}

} // namespace panora
