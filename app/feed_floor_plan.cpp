// "plantafabrica" / "planta.result": the plant's sectors with their plan pictures and the
// machines' places on them, for the floor-plan screen.
#include "app/dm_principal.h"
#include "app/feed_support.h"

#include "domain/image_decode.h"

#include <cmath>
#include <optional>

namespace panora {

// Other type and action pairs are ignored; the body runs through TratarComLog under this handler's
// name.
void TDMPrincipal::MensagemPlantaFabrica(const TProtMsg& pMsg)
{
    if (pMsg.Tipo != u"plantafabrica" || pMsg.Acao != u"planta.result")
        return;
    TratarComLog("MensagemPlantaFabrica", pMsg, [&] {
        // Both tables are decoded before anything is applied, so a bad machine table also leaves
        // the sectors unchanged; the arrival is noted even when no floor-plan screen is current.
        Dataset sectors = DecodificarTabela(pMsg.Mensagem);
        Dataset maquinas = DecodificarTabela(pMsg.Parametro1);
        NoteArrival(DataKind::FloorPlan);
        // Not current: both tables are dropped; the screen asks again when it opens.
        IFloorPlanScreen* planta = PlantaCorrente();
        if (!planta)
            return;

        for (sectors.first(); !sectors.eof(); sectors.next()) {
            const std::int32_t code = sectors.field(QStringLiteral("CODIGO")).asInteger();
            std::optional<QImage> picture;
            const Field planField = sectors.field(QStringLiteral("PLANTA"));
            // A null PLANTA, or one that fails to decode (logged with its sector code), reaches
            // the screen as a null picture; the description and the screen size are still applied.
            if (!planField.isNull()) {
                try {
                    picture = DecodeImage(planField.asBytes());
                } catch (const std::exception& e) {
                    Log(QStringLiteral("Planta do setor %1 não pôde ser lida: %2")
                            .arg(code)
                            .arg(QString::fromUtf8(e.what())));
                }
            }
            planta->AtualizarSetor(code, sectors.field(QStringLiteral("DESCRICAO")).asString(),
                                   picture ? &*picture : nullptr,
                                   float(sectors.field(QStringLiteral("ALTURA_TELA")).asFloat()),
                                   float(sectors.field(QStringLiteral("LARGURA_TELA")).asFloat()));
        }

        for (maquinas.first(); !maquinas.eof(); maquinas.next()) {
            const std::int32_t sector = maquinas.field(QStringLiteral("COD_SETOR")).asInteger();
            const std::int32_t code = maquinas.field(QStringLiteral("COD_MAQUINA")).asInteger();
            const float x = float(maquinas.field(QStringLiteral("POSICAO_X")).asFloat());
            const float y = float(maquinas.field(QStringLiteral("POSICAO_Y")).asFloat());
            // A NaN or infinite position cannot place the tile, so that machine is logged and
            // skipped while the rest of the table is still applied.
            if (!std::isfinite(x) || !std::isfinite(y)) {
                Log(QStringLiteral("Posição inválida da máquina %1 no setor %2").arg(code).arg(sector));
                continue;
            }
            planta->AtualizarMaquina(sector, code, maquinas.field(QStringLiteral("NOME")).asString(), x, y);
        }

        // One refresh after every sector and machine of both tables has been applied.
        planta->AtualizarTela();
    });
}

} // namespace panora
