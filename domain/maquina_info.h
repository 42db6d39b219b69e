#pragma once
// One machine known to the programming chart, with its tasks and open production records.
#include "domain/records.h"
#include "domain/status.h"

#include <QImage>
#include <QString>

#include <cstdint>
#include <map>
#include <memory>

namespace panora {

class TMaquinaInfo {
public:
    // Tasks keyed by CodPP and production records keyed by record code; both own their values.
    using TTarefas = std::map<QString, std::unique_ptr<TTarefaMaq>>;
    using TApontamentos = std::map<std::int32_t, std::unique_ptr<TApontamentoInfo>>;

    // TimeAlerta starts four minutes before now, so that no alert counts as recent.
    TMaquinaInfo();

    std::int32_t TipoServico = 0;
    bool DentroPrazo = false;
    double HoraProgressao = 0.0;
    EStatusMaquina StatusMaquina = EStatusMaquina::smNormal;
    std::int32_t Codigo = 0;
    double TurnoInicio = 0.0;
    EStatusSensor StatusSensor = EStatusSensor::ssParado;
    std::int32_t QtdeOperacoes = 0;
    EStatusProcesso StatusProcesso = EStatusProcesso::spParado;
    double TurnoDuracao = 0.0; // fraction of a day
    QString Nome;
    std::int32_t Pagina = 0;
    double DataStatusProcesso = 0.0;
    double DataStatusSensor = 0.0;
    double TimeAlerta = 0.0; // time of day
    bool Sensorizada = true;
    float OEE = 0.0f;
    std::int32_t QtdeHoras = 0;
    QString TipoServicoNome;
    std::int32_t Sequencia = 0;
    bool Simultanea = false;
    TTarefas Tarefas;
    TApontamentos Apontamentos;
    QString FUNCIONARIO_EM_EXECUCAO;
    QImage FUNCIONARIO_FOTO; // null: none
    QImage ALERTA_FOTO;      // null: none

    void LimparTarefas() { Tarefas.clear(); }
    // Blacks out the current alert image (an empty one stays empty); with an image, TimeAlerta
    // becomes the current time of day and ALERTA_FOTO a copy of the image.
    void SetAlerta(const QImage* pImagem);
};

// Fills every pixel of a non-empty image with `argb`; an empty image stays empty.
void PreencherImagem(QImage& imagem, quint32 argb);

} // namespace panora
