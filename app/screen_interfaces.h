#pragma once
// The small interfaces between the controller and the screens. The controller calls the main
// window through IMainWindow; the shell calls the controller through IShellController. The
// program's main wires the two; neither side includes the other.
#include "app/config_panora.h"
#include "app/fact_list_model.h"
#include "app/screens/facts_screen.h"
#include "app/screens/floor_plan_screen.h"
#include "app/screens/overview_screen.h"
#include "app/screens/programming_screen.h"

#include <QString>
#include <optional>

namespace panora {

// Which screen the form host shows. ETelaPanora has no menu or setup value, hence this one.
enum class ETelaAtual {
    Nenhuma, // before the first opening
    Menu,
    Setup,
    Geral,
    ProgramacaoFabrica,
    FatosRelevantes,
    PlantaFabrica,
};

// Short name of a screen in logs, health reports and screenshot files ("geral", "programacao", ...).
QString screenName(ETelaAtual screen);

// What the controller calls on the main window. UI thread only.
class IMainWindow {
public:
    virtual ~IMainWindow() = default;

    // Shows the text in a blocking message box unless it is blank after trimming.
    virtual void MostrarMensagem(const QString& pMensagem) = 0;
    virtual void IrParaPrincipal() = 0;
    virtual void IrParaGeral() = 0;
    virtual void IrParaProgramacaoFabrica() = 0;
    virtual void IrParaFatosRelevantes() = 0;
    virtual void IrParaPlantaFabrica() = 0;
    virtual void IrParaSetup() = 0;
    // Page label := "<PaginaAtual> de <PaginaTotal>".
    virtual void AtualizarPaginacao(int PaginaAtual, int PaginaTotal) = 0;
    // The screen the form host currently shows ("X is current").
    virtual ETelaAtual TelaAtual() const = 0;
    // Whether the programming screen has been opened at least once.
    virtual bool ProgramacaoFoiAberta() const = 0;

    // Each screen through its own interface; null until the form host has created it.
    virtual IProgrammingScreen* ProgrammingScreen() = 0;
    virtual IOverviewScreen* OverviewScreen() = 0;
    virtual IFloorPlanScreen* FloorPlanScreen() = 0;
    virtual IFactsScreen* FactsScreen() = 0;
};

// What the shell calls on the controller. UI thread only.
class IShellController {
public:
    virtual ~IShellController() = default;

    // The terminal configuration, owned by the controller.
    virtual TConfigPanora& Configuracao() = 0;
    // (Re)connects with the current configuration.
    virtual void MensageriaConectar() = 0;
    virtual void MensageriaDesconectar() = 0;
    virtual bool IsConnected() const = 0;
    // Whole minutes since the server route last spoke.
    virtual int MinutosInativos() const = 0;
    // The relevant-fact list the fact list views observe.
    virtual TFatosRelevantesModel& FatosRelevantes() = 0;
    // The last indicator and chart tables received, as the OEE overview shows them. Throw when a
    // table lacks a column the screen reads.
    virtual std::optional<TIndicadoresSemana> IndicadoresSemana() const = 0;
    virtual TPeriodosOEE PeriodosOEE() const = 0;
    // Sends one request to the production server's route; returns at once.
    virtual void EnviarMensagem(const QString& pTipo, const QString& pAcao, const QString& pReservado1,
                                const QString& pReservado2, const QString& pReservado3,
                                const QString& pMensagem) = 0;
};

} // namespace panora
