#pragma once
// The main window: the header strip (ui/shell/header_strip.h) and below it the form host showing
// one screen at a time.
#include "app/register_log.h"
#include "app/screen_interfaces.h"
#include "ui/shell/main_layout.h"

#include <QMainWindow>
#include <functional>
#include <map>
#include <optional>
#include <typeindex>
#include <unordered_map>

namespace panora {

class HeaderStrip;
class TFormMenu;
class TFormSetup;

class TFormPrincipal : public QMainWindow, public IMainWindow {
    Q_OBJECT
public:
    // Where messages go; by default a window-modal message box that does not block the caller.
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

    // Creation: points the log writer at `pLocalLog`, sets caption and title, logs
    // "Abrindo tela principal" and opens the menu. No controller is needed yet. Errors stopped at
    // the error boundary (app/error_boundary.h) are shown through MostrarMensagem while the
    // window exists.
    explicit TFormPrincipal(const QString& pLocalLog = DefaultLogLocation(), QWidget* parent = nullptr);
    ~TFormPrincipal() override;

    // The controller, once it exists (not owned). Starts TimerStatus.
    void SetController(IShellController* controller);
    IShellController* Controller() const { return FController; }
    // Geral, ProgramacaoFabrica, FatosRelevantes or PlantaFabrica; until a screen is registered its
    // IrPara... logs that it is not available and leaves the current screen as it is.
    void RegistrarTela(ETelaAtual screen, TTelaRegistro registration);
    void SetMessageSink(MessageSink sink) { FMessageSink = std::move(sink); }
    // Ends the event loop with `exitCode` once no message box is open any more (at once if none is).
    void QuitWhenMessagesClosed(int exitCode);

    // IMainWindow
    // Shows the text unless it is blank after trimming. The box is modal for the person at the
    // terminal but returns at once: no nested event loop, so it is safe inside message handling.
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
    // The form host.
    TZOQFMXMainLayout* tbcPrincipal() const { return FtbcPrincipal; }

    // Full-screen button: toggles full-screen, stores the new state in TeclaCheia and saves.
    void AlternarTelaCheia();
    void PaginaProxima();
    void PaginaAnterior();

Q_SIGNALS:
    // A screen was opened and its page is in front.
    void ScreenOpened(panora::ETelaAtual screen);

protected:
    void keyPressEvent(QKeyEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void paintEvent(QPaintEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    TFormBase* OpenRegistered(ETelaAtual screen);
    // The registered screen's form once the form host has created it, else null.
    TFormBase* RegisteredForm(ETelaAtual screen) const;
    const TTelaRegistro* Registration(ETelaAtual screen) const;
    void SetPageBoxVisible(bool visible);
    void PlaceChildren();
    void ShowMessageBox(const QString& text);
    void QuitIfNoMessageBox();

    IShellController* FController = nullptr;
    MessageSink FMessageSink;
    std::map<ETelaAtual, TTelaRegistro> FRegistrations;
    std::unordered_map<std::type_index, ETelaAtual> FScreensByClass;
    TFormBase* FProgramacao = nullptr;
    bool FShown = false;
    bool FConnectAfterPaint = false;
    std::optional<int> FQuitCode;

    QWidget* FBody;
    HeaderStrip* FHeader;
    TZOQFMXMainLayout* FtbcPrincipal;
};

} // namespace panora
