#pragma once
// What the controller calls on the OEE overview (TFormGeral). The controller keeps the last
// indicator and chart tables; app/ turns them into these records. UI thread only.
#include "app/screens/fact_list_view.h"

#include <QString>
#include <optional>

namespace panora {

// The current row of the indicator table ("tkpi.atualizar"); absent when the table has no row.
struct TIndicadoresSemana {
    int SEMANA = 0;
    QString ANO;
    double TOTAL_HRS_SETUP = 0.0;
    double TOTAL_HRS_PRODUCAO = 0.0;
    double TOTAL_HRS_TEMPO_ESPERA = 0.0;
    double TOTAL_HRS_MOTIVO_PARADA = 0.0;
};

// One period row of the chart table ("grafico.result").
struct TPeriodoOEE {
    QString TITULO;
    double DISPONIBILIDADE = 0.0;
    double PERFORMANCE = 0.0;
    double QUALIDADE = 0.0;
    double OEE = 0.0;
};

// The month, week and day columns; a period without its row is shown empty.
struct TPeriodosOEE {
    std::optional<TPeriodoOEE> Mes, Semana, Dia;
};

class IOverviewScreen {
public:
    virtual ~IOverviewScreen() = default;

    virtual void AtualizarIndicadores(const std::optional<TIndicadoresSemana>& pIndicadores) = 0;
    virtual void AtualizarGrafico(const TPeriodosOEE& pPeriodos) = 0;
    virtual IFactListView& ListaFatos() = 0;
};

} // namespace panora
