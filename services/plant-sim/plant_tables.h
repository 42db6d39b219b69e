#pragma once
// The plant's tables as the terminal reads them.
#include "messaging/dataset.h"
#include "services/plant-sim/plant_model.h"

namespace panora::plantsim {

// Indicator table (answer "tkpi.atualizar"): one row with the current ISO week, its year as text
// and the week's hours of setup, production, waiting and stops summed over every machine.
// Columns SEMANA (int32), ANO (string), TOTAL_HRS_SETUP, TOTAL_HRS_PRODUCAO,
// TOTAL_HRS_TEMPO_ESPERA, TOTAL_HRS_MOTIVO_PARADA (double, hours, two decimals).
Dataset indicatorTable(const PlantModel& model);

// Period table (answer "grafico.result"): rows "MES", "SEM", "DIA" in that order with TITULO
// ("MM/yy", "ww/yy" with the ISO week, "dd/MM/yy") and the plant's DISPONIBILIDADE,
// PERFORMANCE, QUALIDADE and OEE in percent (two decimals).
Dataset oeeChartTable(const PlantModel& model);

} // namespace panora::plantsim
