#pragma once
// The floor-plan screen: the map of the plant's sectors above the notification strip. It
// asks the server for the sectors until they arrive, draws them, asks for the machines'
// statuses and passes status changes and facts on to the map.
#include "app/screen_interfaces.h"
#include "ui/indicators/area_notificacao.h"
#include "ui/production/floor_plan_map.h"
#include "ui/shell/form_base.h"

namespace panora {

// Seconds of the ring on the tile of a fact's machine.
inline constexpr int kFactAlertSeconds = 5;

class TFormPlantaFabrica : public TFormBase, public IFloorPlanScreen {
    Q_OBJECT
public:
    // `controller` sends the requests and gives the terminal ID; it outlives the screen.
    explicit TFormPlantaFabrica(IShellController* controller);
    ~TFormPlantaFabrica() override;

    // Called by the main window each time it shows the screen: asks for the plant's layout
    // until a sector has been received.
    void Inicializar();

    // IFloorPlanScreen
    void AtualizarSetor(std::int32_t pCodigo, const QString& pNome, const QImage* pImagem, float pAltura,
                        float pLargura) override;
    void AtualizarMaquina(std::int32_t pSetorCodigo, std::int32_t pCodigo, const QString& pNome, float pX,
                          float pY) override;
    void AtualizarTela() override;
    void AtualizarStatusSensor(std::int32_t pCodMaquina, EStatusSensor pStatus) override;
    void AtualizarStatusProcesso(std::int32_t pCodMaquina, EStatusProcesso pStatus) override;
    void AtualizarStatusMaquina(std::int32_t pCodMaquina, EStatusMaquina pStatus) override;
    void AtualizarFatoRelevante(const TFatoRelevante& pFatoRelevante) override;

    TZOQFMXMapaFabrica* ZOQFMXMapaFabrica1() const { return FMapa; }
    QWidget* LayoutAreaNotificacao() const { return FLayoutAreaNotificacao; }
    TZOQFMXAreaNotificacao* ZOQFMXAreaNotificacao1() const { return FAreaNotificacao; }
    bool PlantasSolicitadas() const { return FPlantasSolicitadas; }

private:
    void SolicitarStatus();

    IShellController* FControlador;
    TZOQFMXMapaFabrica* FMapa;
    DockPanel* FLayoutAreaNotificacao;
    TZOQFMXAreaNotificacao* FAreaNotificacao;
    bool FPlantasSolicitadas = false;
};

} // namespace panora
