/*
 * Builds the one-line summary of whatever screen the main window shows. It switches on the current
 * screen, downcasts that screen's widget to its concrete form and reads counts and label text from
 * it, with one helper each for the overview and floor-plan screens. The screen's name always
 * leads; the text after it is added only when the cast succeeds and yields something, so an
 * unmatched screen or a failed cast gives the name alone.
 */
#include "terminal/screen_report.h"

#include "ui/indicators/form_fatos_relevantes.h"
#include "ui/indicators/form_geral.h"
#include "ui/production/floor_plan_screen.h"
#include "ui/production/form_programacao_fabrica.h"
#include "ui/shell/form_principal.h"

#include <QLabel>

namespace panora {

namespace {

QString ResumoGeral(const TFormGeral& geral)
{
    QStringList oee;
    for (const TTextosPeriodo& period : geral.TextosPeriodosAtuais())
        oee << period.Titulo + QLatin1Char(' ') + period.OEE;
    // The three string arguments fill %1 to %3 in one call and the integer fills %4 in a second
    // call; the setup figure is the first entry of the current indicator values, and the facts
    // count falls back to 0 when the list has no model yet.
    return QStringLiteral("%1; OEE %2; setup %3; %4 fatos")
        .arg(geral.lblPeriodo()->text(), oee.join(QStringLiteral(", ")),
             geral.TextosIndicadoresAtuais().Valores[0])
        .arg(geral.lswFatosRelevantes()->model() ? geral.lswFatosRelevantes()->model()->rowCount() : 0);
}

QString ResumoPlanta(const TFormPlantaFabrica& planta)
{
    const TZOQFMXMapaFabrica& mapa = *planta.ZOQFMXMapaFabrica1();
    // Machines are summed over every tab with a non-null plant; a tab whose plant is null still
    // counts as a sector but adds no machines, so for example 3 tabs with 5, 8 and a null plant
    // give "3 setores, 13 maquinas".
    std::size_t tiles = 0;
    for (int i = 0; i < mapa.QtdeAbas(); ++i)
        if (const TZOQFMXPlantaBaixa* p = mapa.Planta(i))
            tiles += p->Maquinas().size();
    return QStringLiteral("%1 setores, %2 maquinas").arg(mapa.QtdeAbas()).arg(tiles);
}

} // namespace

QString ResumoTelaAtual(TFormPrincipal& mainWindow)
{
    const ETelaAtual tela = mainWindow.TelaAtual();
    QString resumo;
    switch (tela) {
    case ETelaAtual::Geral:
        if (auto* geral = dynamic_cast<TFormGeral*>(mainWindow.OverviewScreen()))
            resumo = ResumoGeral(*geral);
        break;
    case ETelaAtual::ProgramacaoFabrica:
        if (auto* programacao = dynamic_cast<TFormProgramacaoFabrica*>(mainWindow.ProgrammingScreen()))
            resumo = QStringLiteral("%1 maquinas, %2 linhas na pagina")
                         .arg(programacao->Chart().Maquinas().size())
                         .arg(programacao->Chart().LinhasNormais().size());
        break;
    case ETelaAtual::PlantaFabrica:
        if (auto* planta = dynamic_cast<TFormPlantaFabrica*>(mainWindow.FloorPlanScreen()))
            resumo = ResumoPlanta(*planta);
        break;
    case ETelaAtual::FatosRelevantes:
        if (auto* fatos = dynamic_cast<TFormFatosRelevantes*>(mainWindow.FactsScreen()))
            resumo = QStringLiteral("%1 fatos")
                         .arg(fatos->lswFatosRelevantes()->model()
                                  ? fatos->lswFatosRelevantes()->model()->rowCount()
                                  : 0);
        break;
    default:
        break;
    }
    // With an empty summary the result is the name alone, as for screens reaching the default case
    // or a widget of another type.
    const QString nome = screenName(tela);
    return resumo.isEmpty() ? nome : nome + QStringLiteral(": ") + resumo;
}

} // namespace panora
