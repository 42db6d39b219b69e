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

} // namespace panora
