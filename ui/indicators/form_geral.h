#pragma once
// The OEE overview: the week's hours by kind of time, the month, week and day OEE with their
// factors as animated bars, and the relevant facts below.
#include "app/screen_interfaces.h"
#include "ui/indicators/fact_list_view.h"
#include "ui/indicators/oee_layout.h"
#include "ui/indicators/scene_items.h"
#include "ui/shell/form_base.h"

#include <QGraphicsRectItem>
#include <QGraphicsScene>
#include <array>

class QLabel;
class QVariantAnimation;

namespace panora {

class TFormGeral : public TFormBase, public IOverviewScreen {
    Q_OBJECT
public:
    // The bars' animation; tests may shorten it.
    static constexpr int kAnimationMs = kBarAnimationMs;

    // `controller` gives the tables and the fact list; it outlives the screen.
    explicit TFormGeral(IShellController* controller);
    ~TFormGeral() override;

    // Called by the main window each time it shows the screen: the controller's current tables.
    // A table the screen cannot read is logged and leaves its part as it was.
    void Inicializar();
    // The upper region from the main window's height; runs on every resize too.
    void FormResize();

    // IOverviewScreen
    void AtualizarIndicadores(const std::optional<TIndicadoresSemana>& pIndicadores) override;
    void AtualizarGrafico(const TPeriodosOEE& pPeriodos) override;
    IFactListView& ListaFatos() override { return *FlswFatosRelevantes; }

    void OnReceiveMessage(const TProtMsg& pMessage) override;

    // Parts, for the main window's wiring, screenshots and tests.
    QLabel* lblPeriodo() const { return FlblPeriodo; }
    FactListView* lswFatosRelevantes() const { return FlswFatosRelevantes; }
    QWidget* layInfoSuperior() const { return FlayInfoSuperior; }
    ScaledSceneView* layInfoSuperiorEsquerdo() const { return FViewIndicadores; }
    ScaledSceneView* layInfoSuperiorDireito() const { return FViewPeriodos; }
    const TTextosIndicadores& TextosIndicadoresAtuais() const { return FTextosIndicadores; }
    const std::array<TTextosPeriodo, 3>& TextosPeriodosAtuais() const { return FTextosPeriodos; }
    // Current height of a bar (column 0 month .. 2 day; bar 0 availability .. 2 quality).
    qreal AlturaBarraAtual(int column, int bar) const;
    QVariantAnimation* AnimacaoBarras() const { return FAnimacao; }
    void SetDuracaoAnimacao(int ms);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void CriarIndicadores();
    void CriarPeriodos();
    void Posicionar();
    // The columns' texts and bar heights to reach, without animating.
    void MostrarPeriodos(const TPeriodosOEE& pPeriodos);
    void AplicarBarras(qreal progress);

    IShellController* FControlador;
    QLabel* FlblPeriodo;
    QWidget* FlayInfoSuperior;
    QWidget* FlayInfoInferior;
    QGraphicsScene FCenaIndicadores;
    QGraphicsScene FCenaPeriodos;
    ScaledSceneView* FViewIndicadores;
    ScaledSceneView* FViewPeriodos;
    FactListView* FlswFatosRelevantes;
    QVariantAnimation* FAnimacao;

    std::array<TextBoxItem*, 4> FLegendas{};
    std::array<TextBoxItem*, 4> FValores{};
    struct Coluna {
        CaptionValueItem* Cabecalho = nullptr;
        CaptionValueItem* OEE = nullptr;
        std::array<QGraphicsRectItem*, 3> Barras{};
        std::array<TextBoxItem*, 3> Valores{};
    };
    std::array<Coluna, 3> FColunas;

    TTextosIndicadores FTextosIndicadores;
    std::array<TTextosPeriodo, 3> FTextosPeriodos;
    int FAlturaSuperior = 0;
    int FLarguraEsquerdo = 0;
};

} // namespace panora
