// "indicadores": the indicator and chart tables of the OEE overview.
#include "app/feed_indicators.h"

#include "app/dm_principal.h"
#include "messaging/transport.h"

namespace panora {

namespace {

// The table keeps the last data received; a blank text empties it.
void AtualizarTabela(Dataset& pTabela, const QString& pTexto)
{
    // Whitespace-only text counts as blank; an open table loses its rows and an unopened one stays
    // as it is. Any other text replaces the contents through the transport decoder.
    if (pTexto.trimmed().isEmpty()) {
        if (pTabela.isOpen())
            pTabela.emptyRows();
        return;
    }
    TZOQFDTransport::ConvertFromString(pTabela, pTexto);
}

// Reads the five period columns of one row by index, without moving the cursor.
TPeriodoOEE LerPeriodo(const Dataset& pTabela, int pLinha)
{
    TPeriodoOEE period;
    period.TITULO = pTabela.cell(pLinha, QStringLiteral("TITULO")).asString();
    period.DISPONIBILIDADE = pTabela.cell(pLinha, QStringLiteral("DISPONIBILIDADE")).asFloat();
    period.PERFORMANCE = pTabela.cell(pLinha, QStringLiteral("PERFORMANCE")).asFloat();
    period.QUALIDADE = pTabela.cell(pLinha, QStringLiteral("QUALIDADE")).asFloat();
    period.OEE = pTabela.cell(pLinha, QStringLiteral("OEE")).asFloat();
    return period;
}

// Linear scan in which the first match wins, so a later row with the same TIPO is ignored; "Mes"
// and "mes" both match "MES".
std::optional<TPeriodoOEE> ProcurarPeriodo(const Dataset& pTabela, QLatin1String pCodigo)
{
    for (int row = 0; row < pTabela.recordCount(); ++row) {
        if (pTabela.cell(row, QStringLiteral("TIPO")).asString().compare(pCodigo, Qt::CaseInsensitive) == 0)
            return LerPeriodo(pTabela, row);
    }
    return std::nullopt;
}

} // namespace

std::optional<TIndicadoresSemana> LerIndicadoresSemana(const Dataset& pTabela)
{
    if (pTabela.recordCount() == 0)
        return std::nullopt;
    // Uses the cursor's row unless the cursor is past the end, which falls back to row 0: a
    // two-row table left at eof gives the first row's values.
    const int row = pTabela.eof() ? 0 : pTabela.recNo();
    TIndicadoresSemana indicadores;
    indicadores.SEMANA = pTabela.cell(row, QStringLiteral("SEMANA")).asInteger();
    indicadores.ANO = pTabela.cell(row, QStringLiteral("ANO")).asString();
    indicadores.TOTAL_HRS_SETUP = pTabela.cell(row, QStringLiteral("TOTAL_HRS_SETUP")).asFloat();
    indicadores.TOTAL_HRS_PRODUCAO = pTabela.cell(row, QStringLiteral("TOTAL_HRS_PRODUCAO")).asFloat();
    indicadores.TOTAL_HRS_TEMPO_ESPERA =
        pTabela.cell(row, QStringLiteral("TOTAL_HRS_TEMPO_ESPERA")).asFloat();
    indicadores.TOTAL_HRS_MOTIVO_PARADA =
        pTabela.cell(row, QStringLiteral("TOTAL_HRS_MOTIVO_PARADA")).asFloat();
    return indicadores;
}

TPeriodosOEE LerPeriodosOEE(const Dataset& pTabela)
{
    TPeriodosOEE periods;
    periods.Mes = ProcurarPeriodo(pTabela, QLatin1String("MES"));
    periods.Semana = ProcurarPeriodo(pTabela, QLatin1String("SEM"));
    periods.Dia = ProcurarPeriodo(pTabela, QLatin1String("DIA"));
    return periods;
}

// Read again on each call from the table MensagemIndicadores keeps, so it reflects the last
// "tkpi.atualizar" received.
std::optional<TIndicadoresSemana> TDMPrincipal::IndicadoresSemana() const
{
    return LerIndicadoresSemana(*FInfoIndicadores);
}

TPeriodosOEE TDMPrincipal::PeriodosOEE() const
{
    return LerPeriodosOEE(*FInfoGrafico);
}

void TDMPrincipal::MensagemIndicadores(const TProtMsg& pMsg)
{
    if (pMsg.Tipo != u"indicadores")
        return;
    // Chosen before the body runs, so the overview is told only when it was the current screen at
    // arrival; on other screens only the stored tables change.
    IOverviewScreen* geral =
        TelaAtual() == ETelaAtual::Geral && FMainWindow ? FMainWindow->OverviewScreen() : nullptr;
    TratarComLog("MensagemIndicadores", pMsg, [&] {
        // Each table is stored before the screen is told, so the screen's read sees the new data;
        // other actions of this type are ignored.
        if (pMsg.Acao == u"tkpi.atualizar") {
            AtualizarTabela(*FInfoIndicadores, pMsg.Mensagem);
            NoteArrival(DataKind::Indicators);
            if (geral)
                geral->AtualizarIndicadores(IndicadoresSemana());
        } else if (pMsg.Acao == u"grafico.result") {
            AtualizarTabela(*FInfoGrafico, pMsg.Mensagem);
            NoteArrival(DataKind::Indicators);
            if (geral)
                geral->AtualizarGrafico(PeriodosOEE());
        }
    });
}

} // namespace panora
