/*
 * Main window of the shell: a header strip above a sliding form host, placed from mainWindowLayout
 * whenever the central body is resized. Screens open through the host by class. A registry maps
 * each ETelaAtual to a form class and optional open, resize and page callbacks, and a
 * class-to-screen map lets TelaAtual name the current screen. Messages show as one non-blocking
 * box per distinct text, and a requested exit waits until no box is visible. The first messaging
 * connection starts from a zero-delay timer after the first paint following the first show.
 */
#include "ui/shell/form_principal.h"

#include "app/error_boundary.h"
#include "app/register_log.h"
#include "app/version.h"
#include "ui/shell/form_menu.h"
#include "ui/shell/form_setup.h"
#include "ui/shell/full_screen_cover.h"
#include "ui/shell/header_strip.h"
#include "ui/shell/shell_layout.h"
#include "ui/shell/style.h"

#include <QCoreApplication>
#include <QEvent>
#include <QKeyEvent>
#include <QMessageBox>
#include <QTimer>
#include <utility>

namespace panora {
namespace {

void log(const QString& line)
{
    TRegisterLog::i().Log(line);
}

// Readable titles for screens logged as unavailable; any other screen falls back to screenName.
QString screenTitle(ETelaAtual screen)
{
    switch (screen) {
    case ETelaAtual::Geral: return QStringLiteral("Geral");
    case ETelaAtual::ProgramacaoFabrica: return QStringLiteral("Programação da Fábrica");
    case ETelaAtual::FatosRelevantes: return QStringLiteral("Fatos Relevantes");
    case ETelaAtual::PlantaFabrica: return QStringLiteral("Planta da Fábrica");
    default: break;
    }
    return screenName(screen);
}

} // namespace

TFormPrincipal::TFormPrincipal(const QString& pLocalLog, QWidget* parent)
    : QMainWindow(parent)
    , FBody(new QWidget(this))
    , FHeader(new HeaderStrip(FBody))
    , FtbcPrincipal(new TZOQFMXMainLayout(FBody))
{
    initResources();
    // Both paths end in ShowMessageBox; errors go through MostrarMensagem first, so blank texts
    // are dropped.
    FMessageSink = [this](const QString& text) { ShowMessageBox(text); };
    ErrorBoundary::setReporter(this, [this](const QString& text) { MostrarMensagem(text); });

    applyDarkStyle(this);
    setCentralWidget(FBody);
    FtbcPrincipal->setObjectName(QStringLiteral("tbcPrincipal"));
    FtbcPrincipal->SetMainLayoutName(QStringLiteral("layGeral"));
    FBody->installEventFilter(this);
    // Menu and Setup are opened directly rather than through RegistrarTela, so their classes are
    // mapped here for TelaAtual.
    FScreensByClass.emplace(typeid(TFormMenu), ETelaAtual::Menu);
    FScreensByClass.emplace(typeid(TFormSetup), ETelaAtual::Setup);
    // ScreenOpened fires when the host's slide finishes, carrying whatever TelaAtual reports at
    // that moment.
    connect(FtbcPrincipal, &TZOQFMXMainLayout::SlideFinished, this,
            guarded("TFormPrincipal::ScreenOpened", [this] { Q_EMIT ScreenOpened(TelaAtual()); }));
    connect(FHeader, &HeaderStrip::homeReleased, this, &TFormPrincipal::IrParaPrincipal);
    connect(FHeader, &HeaderStrip::fullScreenReleased, this, &TFormPrincipal::AlternarTelaCheia);
    connect(FHeader, &HeaderStrip::closeReleased, this, &QWidget::close);
    connect(FHeader, &HeaderStrip::nextPageReleased, this, &TFormPrincipal::PaginaProxima);
    connect(FHeader, &HeaderStrip::previousPageReleased, this, &TFormPrincipal::PaginaAnterior);
    resize(kMainWindowSize.toSize());
    new FullScreenCover(this);

    // FormCreate
    TRegisterLog::i().SetProperties(pLocalLog);
    setWindowTitle(QStringLiteral("ZOQ Panora - ") + QString::fromLatin1(VERSAO_TERMINAL));
    log(QStringLiteral("Abrindo tela principal"));
    FHeader->setTitle(QString::fromLatin1(VERSAO_TERMINAL));
    // The menu is the first screen, opened before the window is ever shown.
    IrParaPrincipal();
}

TFormPrincipal::~TFormPrincipal()
{
    // Removes the reporter that the constructor registered for this window.
    ErrorBoundary::clearReporter(this);
}

void TFormPrincipal::PlaceChildren()
{
    // The layout depends on whether the page box is shown, which is why SetPageBoxVisible places
    // the children again after toggling it.
    const DockResult layout = mainWindowLayout(FBody->size(), FHeader->pageBoxVisible());
    FHeader->setGeometry(toPixels(layout.local(QStringLiteral("HeaderStrip"))));
    FHeader->place(layout);
    FtbcPrincipal->setGeometry(toPixels(layout.local(QStringLiteral("tbcPrincipal"))));
}

bool TFormPrincipal::eventFilter(QObject* watched, QEvent* event)
{
    if (event->type() == QEvent::Resize && watched == FBody) {
        runGuarded("TFormPrincipal::FormResize", [this] {
            PlaceChildren();
            // Only the Geral screen gets its resize callback, applied to the form the host
            // currently shows.
            if (TelaAtual() != ETelaAtual::Geral)
                return;
            const TTelaRegistro* r = Registration(ETelaAtual::Geral);
            if (r && r->AoRedimensionar && FtbcPrincipal->ActualForm())
                r->AoRedimensionar(*FtbcPrincipal->ActualForm());
        });
    }
    return QMainWindow::eventFilter(watched, event);
}

void TFormPrincipal::SetController(IShellController* controller)
{
    FController = controller;
    FHeader->setController(controller);
}

void TFormPrincipal::RegistrarTela(ETelaAtual screen, TTelaRegistro registration)
{
    // Registering a screen again replaces its callbacks; a previous class mapped to the same
    // screen keeps its entry in the class map.
    FScreensByClass[registration.Classe.Tipo] = screen;
    FRegistrations.insert_or_assign(screen, std::move(registration));
}

const TFormPrincipal::TTelaRegistro* TFormPrincipal::Registration(ETelaAtual screen) const
{
    const auto it = FRegistrations.find(screen);
    return it == FRegistrations.end() ? nullptr : &it->second;
}

TFormBase* TFormPrincipal::OpenRegistered(ETelaAtual screen)
{
    const TTelaRegistro* registration = Registration(screen);
    if (!registration) {
        log(QStringLiteral("Tela %1 não disponível nesta versão").arg(screenTitle(screen)));
        return nullptr;
    }
    return FtbcPrincipal->OpenForm(registration->Classe);
}

TFormBase* TFormPrincipal::RegisteredForm(ETelaAtual screen) const
{
    const TTelaRegistro* registration = Registration(screen);
    return registration ? FtbcPrincipal->GetFormInMemory(registration->Classe.Tipo) : nullptr;
}

IProgrammingScreen* TFormPrincipal::ProgrammingScreen()
{
    // Returns null when the screen is unregistered, when the host returns no form, or when the
    // form does not implement the interface; the three methods below follow the same rule.
    return dynamic_cast<IProgrammingScreen*>(RegisteredForm(ETelaAtual::ProgramacaoFabrica));
}

IOverviewScreen* TFormPrincipal::OverviewScreen()
{
    return dynamic_cast<IOverviewScreen*>(RegisteredForm(ETelaAtual::Geral));
}

IFloorPlanScreen* TFormPrincipal::FloorPlanScreen()
{
    return dynamic_cast<IFloorPlanScreen*>(RegisteredForm(ETelaAtual::PlantaFabrica));
}

IFactsScreen* TFormPrincipal::FactsScreen()
{
    return dynamic_cast<IFactsScreen*>(RegisteredForm(ETelaAtual::FatosRelevantes));
}

void TFormPrincipal::MostrarMensagem(const QString& pMensagem)
{
    // Empty or whitespace-only texts are dropped, and so is any text when no sink is set.
    if (pMensagem.trimmed().isEmpty() || !FMessageSink)
        return;
    FMessageSink(pMensagem);
}

void TFormPrincipal::ShowMessageBox(const QString& text)
{
    // One box per text: an error that a timer repeats does not pile boxes up.
    for (const QMessageBox* open : findChildren<QMessageBox*>()) {
        if (open->isVisible() && open->text() == text)
            return;
    }
    // Parenting the box to this window lets findChildren here and in QuitIfNoMessageBox find it;
    // WA_DeleteOnClose deletes it once closed.
    auto* box = new QMessageBox(QMessageBox::Information, windowTitle(), text, QMessageBox::Ok, this);
    box->setAttribute(Qt::WA_DeleteOnClose);
    // Closing a box can be the last thing a pending exit requested through QuitWhenMessagesClosed
    // is waiting for.
    connect(box, &QDialog::finished, this, guarded("TFormPrincipal::QuitIfNoMessageBox", [this] {
                QuitIfNoMessageBox();
            }));
    // Window-modal and asynchronous: exec() would run a nested event loop in the caller.
    box->open();
}

void TFormPrincipal::QuitWhenMessagesClosed(int exitCode)
{
    // Stores the exit code, then exits at once if no box is visible; otherwise the exit waits for
    // the last box to finish.
    FQuitCode = exitCode;
    QuitIfNoMessageBox();
}

void TFormPrincipal::QuitIfNoMessageBox()
{
    // No exit has been requested, so closing a box does nothing more.
    if (!FQuitCode)
        return;
    for (const QMessageBox* open : findChildren<QMessageBox*>()) {
        if (open->isVisible())
            return;
    }
    // Queued: before the event loop runs, exit() alone would be lost.
    const int code = *FQuitCode;
    // The code is copied into the lambda, so the queued call does not read FQuitCode later.
    QMetaObject::invokeMethod(this, [code] { QCoreApplication::exit(code); }, Qt::QueuedConnection);
}

void TFormPrincipal::SetPageBoxVisible(bool visible)
{
    FHeader->setPageBoxVisible(visible);
    PlaceChildren();
}

void TFormPrincipal::IrParaPrincipal()
{
    // The menu hides the page box; in this file only IrParaProgramacaoFabrica shows it.
    SetPageBoxVisible(false);
    FtbcPrincipal->OpenForm(TZOQFMXMainLayout::Classe<TFormMenu>(static_cast<IMainWindow*>(this)));
    log(QStringLiteral("Carregando form principal"));
}

void TFormPrincipal::IrParaGeral()
{
    TFormBase* form = OpenRegistered(ETelaAtual::Geral);
    if (!form)
        return;
    // OpenRegistered returned a form, so the registration exists. The resize callback runs before
    // the open callback.
    const TTelaRegistro& r = *Registration(ETelaAtual::Geral);
    if (r.AoRedimensionar)
        r.AoRedimensionar(*form);
    if (r.AoAbrir)
        r.AoAbrir(*form);
}

void TFormPrincipal::IrParaProgramacaoFabrica()
{
    TFormBase* form = OpenRegistered(ETelaAtual::ProgramacaoFabrica);
    if (!form)
        return;
    FProgramacao = form;
    const TTelaRegistro& r = *Registration(ETelaAtual::ProgramacaoFabrica);
    if (r.AoAbrir)
        r.AoAbrir(*form);
    // The page box is shown after the open callback, and the header is laid out again with the
    // page controls.
    SetPageBoxVisible(true);
}

void TFormPrincipal::IrParaFatosRelevantes()
{
    TFormBase* form = OpenRegistered(ETelaAtual::FatosRelevantes);
    const TTelaRegistro* r = Registration(ETelaAtual::FatosRelevantes);
    // r is dereferenced only when form is non-null, and a non-null form implies a registration.
    if (form && r->AoAbrir)
        r->AoAbrir(*form);
}

void TFormPrincipal::IrParaPlantaFabrica()
{
    TFormBase* form = OpenRegistered(ETelaAtual::PlantaFabrica);
    const TTelaRegistro* r = Registration(ETelaAtual::PlantaFabrica);
    if (form && r->AoAbrir)
        r->AoAbrir(*form);
}

void TFormPrincipal::IrParaSetup()
{
    // Setup is opened by class directly, so it is available whatever screens were registered. The
    // static_cast assumes OpenForm returns the TFormSetup it was asked for.
    auto* setup = static_cast<TFormSetup*>(
        FtbcPrincipal->OpenForm(TZOQFMXMainLayout::Classe<TFormSetup>(static_cast<IMainWindow*>(this))));
    setup->SetController(FController);
    // Without a controller, the setup screen gets a null configuration.
    setup->SetConfiguracao(FController ? &FController->Configuracao() : nullptr);
}

void TFormPrincipal::AtualizarPaginacao(int PaginaAtual, int PaginaTotal)
{
    FHeader->setPages(PaginaAtual, PaginaTotal);
}

ETelaAtual TFormPrincipal::TelaAtual() const
{
    // Returns Nenhuma when there is no host or no current class, and also for a class mapped
    // neither in the constructor nor by RegistrarTela.
    const auto current = FtbcPrincipal ? FtbcPrincipal->ActualClass() : std::nullopt;
    if (!current)
        return ETelaAtual::Nenhuma;
    const auto it = FScreensByClass.find(*current);
    return it == FScreensByClass.end() ? ETelaAtual::Nenhuma : it->second;
}

void TFormPrincipal::AlternarTelaCheia()
{
    // Toggles from the window's actual state; with a controller set, the new state is saved to the
    // configuration.
    const bool fullScreen = !isFullScreen();
    if (fullScreen)
        showFullScreen();
    else
        showNormal();
    if (FController) {
        TConfigPanora& config = FController->Configuracao();
        config.SetTeclaCheia(fullScreen);
        config.SalvarConfiguracao();
    }
}

void TFormPrincipal::PaginaProxima()
{
    const TTelaRegistro* r = Registration(ETelaAtual::ProgramacaoFabrica);
    // The page buttons act only while the programming screen is current and registered with a
    // matching handler.
    if (TelaAtual() == ETelaAtual::ProgramacaoFabrica && r && r->PaginaProxima)
        r->PaginaProxima(*FtbcPrincipal->ActualForm());
}

void TFormPrincipal::PaginaAnterior()
{
    const TTelaRegistro* r = Registration(ETelaAtual::ProgramacaoFabrica);
    if (TelaAtual() == ETelaAtual::ProgramacaoFabrica && r && r->PaginaAnterior)
        r->PaginaAnterior(*FtbcPrincipal->ActualForm());
}

void TFormPrincipal::keyPressEvent(QKeyEvent* event)
{
    // The current form sees the key first. Escape is then consumed on every screen, but only the
    // programming screen returns to the menu.
    bool handled = false;
    runGuarded("TFormPrincipal::keyPressEvent", [&] {
        TFormBase* current = FtbcPrincipal->ActualForm();
        if (current && current->FormKeyDown(event)) {
            handled = true;
        } else if (event->key() == Qt::Key_Escape) {
            if (TelaAtual() == ETelaAtual::ProgramacaoFabrica)
                IrParaPrincipal();
            handled = true;
        }
    });
    // Unhandled keys go to QMainWindow, so its default key handling still applies.
    if (handled)
        event->accept();
    else
        QMainWindow::keyPressEvent(event);
}

void TFormPrincipal::showEvent(QShowEvent* event)
{
    QMainWindow::showEvent(event);
    // Only the first show arms the connection; later shows do nothing.
    if (FShown)
        return;
    FShown = true;
    // FormShow: the first connection is made once the window is visible; it waits for the first
    // frame, because the connection's status handling blocks this thread for a moment.
    FConnectAfterPaint = true;
}

void TFormPrincipal::paintEvent(QPaintEvent* event)
{
    QMainWindow::paintEvent(event);
    if (!FConnectAfterPaint)
        return;
    // The flag is cleared before scheduling so later paints do not connect again. The zero-delay
    // timer lets the first frame finish before the blocking connect.
    FConnectAfterPaint = false;
    // A configuration the messaging client refuses is logged; the window stays usable (setup can
    // correct it).
    QTimer::singleShot(0, this, guarded("TFormPrincipal::FormShow", [this] {
                           if (!FController)
                               return;
                           try {
                               // Exceptions from connecting are logged here and do not reach the
                               // guarded wrapper.
                               FController->MensageriaConectar();
                           } catch (const std::exception& e) {
                               log(QStringLiteral("Erro ao conectar: ") + QString::fromUtf8(e.what()));
                           }
                       }));
}

} // namespace panora
