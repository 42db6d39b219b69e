#pragma once
// The main window: header strip with logo, page box, title, clock and the home, full-screen and
// close buttons; below it the form host showing one screen at a time.
#include "app/register_log.h"
#include "app/screen_interfaces.h"
#include "ui/shell/main_layout.h"
#include "ui/shell/widgets.h"

#include <QMainWindow>
#include <functional>
#include <map>
#include <typeindex>
#include <unordered_map>

class QLabel;
class QTimer;

namespace panora {

class TFormMenu;
class TFormSetup;

// "menu", "setup", "geral", "programacao", "fatos", "planta" ("nenhuma" before the first).
QString NomeTelaAtual(ETelaAtual tela);

class TFormPrincipal : public QMainWindow, public IMainWindow {
    Q_OBJECT
public:
    // Where blocking messages go; QMessageBox::information unless replaced.
    using MessageSink = std::function<void(const QString&)>;

    // A production screen made known to the window. The hooks run on the opened form.
    struct TTelaRegistro {
        TZOQFMXMainLayout::TFormClass Classe;
        // After every opening (the screen's Inicializar).
        std::function<void(TFormBase&)> AoAbrir;
        // Window resized while the screen is current; also right after opening the OEE overview.
        std::function<void(TFormBase&)> AoRedimensionar;
        // Page buttons while the screen is current (the programming chart).
        std::function<void(TFormBase&)> PaginaProxima;
        std::function<void(TFormBase&)> PaginaAnterior;
    };

    static constexpr int kIntervaloRelogioMs = 1000;
    static constexpr int kIntervaloStatusMs = 333;
    // The home button turns orange-red from this many minutes without server messages.
    static constexpr int kMinutosInativosAlerta = 6;

    // Creation: points the log writer at `pLocalLog`, sets caption and title, logs
    // "Abrindo tela principal" and opens the menu. No controller is needed yet.
    explicit TFormPrincipal(const QString& pLocalLog = DefaultLogLocation(), QWidget* parent = nullptr);
    ~TFormPrincipal() override;

    // The controller, once it exists (not owned). Starts TimerStatus.
    void SetController(IShellController* controller);
    IShellController* Controller() const { return FController; }
    // Geral, ProgramacaoFabrica, FatosRelevantes or PlantaFabrica; until a screen is registered its
    // IrPara... logs that it is not available and leaves the current screen as it is.
    void RegistrarTela(ETelaAtual tela, TTelaRegistro registro);
    void SetMessageSink(MessageSink sink) { FMessageSink = std::move(sink); }

    // IMainWindow
    void MostrarMensagem(const QString& pMensagem) override;
    void IrParaPrincipal() override;
    void IrParaGeral() override;
    void IrParaProgramacaoFabrica() override;
    void IrParaFatosRelevantes() override;
    void IrParaPlantaFabrica() override;
    void IrParaSetup() override;
    void AtualizarPaginacao(int PaginaAtual, int PaginaTotal) override;
    ETelaAtual TelaAtual() const override;
    bool ProgramacaoFoiAberta() const override { return FProgramacao != nullptr; }
    IProgrammingScreen* ProgrammingScreen() override;
    IOverviewScreen* OverviewScreen() override;
    IFloorPlanScreen* FloorPlanScreen() override;
    IFactsScreen* FactsScreen() override;

    // There is no dashboard screen: does nothing.
    void IrParaDashBoad() {}
    // The programming screen once opened, else null.
    TFormBase* Programacao() const { return FProgramacao; }

    // Full-screen button: toggles full-screen, stores the new state in TeclaCheia and saves.
    void AlternarTelaCheia();
    // TimerRelogio tick: the clock shows Clock::now() as "hh:mm:ss".
    void AtualizarRelogio();
    // TimerStatus tick: home button grey when not connected, green up to 5 idle minutes,
    // orange-red from 6.
    void AtualizarStatusConexao();
    void PaginaProxima();
    void PaginaAnterior();

    TZOQFMXMainLayout* tbcPrincipal() const { return FtbcPrincipal; }
    QWidget* Cabecalho() const { return FCabecalho; }
    QWidget* layPaginacao() const { return FlayPaginacao; }
    QLabel* lblQtdePaginas() const { return FlblQtdePaginas; }
    QLabel* TitleLabel1() const { return FTitleLabel1; }
    QLabel* txtRelogio() const { return FtxtRelogio; }
    TImagemSvg* btnPagPrior() const { return FbtnPagPrior; }
    TImagemSvg* btnPagNext() const { return FbtnPagNext; }
    TRetangulo* rtgInicio() const { return FrtgInicio; }
    TRetangulo* rtgTelaCheia() const { return FrtgTelaCheia; }
    TRetangulo* rtgFechar() const { return FrtgFechar; }
    TImagemSvg* imgFechar() const { return FimgFechar; }
    TImagemSvg* imgTelaCheia() const { return FimgTelaCheia; }
    QTimer* TimerRelogio() const { return FTimerRelogio; }
    QTimer* TimerStatus() const { return FTimerStatus; }

Q_SIGNALS:
    // A screen was opened and its page is in front.
    void TelaAberta(panora::ETelaAtual tela);

protected:
    void keyPressEvent(QKeyEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void paintEvent(QPaintEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    TFormBase* AbrirRegistrada(ETelaAtual tela);
    // The registered screen's form once the form host has created it, else null.
    TFormBase* FormEmMemoria(ETelaAtual tela) const;
    const TTelaRegistro* Registro(ETelaAtual tela) const;
    void SetPaginacaoVisivel(bool visivel);
    void Posicionar();
    void CriarCabecalho();

    IShellController* FController = nullptr;
    MessageSink FMessageSink;
    std::map<ETelaAtual, TTelaRegistro> FRegistros;
    std::unordered_map<std::type_index, ETelaAtual> FTelasPorClasse;
    TFormBase* FProgramacao = nullptr;
    bool FMostrada = false;
    bool FConectarAposPintar = false;

    QWidget* FCorpo;
    TRetangulo* FCabecalho = nullptr;
    TImagemSvg* FimgLogo = nullptr;
    QWidget* FlayPaginacao = nullptr;
    TImagemSvg* FbtnPagPrior = nullptr;
    QLabel* FlblQtdePaginas = nullptr;
    TImagemSvg* FbtnPagNext = nullptr;
    QLabel* FTitleLabel1 = nullptr;
    QWidget* FLayoutRodape = nullptr;
    TRetangulo* FrtgRelogio = nullptr;
    QLabel* FtxtRelogio = nullptr;
    TRetangulo* FrtgInicio = nullptr;
    TImagemSvg* FimgInicio = nullptr;
    TRetangulo* FrtgTelaCheia = nullptr;
    TImagemSvg* FimgTelaCheia = nullptr;
    TRetangulo* FrtgFechar = nullptr;
    TImagemSvg* FimgFechar = nullptr;
    TZOQFMXMainLayout* FtbcPrincipal = nullptr;
    QTimer* FTimerRelogio;
    QTimer* FTimerStatus;
};

} // namespace panora
