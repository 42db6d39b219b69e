#pragma once
// Screens that accept every call of the controller and keep nothing but the employee dictionary
// the chart feed writes into, for driving the controller without widgets.
#include "app/screen_interfaces.h"

namespace panora::fuzzing {

class NullScreens : public IProgrammingScreen,
                    public IProgrammingChart,
                    public IOverviewScreen,
                    public IFloorPlanScreen,
                    public IFactsScreen,
                    public IFactListView {
public:
    // IProgrammingChart
    void LimparMaquinas() override {}
    void LimparTarefas(std::int32_t) override {}
    void LimparApontamentos(std::int32_t) override {}
    void AtualizarInfoMaquina(const TInfoMaquinaDados&) override {}
    void AtualizarApontamento(const TApontamentoDados&) override {}
    void FuncionarioPorMaquina(std::int32_t, const QString&, const QImage*) override {}
    void AtualizarOEEDiario(std::int32_t, double) override {}
    void AtualizarStatusSensor(std::int32_t, EStatusSensor) override {}
    void AtualizarStatusProcesso(std::int32_t, EStatusProcesso) override {}
    void RefreshTela() override {}
    // Fixed at page 1 of 1, whatever paging calls came before.
    int PaginaAtual() const override { return 1; }
    int PaginaCount() const override { return 1; }
    // Hands out the member itself, so whatever the caller writes stays until Limpar.
    TFuncionarios& Funcionarios() override { return m_employees; }
    // IProgrammingScreen
    IProgrammingChart& Grafico() override { return *this; }
    void CarregarConfiguracao() override {}
    void SolicitarListaMaquinas() override {}
    void SolicitarFotoFuncionario() override {}
    void AtualizarTarefa(const TTarefaDados&) override {}
    void AtualizarTela() override {}
    void AtualizarQtdePaginas(int, int) override {}
    void AtualizarFatoRelevante(const TFatoRelevante&) override {}
    void EmitirAlertaSonoro() override {}
    // IOverviewScreen, IFactsScreen
    void AtualizarIndicadores(const std::optional<TIndicadoresSemana>&) override {}
    void AtualizarGrafico(const TPeriodosOEE&) override {}
    // The fact list is also this object, so IniciarAtualizacao and FinalizarAtualizacao land here.
    IFactListView& ListaFatos() override { return *this; }
    // IFloorPlanScreen
    void AtualizarSetor(std::int32_t, const QString&, const QImage*, float, float) override {}
    void AtualizarMaquina(std::int32_t, std::int32_t, const QString&, float, float) override {}
    void AtualizarStatusMaquina(std::int32_t, EStatusMaquina) override {}
    // IFactListView
    void IniciarAtualizacao() override {}
    void FinalizarAtualizacao() override {}

    // The dictionary is the only state this class keeps, so this empties it completely.
    void Limpar() { m_employees.clear(); }

private:
    TFuncionarios m_employees;
};

class NullMainWindow : public IMainWindow {
public:
    // Bits 0-2 of the choice: the current screen; bit 3: whether the screens exist.
    void Escolher(unsigned char escolha)
    {
        // Eight entries indexed by the low three bits; Geral sits at both 2 and 7, and Nenhuma at
        // 6. For example 0x0B has low bits 3, giving ProgramacaoFabrica, and bit 3 set, so the
        // screens are reported missing.
        static constexpr ETelaAtual telas[] = {ETelaAtual::Menu, ETelaAtual::Setup, ETelaAtual::Geral,
                                               ETelaAtual::ProgramacaoFabrica, ETelaAtual::FatosRelevantes,
                                               ETelaAtual::PlantaFabrica, ETelaAtual::Nenhuma, ETelaAtual::Geral};
        m_screen = telas[escolha & 7];
        // A clear bit means the screens exist, so a choice of 0 gives Menu with screens present.
        m_existem = (escolha & 8) == 0;
    }
    void Limpar() { m_screens.Limpar(); }

    void MostrarMensagem(const QString&) override {}
    // Each navigation call only records its target so that TelaAtual reports it.
    void IrParaPrincipal() override { m_screen = ETelaAtual::Menu; }
    void IrParaGeral() override { m_screen = ETelaAtual::Geral; }
    void IrParaProgramacaoFabrica() override { m_screen = ETelaAtual::ProgramacaoFabrica; }
    void IrParaFatosRelevantes() override { m_screen = ETelaAtual::FatosRelevantes; }
    void IrParaPlantaFabrica() override { m_screen = ETelaAtual::PlantaFabrica; }
    void IrParaSetup() override { m_screen = ETelaAtual::Setup; }
    void AtualizarPaginacao(int, int) override {}
    ETelaAtual TelaAtual() const override { return m_screen; }
    // Reports the same flag that decides whether the four accessors below return the screens.
    bool ProgramacaoFoiAberta() const override { return m_existem; }
    // nullptr when Escolher set bit 3; otherwise the one shared NullScreens.
    IProgrammingScreen* ProgrammingScreen() override { return m_existem ? &m_screens : nullptr; }
    IOverviewScreen* OverviewScreen() override { return m_existem ? &m_screens : nullptr; }
    IFloorPlanScreen* FloorPlanScreen() override { return m_existem ? &m_screens : nullptr; }
    IFactsScreen* FactsScreen() override { return m_existem ? &m_screens : nullptr; }

private:
    NullScreens m_screens;
    // Until Escolher is called, the window starts on Menu with the screens present.
    ETelaAtual m_screen = ETelaAtual::Menu;
    bool m_existem = true;
};

} // namespace panora::fuzzing
