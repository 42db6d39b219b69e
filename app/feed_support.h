#pragma once
// Helpers shared by the controller's handlers of server tables.
#include "messaging/dataset.h"

#include <QString>

namespace panora {

// Decodes a table received as transport text into a temporary dataset (cursor on the first row).
// Throws TransportError when the text is not a table.
Dataset DecodificarTabela(const QString& pTexto);

// Text of a date-time day count formatted with a QDateTime pattern (e.g. "HH:mm").
QString FormatarDataHora(double pDataHora, const QString& pFormato);

// A date-time as requests carry it: the regional short date, a blank and the regional long time
// without a time zone (pt_BR: "05/06/2024 14:30:00").
QString DataHoraRegional(const QDateTime& pDataHora);

} // namespace panora
