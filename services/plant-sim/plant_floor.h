#pragma once
// The floor plan's side of the simulated server: one plan picture per sector, a drawing of a
// shop floor (outer walls, an aisle, bays, pillars) that differs from sector to sector,
// and each machine placed in a bay of its sector.
//
// Request (registered on the PlantServer):
//  - "plantafabrica" / "planta": "planta.result" with the sector table in Mensagem and the
//    machine-position table in Parametro1.
#include "messaging/dataset.h"
#include "services/plant-sim/plant_model.h"
#include "services/plant-sim/plant_server.h"

#include <QByteArray>
#include <QPointF>
#include <QSize>
#include <map>

namespace panora::plantsim {

// Size of every plan picture, in pixels.
inline constexpr QSize kPlanSize{1200, 600};

// What the floor-plan answer carries beside the good data, for the scenarios that test bad input.
struct FloorFaults {
    bool undecodablePicture = false; // the last sector's PLANTA holds bytes that are no picture
    bool positionOutside = false;    // one more placement far outside its sector's picture
};

// The bay (top-left corner of a 30 x 30 tile) of the index-th of `count` machines of a sector.
QPointF machinePosition(int sectorCode, int index, int count);
// The sector's plan (PNG of kPlanSize), the same for the same sector code and machine count.
QByteArray sectorPlanPng(int sectorCode, int machineCount);

// CODIGO, DESCRICAO, PLANTA (PNG), ALTURA_TELA, LARGURA_TELA.
Dataset sectorTable(const PlantModel& model, const FloorFaults& faults = {});
// COD_SETOR, COD_MAQUINA, NOME, POSICAO_X, POSICAO_Y (plan pixels).
Dataset positionTable(const PlantModel& model, const FloorFaults& faults = {});

class FloorPlanFeed {
public:
    // Registers the request on `server`.
    FloorPlanFeed(PlantServer& server, PlantModel& model, FloorFaults faults = {});

private:
    std::vector<TProtMsg> planta(const TProtMsg& request);

    PlantServer& m_server;
    PlantModel& m_model;
    FloorFaults m_faults;
};

} // namespace panora::plantsim
