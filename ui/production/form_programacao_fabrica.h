#pragma once
// TFormProgramacaoFabrica: the factory programming screen. The chart in its fixed logical space
// scaled to what the notification strip leaves, the strip along the bottom, the window sliding
// every minute, the machine list asked for every two minutes, employee photos asked for, facts
// shown in the strip and on their machine, and the alert sound.
#include "app/screen_interfaces.h"
#include "ui/production/grafico_energia.h"
#include "ui/shell/form_base.h"

#include <QGraphicsView>
#include <QImage>
#include <memory>

class QGraphicsScene;
class QMediaPlayer;
class QAudioOutput;
class QTimer;

namespace panora {

class TFormPrincipal;
class TZOQFMXAreaNotificacao;

// A view that shows its whole scene rectangle, keeping proportions (a scaled layout).
class TScaledLayout : public QGraphicsView {
    Q_OBJECT
public:
    explicit TScaledLayout(QGraphicsScene* scene, QWidget* parent = nullptr);

protected:
    void resizeEvent(QResizeEvent* event) override;
};

struct TProgramacaoFabricaOptions {
    static constexpr int kProgressIntervalMs = 60000;
    static constexpr int kMachineRefreshIntervalMs = 120000;

    int IntervaloProgressaoMs = kProgressIntervalMs;
    int IntervaloAtualizarMaquinasMs = kMachineRefreshIntervalMs;
    // Where the alert recording is written and played from (relative to the working folder).
    QString ArquivoSom = QStringLiteral("alerta.mp3");
};

class TFormProgramacaoFabrica : public TFormBase, public IProgrammingScreen {
    Q_OBJECT
public:
    // Both may be null (nothing is sent, no page label is set).
    explicit TFormProgramacaoFabrica(IShellController* controller = nullptr,
                                     IMainWindow* principal = nullptr,
                                     TProgramacaoFabricaOptions opcoes = {});
    ~TFormProgramacaoFabrica() override;

    // CarregarConfiguracao, then SolicitarListaMaquinas. The main window calls it on every opening.
    void Inicializar();

    // IProgrammingScreen
    IProgrammingChart& Grafico() override { return *ZOQFMXGraficoEnergia1; }
    // Throws std::runtime_error for an hour count outside 0..23, at the step that needs it.
    void CarregarConfiguracao() override;
    void SolicitarListaMaquinas() override;
    void SolicitarFotoFuncionario() override;
    void AtualizarTarefa(const TTarefaDados& pDados) override;
    void AtualizarTela() override;
    void AtualizarQtdePaginas(int pPaginaAtual, int pPaginaTotal) override;
    void AtualizarFatoRelevante(const TFatoRelevante& pFatoRelevante) override;
    // Writes the embedded recording when the file is missing, then plays the file. Throws when
    // the file cannot be written; silent where no audio device exists.
    void EmitirAlertaSonoro() override;

    // Timer ticks.
    void TimerProgressaoTimer();
    void TimerAtualizarMaquinasTimer();

    TZOQFMXGraficoEnergia& Chart() { return *ZOQFMXGraficoEnergia1; }
    TZOQFMXAreaNotificacao& AreaNotificacao() { return *ZOQFMXAreaNotificacao1; }
    TScaledLayout& ScaledLayout1() { return *FScaledLayout1; }
    const QImage& ImagemAlerta() const { return m_alertPicture; }
    QTimer& TimerProgressao() { return *FTimerProgressao; }
    QTimer& TimerAtualizarMaquinas() { return *FTimerAtualizarMaquinas; }
    // Null until the first alert sound.
    QMediaPlayer* MediaPlayer1() const { return m_player.get(); }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void Enviar(const QString& pTipo, const QString& pAcao, const QString& p1, const QString& p2,
                const QString& p3, const QString& pMensagem);
    void Log(const QString& row) const;

    IShellController* m_controller;
    IMainWindow* m_principal;
    TProgramacaoFabricaOptions m_opcoes;
    QGraphicsScene* m_scene;
    TZOQFMXGraficoEnergia* ZOQFMXGraficoEnergia1;
    TScaledLayout* FScaledLayout1;
    QWidget* FLayoutAreaNotificacao;
    TZOQFMXAreaNotificacao* ZOQFMXAreaNotificacao1;
    QImage m_alertPicture; // Image1: the 64 x 64 alert icon
    QTimer* FTimerProgressao;
    QTimer* FTimerAtualizarMaquinas;
    std::unique_ptr<QAudioOutput> m_audio;
    std::unique_ptr<QMediaPlayer> m_player;
};

// Makes the programming screen known to the main window: opened (Inicializar) by the menu, the
// rotation and the server's commands; the page buttons page its chart.
void RegistrarProgramacaoFabrica(TFormPrincipal& mainWindow, IShellController& controller,
                                 TProgramacaoFabricaOptions opcoes = {});

} // namespace panora
