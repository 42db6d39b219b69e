#pragma once
// The OEE overview's two tables read into the records the screen shows.
#include "app/screens/overview_screen.h"
#include "messaging/dataset.h"

#include <optional>

namespace panora {

// The indicator table's current row ("tkpi.atualizar"); none when the table has no row. Throws
// DatasetError when a column is missing or holds something else.
std::optional<TIndicadoresSemana> LerIndicadoresSemana(const Dataset& pTabela);

// The chart table ("grafico.result"): for "MES", "SEM" and "DIA" the first row whose TIPO equals
// the code in any letter case; a period without a row stays empty. Throws like the above.
TPeriodosOEE LerPeriodosOEE(const Dataset& pTabela);

} // namespace panora
