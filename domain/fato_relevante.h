#pragma once
// Relevant facts: short notices from the production server about the shop floor.
#include <QImage>
#include <QString>
#include <cstdint>

class QIODevice;

namespace panora {

// Plant area a fact belongs to.
enum class EArea { arNenhum = 0, arProducao = 1, arCompras = 2, arInfra = 3 };

// Area from the AREA text: case-sensitive substring tests, a later match overriding an earlier
// one ("M44"/"Produção"/"Producao", then "M81"/"Compras", then "M82"/"Infra").
EArea AreaFromString(const QString& pArea);

class TFatoRelevante {
public:
    TFatoRelevante() = default;
    TFatoRelevante(const QString& pArea, double pDataHora, std::int32_t pGravidade, const QString& pMensagem);

    // Decodes the picture held by the stream, read from its start; a null stream does nothing.
    // Throws std::runtime_error when the bytes are not a picture (IMAGEM is then left empty).
    void LoadImagem(QIODevice* pStream);

    double DATA_HORA = 0.0; // day count
    std::int32_t GRAVIDADE = 0;
    QString MENSAGEM;
    QImage IMAGEM; // the fact's own picture; null (empty) when it has none
    EArea AREA = EArea::arNenhum;
    std::int32_t COD_MAQUINA = -1;
};

} // namespace panora
