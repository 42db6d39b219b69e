#pragma once
// Employees known to the programming chart.
#include <QImage>
#include <QString>

#include <cstdint>
#include <map>
#include <memory>

namespace panora {

struct TFuncionarioInfo {
    std::int32_t CODIGO = -1;
    QString NOME;
    QImage FOTO; // null (empty) until a photo arrives
    QString IDENTIFICACAO;
    QString APELIDO;
    QString CARGO;
    QString SETOR;
};

// The chart's employee dictionary: employee code -> employee; owns its entries.
using TFuncionarios = std::map<std::int32_t, std::unique_ptr<TFuncionarioInfo>>;

} // namespace panora
