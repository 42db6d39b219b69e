#include "ui/shell/form_principal.h"

#include "app/register_log.h"
#include "app/version.h"
#include "messaging/clock.h"
#include "ui/shell/estilo.h"
#include "ui/shell/form_menu.h"
#include "ui/shell/form_setup.h"
#include "ui/shell/shell_layout.h"

#include <QEvent>
#include <QKeyEvent>
#include <QLabel>
#include <QMessageBox>
#include <QTimer>
#include <utility>

namespace panora {
namespace {

void log(const QString& linha)
{
    TRegisterLog::i().Log(linha);
}

QString tituloTela(ETelaAtual tela)
{
    switch (tela) {
    case ETelaAtual::Geral: return QStringLiteral("Geral");
    case ETelaAtual::ProgramacaoFabrica: return QStringLiteral("Programação da Fábrica");
    case ETelaAtual::FatosRelevantes: return QStringLiteral("Fatos Relevantes");
    case ETelaAtual::PlantaFabrica: return QStringLiteral("Planta da Fábrica");
    default: break;
    }
    return NomeTelaAtual(tela);
}

} // namespace

QString NomeTelaAtual(ETelaAtual tela)
{
    switch (tela) {
    case ETelaAtual::Nenhuma: return QStringLiteral("nenhuma");
    case ETelaAtual::Menu: return QStringLiteral("menu");
    case ETelaAtual::Setup: return QStringLiteral("setup");
    case ETelaAtual::Geral: return QStringLiteral("geral");
    case ETelaAtual::ProgramacaoFabrica: return QStringLiteral("programacao");
    case ETelaAtual::FatosRelevantes: return QStringLiteral("fatos");
    case ETelaAtual::PlantaFabrica: return QStringLiteral("planta");
    }
    return QString();
}

TFormPrincipal::TFormPrincipal(const QString& pLocalLog, QWidget* parent)
    : QMainWindow(parent)
    , FCorpo(new QWidget(this))
    , FTimerRelogio(new QTimer(this))
    , FTimerStatus(new QTimer(this))
{
    InicializarRecursos();
    FMessageSink = [this](const QString& texto) { QMessageBox::information(this, windowTitle(), texto); };

    AplicarEstiloEscuro(this);
    setCentralWidget(FCorpo);
    CriarCabecalho();
    FtbcPrincipal = new TZOQFMXMainLayout(FCorpo);
    FtbcPrincipal->setObjectName(QStringLiteral("tbcPrincipal"));
    FtbcPrincipal->SetMainLayoutName(QStringLiteral("layGeral"));
    FCorpo->installEventFilter(this);
    FTelasPorClasse.emplace(typeid(TFormMenu), ETelaAtual::Menu);
    FTelasPorClasse.emplace(typeid(TFormSetup), ETelaAtual::Setup);
    connect(FtbcPrincipal, &TZOQFMXMainLayout::TransicaoConcluida, this,
            [this] { Q_EMIT TelaAberta(TelaAtual()); });
    resize(kTamanhoPrincipal.toSize());

    FTimerRelogio->setInterval(kIntervaloRelogioMs);
    connect(FTimerRelogio, &QTimer::timeout, this, &TFormPrincipal::AtualizarRelogio);
    FTimerRelogio->start();
    FTimerStatus->setInterval(kIntervaloStatusMs);
    connect(FTimerStatus, &QTimer::timeout, this, &TFormPrincipal::AtualizarStatusConexao);

    // FormCreate
    TRegisterLog::i().SetProperties(pLocalLog);
    setWindowTitle(QStringLiteral("ZOQ Panora - ") + QString::fromLatin1(VERSAO_TERMINAL));
    log(QStringLiteral("Abrindo tela principal"));
    FTitleLabel1->setText(QString::fromLatin1(VERSAO_TERMINAL));
    IrParaPrincipal();
}

TFormPrincipal::~TFormPrincipal()
{
    FTimerRelogio->stop();
    FTimerStatus->stop();
}

void TFormPrincipal::CriarCabecalho()
{
    FCabecalho = new TRetangulo(FCorpo);
    FCabecalho->setObjectName(QStringLiteral("Cabecalho"));
    FCabecalho->SetFill(Argb(kCorCabecalho));

    FimgLogo = new TImagemSvg(QStringLiteral(":/panora/logo.svg"), FCabecalho);
    FimgLogo->setObjectName(QStringLiteral("imgLogo"));
    FimgLogo->SetRecebeCliques(false);

    FlayPaginacao = new QWidget(FCabecalho);
    FlayPaginacao->setObjectName(QStringLiteral("layPaginacao"));
    FbtnPagPrior = new TImagemSvg(QStringLiteral(":/panora/seta_anterior.svg"), FlayPaginacao);
    FbtnPagPrior->setObjectName(QStringLiteral("btnPagPrior"));
    FlblQtdePaginas = new QLabel(QStringLiteral("0 de 0"), FlayPaginacao);
    FlblQtdePaginas->setObjectName(QStringLiteral("lblQtdePaginas"));
    FlblQtdePaginas->setAlignment(Qt::AlignCenter);
    FlblQtdePaginas->setFont(FonteRoboto(16));
    FlblQtdePaginas->setStyleSheet(QStringLiteral("color: white;"));
    FbtnPagNext = new TImagemSvg(QStringLiteral(":/panora/seta_proxima.svg"), FlayPaginacao);
    FbtnPagNext->setObjectName(QStringLiteral("btnPagNext"));
    connect(FbtnPagPrior, &TImagemSvg::Liberado, this, &TFormPrincipal::PaginaAnterior);
    connect(FbtnPagNext, &TImagemSvg::Liberado, this, &TFormPrincipal::PaginaProxima);

    FTitleLabel1 = new QLabel(FCabecalho);
    FTitleLabel1->setObjectName(QStringLiteral("TitleLabel1"));
    FTitleLabel1->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    FTitleLabel1->setFont(FonteRoboto(25));
    FTitleLabel1->setStyleSheet(QStringLiteral("color: white;"));

    FLayoutRodape = new QWidget(FCabecalho);
    FLayoutRodape->setObjectName(QStringLiteral("LayoutRodape"));
    FrtgRelogio = new TRetangulo(FLayoutRodape);
    FrtgRelogio->setObjectName(QStringLiteral("rtgRelogio"));
    FrtgRelogio->SetFill(Argb(kCorCinza));
    FrtgRelogio->SetRaio(3);
    FtxtRelogio = new QLabel(QStringLiteral("00:00:00"), FrtgRelogio);
    FtxtRelogio->setObjectName(QStringLiteral("txtRelogio"));
    FtxtRelogio->setAlignment(Qt::AlignCenter);
    FtxtRelogio->setFont(FonteRoboto(22));
    FtxtRelogio->setStyleSheet(QStringLiteral("color: white;"));

    auto botao = [this](const QString& nome, quint32 cor, const QString& icone, const QString& nomeIcone,
                        TImagemSvg*& imagem) {
        auto* r = new TRetangulo(FLayoutRodape);
        r->setObjectName(nome);
        r->SetFill(Argb(cor));
        r->SetStroke(Argb(kCorBordaBotao));
        r->SetStrokeThickness(2);
        r->SetRaio(3);
        imagem = new TImagemSvg(icone, r);
        imagem->setObjectName(nomeIcone);
        return r;
    };
    FrtgInicio = botao(QStringLiteral("rtgInicio"), kCorVerde, QStringLiteral(":/panora/home.svg"),
                       QStringLiteral("imgInicio"), FimgInicio);
    FrtgTelaCheia = botao(QStringLiteral("rtgTelaCheia"), kCorCinza, QStringLiteral(":/panora/tela_cheia.svg"),
                          QStringLiteral("imgTelaCheia"), FimgTelaCheia);
    FrtgFechar = botao(QStringLiteral("rtgFechar"), kCorCinza, QStringLiteral(":/panora/cancelar.svg"),
                       QStringLiteral("imgFechar"), FimgFechar);
    // The home icon lets clicks through to its button; the other two icons are the targets.
    FimgInicio->SetRecebeCliques(false);
    connect(FrtgInicio, &TRetangulo::Liberado, this, &TFormPrincipal::IrParaPrincipal);
    connect(FimgTelaCheia, &TImagemSvg::Liberado, this, &TFormPrincipal::AlternarTelaCheia);
    connect(FimgFechar, &TImagemSvg::Liberado, this, &QWidget::close);
}

void TFormPrincipal::Posicionar()
{
    const TDockResult layout = LayoutPrincipal(FCorpo->size(), !FlayPaginacao->isHidden());
    const std::pair<const char*, QWidget*> controles[] = {
        {"Cabecalho", FCabecalho},       {"imgLogo", FimgLogo},           {"layPaginacao", FlayPaginacao},
        {"btnPagPrior", FbtnPagPrior},   {"lblQtdePaginas", FlblQtdePaginas}, {"btnPagNext", FbtnPagNext},
        {"TitleLabel1", FTitleLabel1},   {"LayoutRodape", FLayoutRodape}, {"rtgRelogio", FrtgRelogio},
        {"txtRelogio", FtxtRelogio},     {"rtgInicio", FrtgInicio},       {"imgInicio", FimgInicio},
        {"rtgTelaCheia", FrtgTelaCheia}, {"imgTelaCheia", FimgTelaCheia}, {"rtgFechar", FrtgFechar},
        {"imgFechar", FimgFechar},       {"tbcPrincipal", FtbcPrincipal},
    };
    for (const auto& [nome, widget] : controles) {
        if (widget && !widget->isHidden())
            widget->setGeometry(ToPixels(layout.Local(QString::fromLatin1(nome))));
    }
}

bool TFormPrincipal::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == FCorpo && event->type() == QEvent::Resize) {
        Posicionar();
        // FormResize
        if (TelaAtual() == ETelaAtual::Geral) {
            const TTelaRegistro* r = Registro(ETelaAtual::Geral);
            if (r && r->AoRedimensionar && FtbcPrincipal->ActualForm())
                r->AoRedimensionar(*FtbcPrincipal->ActualForm());
        }
    }
    return QMainWindow::eventFilter(watched, event);
}

void TFormPrincipal::SetController(IShellController* controller)
{
    FController = controller;
    if (FController) {
        AtualizarStatusConexao();
        FTimerStatus->start();
    } else {
        FTimerStatus->stop();
    }
}

void TFormPrincipal::RegistrarTela(ETelaAtual tela, TTelaRegistro registro)
{
    FTelasPorClasse[registro.Classe.Tipo] = tela;
    FRegistros.insert_or_assign(tela, std::move(registro));
}

const TFormPrincipal::TTelaRegistro* TFormPrincipal::Registro(ETelaAtual tela) const
{
    const auto it = FRegistros.find(tela);
    return it == FRegistros.end() ? nullptr : &it->second;
}

TFormBase* TFormPrincipal::AbrirRegistrada(ETelaAtual tela)
{
    const TTelaRegistro* registro = Registro(tela);
    if (!registro) {
        log(QStringLiteral("Tela %1 não disponível nesta versão").arg(tituloTela(tela)));
        return nullptr;
    }
    return FtbcPrincipal->OpenForm(registro->Classe);
}

TFormBase* TFormPrincipal::FormEmMemoria(ETelaAtual tela) const
{
    const TTelaRegistro* registro = Registro(tela);
    return registro ? FtbcPrincipal->GetFormInMemory(registro->Classe.Tipo) : nullptr;
}

IProgrammingScreen* TFormPrincipal::ProgrammingScreen()
{
    return dynamic_cast<IProgrammingScreen*>(FormEmMemoria(ETelaAtual::ProgramacaoFabrica));
}

IOverviewScreen* TFormPrincipal::OverviewScreen()
{
    return dynamic_cast<IOverviewScreen*>(FormEmMemoria(ETelaAtual::Geral));
}

IFloorPlanScreen* TFormPrincipal::FloorPlanScreen()
{
    return dynamic_cast<IFloorPlanScreen*>(FormEmMemoria(ETelaAtual::PlantaFabrica));
}

IFactsScreen* TFormPrincipal::FactsScreen()
{
    return dynamic_cast<IFactsScreen*>(FormEmMemoria(ETelaAtual::FatosRelevantes));
}

void TFormPrincipal::MostrarMensagem(const QString& pMensagem)
{
    if (pMensagem.trimmed().isEmpty() || !FMessageSink)
        return;
    FMessageSink(pMensagem);
}

void TFormPrincipal::SetPaginacaoVisivel(bool visivel)
{
    FlayPaginacao->setVisible(visivel);
    Posicionar();
}

void TFormPrincipal::IrParaPrincipal()
{
    SetPaginacaoVisivel(false);
    FtbcPrincipal->OpenForm(TZOQFMXMainLayout::Classe<TFormMenu>(static_cast<IMainWindow*>(this)));
    log(QStringLiteral("Carregando form principal"));
}

void TFormPrincipal::IrParaGeral()
{
    TFormBase* form = AbrirRegistrada(ETelaAtual::Geral);
    if (!form)
        return;
    const TTelaRegistro& r = *Registro(ETelaAtual::Geral);
    if (r.AoRedimensionar)
        r.AoRedimensionar(*form);
    if (r.AoAbrir)
        r.AoAbrir(*form);
}

void TFormPrincipal::IrParaProgramacaoFabrica()
{
    TFormBase* form = AbrirRegistrada(ETelaAtual::ProgramacaoFabrica);
    if (!form)
        return;
    FProgramacao = form;
    const TTelaRegistro& r = *Registro(ETelaAtual::ProgramacaoFabrica);
    if (r.AoAbrir)
        r.AoAbrir(*form);
    SetPaginacaoVisivel(true);
}

void TFormPrincipal::IrParaFatosRelevantes()
{
    TFormBase* form = AbrirRegistrada(ETelaAtual::FatosRelevantes);
    const TTelaRegistro* r = Registro(ETelaAtual::FatosRelevantes);
    if (form && r->AoAbrir)
        r->AoAbrir(*form);
}

void TFormPrincipal::IrParaPlantaFabrica()
{
    TFormBase* form = AbrirRegistrada(ETelaAtual::PlantaFabrica);
    const TTelaRegistro* r = Registro(ETelaAtual::PlantaFabrica);
    if (form && r->AoAbrir)
        r->AoAbrir(*form);
}

void TFormPrincipal::IrParaSetup()
{
    auto* setup = static_cast<TFormSetup*>(
        FtbcPrincipal->OpenForm(TZOQFMXMainLayout::Classe<TFormSetup>(static_cast<IMainWindow*>(this))));
    setup->SetControlador(FController);
    setup->SetConfiguracao(FController ? &FController->Configuracao() : nullptr);
}

void TFormPrincipal::AtualizarPaginacao(int PaginaAtual, int PaginaTotal)
{
    FlblQtdePaginas->setText(QString::number(PaginaAtual) + QStringLiteral(" de ") + QString::number(PaginaTotal));
}

ETelaAtual TFormPrincipal::TelaAtual() const
{
    const auto classe = FtbcPrincipal ? FtbcPrincipal->ActualClass() : std::nullopt;
    if (!classe)
        return ETelaAtual::Nenhuma;
    const auto it = FTelasPorClasse.find(*classe);
    return it == FTelasPorClasse.end() ? ETelaAtual::Nenhuma : it->second;
}

void TFormPrincipal::AlternarTelaCheia()
{
    const bool cheia = !isFullScreen();
    if (cheia)
        showFullScreen();
    else
        showNormal();
    if (FController) {
        TConfigPanora& config = FController->Configuracao();
        config.SetTeclaCheia(cheia);
        config.SalvarConfiguracao();
    }
}

void TFormPrincipal::AtualizarRelogio()
{
    FtxtRelogio->setText(Clock::now().toString(QStringLiteral("HH:mm:ss")));
}

void TFormPrincipal::AtualizarStatusConexao()
{
    if (!FController)
        return;
    quint32 cor = kCorCinza;
    if (FController->IsConnected())
        cor = FController->MinutosInativos() < kMinutosInativosAlerta ? kCorVerde : kCorLaranja;
    FrtgInicio->SetFill(Argb(cor));
}

void TFormPrincipal::PaginaProxima()
{
    const TTelaRegistro* r = Registro(ETelaAtual::ProgramacaoFabrica);
    if (TelaAtual() == ETelaAtual::ProgramacaoFabrica && r && r->PaginaProxima)
        r->PaginaProxima(*FtbcPrincipal->ActualForm());
}

void TFormPrincipal::PaginaAnterior()
{
    const TTelaRegistro* r = Registro(ETelaAtual::ProgramacaoFabrica);
    if (TelaAtual() == ETelaAtual::ProgramacaoFabrica && r && r->PaginaAnterior)
        r->PaginaAnterior(*FtbcPrincipal->ActualForm());
}

void TFormPrincipal::keyPressEvent(QKeyEvent* event)
{
    TFormBase* atual = FtbcPrincipal->ActualForm();
    if (atual && atual->FormKeyDown(event)) {
        event->accept();
        return;
    }
    if (event->key() == Qt::Key_Escape) {
        if (TelaAtual() == ETelaAtual::ProgramacaoFabrica)
            IrParaPrincipal();
        event->accept();
        return;
    }
    QMainWindow::keyPressEvent(event);
}

void TFormPrincipal::showEvent(QShowEvent* event)
{
    QMainWindow::showEvent(event);
    if (FMostrada)
        return;
    FMostrada = true;
    // FormShow: the first connection is made once the window is visible; it waits for the first
    // frame, because the connection's status handling blocks this thread for a moment.
    FConectarAposPintar = true;
}

void TFormPrincipal::paintEvent(QPaintEvent* event)
{
    QMainWindow::paintEvent(event);
    if (!FConectarAposPintar)
        return;
    FConectarAposPintar = false;
    // A configuration the messaging client refuses is logged; the window stays usable (setup can
    // correct it).
    QTimer::singleShot(0, this, [this] {
        if (!FController)
            return;
        try {
            FController->MensageriaConectar();
        } catch (const std::exception& e) {
            TRegisterLog::i().Log(QStringLiteral("Erro ao conectar: ") + QString::fromUtf8(e.what()));
        }
    });
}

} // namespace panora
