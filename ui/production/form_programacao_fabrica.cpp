/*
 * Builds the factory programming screen. An energy chart sits in a scene with a fixed logical size
 * and is shown through a view that scales the scene to fit. A notification strip is docked below
 * it. Two timers drive the screen: one slides the chart's time window to the current time, and one
 * asks the server again for the machine list. Server replies reach the chart through the
 * IProgrammingScreen methods. Facts mark their machine with the alert icon, and the alert sound is
 * written from an embedded recording the first time it is needed.
 */
#include "ui/production/form_programacao_fabrica.h"

#include "app/regional.h"
#include "app/register_log.h"
#include "messaging/clock.h"
#include "ui/indicators/area_notificacao.h"
#include "ui/shell/form_principal.h"

#include <QAudioOutput>
#include <QEvent>
#include <QFile>
#include <QFileInfo>
#include <QGraphicsScene>
#include <QMediaPlayer>
#include <QPainter>
#include <QSvgRenderer>
#include <QTimer>
#include <QUrl>
#include <stdexcept>

// Q_INIT_RESOURCE must be called outside any namespace, so registering the production resources is
// wrapped in this free function.
static void inicializarRecursosProducao()
{
    Q_INIT_RESOURCE(production);
}

namespace panora {

namespace {

constexpr int kLadoIconeAlerta = 64;

// Renders the embedded alert SVG onto a transparent 64 × 64 premultiplied image. The resources
// must already be registered for the SVG to load.
QImage iconeAlerta()
{
    QImage picture(kLadoIconeAlerta, kLadoIconeAlerta, QImage::Format_ARGB32_Premultiplied);
    picture.fill(Qt::transparent);
    QSvgRenderer svg(QStringLiteral(":/panora/alerta.svg"));
    QPainter p(&picture);
    svg.render(&p, QRectF(0, 0, kLadoIconeAlerta, kLadoIconeAlerta));
    return picture;
}

// Hours as a fraction of a day, for an hour count that must be a time of day.
double hoursAsHourOfDay(int horas, const char* key)
{
    // Hour counts outside 0..23 throw, naming the configuration key. For example, 3 hours gives
    // 0.125 of a day, while 24 throws.
    if (horas < 0 || horas > 23)
        throw std::runtime_error(std::string(key) + " fora de 0..23: " + std::to_string(horas));
    return horas / 24.0;
}

} // namespace

TScaledLayout::TScaledLayout(QGraphicsScene* scene, QWidget* parent) : QGraphicsView(scene, parent)
{
    setFrameShape(QFrame::NoFrame);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setFocusPolicy(Qt::NoFocus);
    setRenderHint(QPainter::Antialiasing, false);
    setRenderHint(QPainter::TextAntialiasing, true);
    // Saved painter state and antialiasing adjustments are skipped, and only the changed parts of
    // the viewport are redrawn.
    setOptimizationFlags(QGraphicsView::DontSavePainterState | QGraphicsView::DontAdjustForAntialiasing);
    setViewportUpdateMode(QGraphicsView::MinimalViewportUpdate);
    setBackgroundBrush(QColor::fromRgba(0xFF2E2E2E));
}

// Scrollbars are off, so on every resize the whole scene rectangle is fitted into the view with
// its aspect ratio kept, leaving bands where the proportions differ.
void TScaledLayout::resizeEvent(QResizeEvent* event)
{
    QGraphicsView::resizeEvent(event);
    if (scene())
        fitInView(scene()->sceneRect(), Qt::KeepAspectRatio);
}

TFormProgramacaoFabrica::TFormProgramacaoFabrica(IShellController* controller, IMainWindow* principal,
                                                 TProgramacaoFabricaOptions opcoes)
    : m_controller(controller), m_principal(principal), m_opcoes(std::move(opcoes)),
      m_scene(new QGraphicsScene(this)), ZOQFMXGraficoEnergia1(new TZOQFMXGraficoEnergia()),
      FTimerProgressao(new QTimer(this)), FTimerAtualizarMaquinas(new QTimer(this))
{
    // The resources are registered first because iconeAlerta below loads the SVG from them.
    inicializarRecursosProducao();
    setObjectName(QStringLiteral("FormProgramacaoFabrica"));
    SetTipoTela(ETelaPanora::tvProgramacaoFabrica);
    m_alertPicture = iconeAlerta();

    // The chart is laid out in a fixed chart::kWidth × chart::kHeight scene space, and
    // TScaledLayout scales that space to the widget.
    m_scene->setSceneRect(0, 0, chart::kWidth, chart::kHeight);
    m_scene->addItem(ZOQFMXGraficoEnergia1);
    ZOQFMXGraficoEnergia1->SetPaginacaoAutomatica(true);
    // Every page change of the chart, automatic or manual, is forwarded to the main window's page
    // indicator.
    ZOQFMXGraficoEnergia1->AoMudarPagina = [this] {
        AtualizarQtdePaginas(ZOQFMXGraficoEnergia1->PaginaAtual(), ZOQFMXGraficoEnergia1->PaginaCount());
    };

    DockPanel* geral = layGeral();
    geral->setPadding(QMarginsF(20, 20, 20, 20));
    // The strip's container is a plain QWidget with no layout. The event filter installed below
    // resizes the strip to fill it.
    FLayoutAreaNotificacao = new QWidget(geral);
    FLayoutAreaNotificacao->setObjectName(QStringLiteral("LayoutAreaNotificacao"));
    ZOQFMXAreaNotificacao1 = new TZOQFMXAreaNotificacao(FLayoutAreaNotificacao);
    ZOQFMXAreaNotificacao1->setObjectName(QStringLiteral("ZOQFMXAreaNotificacao1"));
    FScaledLayout1 = new TScaledLayout(m_scene, geral);
    FScaledLayout1->setObjectName(QStringLiteral("ScaledLayout1"));
    geral->addChild(FLayoutAreaNotificacao,
                    DockItem(DockAlign::Bottom, {0, TZOQFMXAreaNotificacao::kHeight}));
    geral->addChild(FScaledLayout1, DockItem(DockAlign::Client));
    FLayoutAreaNotificacao->installEventFilter(this);

    // Both timers start at once, so the window slides and the machine list is asked for even
    // before Inicializar runs.
    FTimerProgressao->setInterval(m_opcoes.IntervaloProgressaoMs);
    connect(FTimerProgressao, &QTimer::timeout, this, &TFormProgramacaoFabrica::TimerProgressaoTimer);
    FTimerProgressao->start();
    FTimerAtualizarMaquinas->setInterval(m_opcoes.IntervaloAtualizarMaquinasMs);
    connect(FTimerAtualizarMaquinas, &QTimer::timeout, this,
            &TFormProgramacaoFabrica::TimerAtualizarMaquinasTimer);
    FTimerAtualizarMaquinas->start();
}

TFormProgramacaoFabrica::~TFormProgramacaoFabrica()
{
    // The player is stopped before the members are destroyed. m_player is declared after m_audio,
    // so it is destroyed first and its audio output outlives it.
    if (m_player)
        m_player->stop();
}

bool TFormProgramacaoFabrica::eventFilter(QObject* watched, QEvent* event)
{
    // Keeps the strip matching its container on every resize of the container. Every event still
    // goes on to the base filter.
    if (event->type() == QEvent::Resize && watched == FLayoutAreaNotificacao)
        ZOQFMXAreaNotificacao1->setGeometry(FLayoutAreaNotificacao->rect());
    return TFormBase::eventFilter(watched, event);
}

void TFormProgramacaoFabrica::Log(const QString& row) const
{
    TRegisterLog::i().Log(row);
}

void TFormProgramacaoFabrica::Enviar(const QString& pTipo, const QString& pAcao, const QString& p1,
                                     const QString& p2, const QString& p3, const QString& pMensagem)
{
    // With no controller the message is dropped without error.
    if (m_controller)
        m_controller->EnviarMensagem(pTipo, pAcao, p1, p2, p3, pMensagem);
}

void TFormProgramacaoFabrica::Inicializar()
{
    // Any std::runtime_error thrown by the configuration step propagates before the machine list
    // is requested.
    CarregarConfiguracao();
    SolicitarListaMaquinas();
}

void TFormProgramacaoFabrica::CarregarConfiguracao()
{
    if (!m_controller)
        return;
    const TConfigPanora& config = m_controller->Configuracao();
    TZOQFMXGraficoEnergia& g = *ZOQFMXGraficoEnergia1;
    const double now = nowAsDayCount();
    // The window starts QTDE_HORAS_HISTORICO hours before now and lasts QTDE_HORAS hours. For
    // example, with 3 history hours and now = 45000.5 days, the start is 45000.375. Either count
    // outside 0..23 throws before anything after it is set.
    g.SetTurnoInicio(now - hoursAsHourOfDay(config.QTDE_HORAS_HISTORICO(), "QTDE_HORAS_HISTORICO"));
    g.SetTurnoDuracao(hoursAsHourOfDay(config.QTDE_HORAS(), "QTDE_HORAS"));
    g.SetHoraProgressao(now);
    g.SetExibirFotoFuncionario(config.EXIBIR_FOTO_FUNCIONARIO());
    g.RefreshTela();
}

void TFormProgramacaoFabrica::SolicitarListaMaquinas()
{
    const QLocale locale = LocaleRegional();
    // Both chart values are formatted with the regional date-time format. The terminal ID falls
    // back to 0 without a controller, although Enviar then sends nothing.
    const int id = m_controller ? m_controller->Configuracao().ID() : 0;
    Enviar(QStringLiteral("indicadores"), QStringLiteral("panora.maquinas"),
           FormatarDataHoraRegional(ZOQFMXGraficoEnergia1->TurnoInicio(), locale),
           FormatarDataHoraRegional(ZOQFMXGraficoEnergia1->TurnoDuracao(), locale), QString::number(id),
           QString());
}

void TFormProgramacaoFabrica::SolicitarFotoFuncionario()
{
    // Sends one query for each non-null employee that has no photo yet. Calling Funcionarios()
    // also marks the chart as changed when a simultaneous view is shown.
    for (const auto& [code, employee] : ZOQFMXGraficoEnergia1->Funcionarios()) {
        if (!employee || !employee->FOTO.isNull())
            continue;
        // The employee code is sent both as the third parameter and at the end of the query text.
        const QString cod = QString::number(code);
        Enviar(QStringLiteral("sup.remoto"), QStringLiteral("sqlquery"), QStringLiteral("qtSelect"),
               QStringLiteral("FuncFoto"), cod,
               QStringLiteral(
                   "select CODIGO, INDENTIFICACAO, NOME, FOTO from TFUNCION where COD_EMPRESA = 1 and "
                   "CODIGO = ") +
                   cod);
    }
}

void TFormProgramacaoFabrica::AtualizarTarefa(const TTarefaDados& pDados)
{
    ZOQFMXGraficoEnergia1->UpdateTarefa(pDados);
}

void TFormProgramacaoFabrica::AtualizarTela()
{
    ZOQFMXGraficoEnergia1->RefreshTela();
}

void TFormProgramacaoFabrica::AtualizarQtdePaginas(int pPaginaAtual, int pPaginaTotal)
{
    if (m_principal)
        m_principal->AtualizarPaginacao(pPaginaAtual, pPaginaTotal);
}

void TFormProgramacaoFabrica::AtualizarFatoRelevante(const TFatoRelevante& pFatoRelevante)
{
    // The fact goes to the strip, and the chart marks its machine with the shared alert icon. The
    // chart is given a pointer to m_alertPicture, so the icon must live as long as the form.
    ZOQFMXAreaNotificacao1->Adicionar(pFatoRelevante.IMAGEM.isNull() ? nullptr : &pFatoRelevante.IMAGEM,
                                      pFatoRelevante.MENSAGEM);
    ZOQFMXGraficoEnergia1->MaquinaComAlerta(pFatoRelevante.COD_MAQUINA, &m_alertPicture);
}

void TFormProgramacaoFabrica::EmitirAlertaSonoro()
{
    const QString arquivo = m_opcoes.ArquivoSom;
    // The embedded recording is written to ArquivoSom only when that file does not exist. A
    // failure to open either file or a short write throws.
    if (!QFileInfo::exists(arquivo)) {
        QFile recurso(QStringLiteral(":/panora/alerta.mp3"));
        QFile destination(arquivo);
        if (!recurso.open(QIODevice::ReadOnly) || !destination.open(QIODevice::WriteOnly))
            throw std::runtime_error("não foi possível gravar " + arquivo.toStdString() + ": " +
                                     destination.errorString().toStdString());
        const QByteArray data = recurso.readAll();
        if (destination.write(data) != data.size())
            throw std::runtime_error("não foi possível gravar " + arquivo.toStdString() + ": " +
                                     destination.errorString().toStdString());
    }
    // If the file is still missing, no sound is played.
    if (!QFileInfo::exists(arquivo))
        return;
    // The player and its audio output are created on the first sound and reused afterwards.
    if (!m_player) {
        m_player = std::make_unique<QMediaPlayer>();
        m_audio = std::make_unique<QAudioOutput>();
        m_player->setAudioOutput(m_audio.get());
    }
    m_player->setSource(QUrl::fromLocalFile(QFileInfo(arquivo).absoluteFilePath()));
    // When the source cannot be loaded, for example because no audio device or codec is available,
    // the call returns quietly.
    if (m_player->error() != QMediaPlayer::NoError || m_player->mediaStatus() == QMediaPlayer::NoMedia)
        return;
    // Rewinding lets a repeated alert play from the start even when the previous one is still
    // playing.
    m_player->setPosition(0);
    m_player->play();
}

void TFormProgramacaoFabrica::TimerProgressaoTimer()
{
    // Errors are logged rather than thrown, so a bad hour count in the configuration does not stop
    // the timer.
    try {
        if (!m_controller)
            return;
        const double now = nowAsDayCount();
        // Only the start and the progress time move. The duration set by CarregarConfiguracao is
        // kept.
        ZOQFMXGraficoEnergia1->SetTurnoInicio(
            now -
            hoursAsHourOfDay(m_controller->Configuracao().QTDE_HORAS_HISTORICO(), "QTDE_HORAS_HISTORICO"));
        ZOQFMXGraficoEnergia1->SetHoraProgressao(now);
        ZOQFMXGraficoEnergia1->RefreshTela();
    } catch (const std::exception& e) {
        Log(QStringLiteral("Erro ao deslizar a programação: ") + QString::fromUtf8(e.what()));
    }
}

void TFormProgramacaoFabrica::TimerAtualizarMaquinasTimer()
{
    try {
        // A failure is logged, and the next tick simply tries again.
        SolicitarListaMaquinas();
    } catch (const std::exception& e) {
        Log(QStringLiteral("Erro ao solicitar as máquinas: ") + QString::fromUtf8(e.what()));
    }
}

void RegistrarProgramacaoFabrica(TFormPrincipal& mainWindow, IShellController& controller,
                                 TProgramacaoFabricaOptions opcoes)
{
    // The cast relies on the factory below creating a TFormProgramacaoFabrica for this screen.
    const auto tela = [](TFormBase& f) -> TFormProgramacaoFabrica& {
        return static_cast<TFormProgramacaoFabrica&>(f);
    };
    // The record holds the factory, the opening hook, one empty slot, then the next-page and
    // previous-page actions for the chart.
    TFormPrincipal::TTelaRegistro record{
        TZOQFMXMainLayout::Classe<TFormProgramacaoFabrica>(&controller, static_cast<IMainWindow*>(&mainWindow),
                                                           std::move(opcoes)),
        [tela](TFormBase& f) {
            // An error while opening, such as an invalid hour count, is logged so that the screen
            // still opens.
            try {
                tela(f).Inicializar();
            } catch (const std::exception& e) {
                TRegisterLog::i().Log(QStringLiteral("Erro ao abrir a programação: ") +
                                      QString::fromUtf8(e.what()));
            }
        },
        {},
        [tela](TFormBase& f) { tela(f).Chart().PaginaProxima(); },
        [tela](TFormBase& f) { tela(f).Chart().PaginaAnterior(); },
    };
    mainWindow.RegistrarTela(ETelaAtual::ProgramacaoFabrica, std::move(record));
}

} // namespace panora
