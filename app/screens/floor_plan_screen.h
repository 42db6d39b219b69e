#pragma once
// What the controller calls on the floor-plan screen (TFormPlantaFabrica). UI thread only.
#include "domain/fato_relevante.h"
#include "domain/status.h"

#include <QImage>
#include <QString>
#include <cstdint>

namespace panora {

class IFloorPlanScreen {
public:
    virtual ~IFloorPlanScreen() = default;

    // The screen keeps its own copy of the picture; null: the sector has no plan.
    virtual void AtualizarSetor(std::int32_t pCodigo, const QString& pNome, const QImage* pImagem, float pAltura,
                                float pLargura) = 0;
    virtual void AtualizarMaquina(std::int32_t pSetorCodigo, std::int32_t pCodigo, const QString& pNome, float pX,
                                  float pY) = 0;
    virtual void AtualizarTela() = 0;
    virtual void AtualizarStatusSensor(std::int32_t pCodMaquina, EStatusSensor pStatus) = 0;
    virtual void AtualizarStatusProcesso(std::int32_t pCodMaquina, EStatusProcesso pStatus) = 0;
    virtual void AtualizarStatusMaquina(std::int32_t pCodMaquina, EStatusMaquina pStatus) = 0;
    virtual void AtualizarFatoRelevante(const TFatoRelevante& pFatoRelevante) = 0;
};

} // namespace panora
