/*
 * Builds the floor-plan screen as a factory map above a notification strip, and fills the map from
 * server replies. Inicializar asks for the plant layout until AtualizarSetor has stored a sector.
 * AtualizarMaquina attaches machines to sectors already received. AtualizarTela draws the sectors
 * and then asks for the machine statuses. Later status changes and relevant facts are passed
 * straight on to the map, and facts also go to the strip.
 */
#include "ui/production/floor_plan_screen.h"

#include "app/regional.h"
#include "messaging/clock.h"

namespace panora {

TFormPlantaFabrica::TFormPlantaFabrica(IShellController* controller)
    : FControlador(controller), FMapa(new TZOQFMXMapaFabrica), FLayoutAreaNotificacao(new DockPanel),
      FAreaNotificacao(new TZOQFMXAreaNotificacao)
{
    SetTipoTela(ETelaPanora::tvSetores);
    setWindowTitle(QStringLiteral("Planta da Fábrica"));
    FMapa->setObjectName(QStringLiteral("ZOQFMXMapaFabrica1"));
    FLayoutAreaNotificacao->setObjectName(QStringLiteral("LayoutAreaNotificacao"));
    FAreaNotificacao->setObjectName(QStringLiteral("ZOQFMXAreaNotificacao1"));
    // The strip fills its own dock panel. That panel is docked at the bottom with the strip's
    // fixed height before the map is added as the client item.
    FLayoutAreaNotificacao->addChild(FAreaNotificacao, DockItem(DockAlign::Client));
    layGeral()->addChild(FLayoutAreaNotificacao,
                         DockItem(DockAlign::Bottom, {0, TZOQFMXAreaNotificacao::kHeight}));
    layGeral()->addChild(FMapa, DockItem(DockAlign::Client));
    FMapa->SetPaginacaoAutomatica(true);
}

TFormPlantaFabrica::~TFormPlantaFabrica() = default;

void TFormPlantaFabrica::Inicializar()
{
    // Once any sector has arrived, reopening the screen sends no further layout request. Without a
    // controller nothing can be sent, so the call does nothing.
    if (FPlantasSolicitadas || !FControlador)
        return;
    FControlador->EnviarMensagem(QStringLiteral("plantafabrica"), QStringLiteral("planta"), QString(),
                                 QString(), QString(), QString());
}

void TFormPlantaFabrica::AtualizarSetor(std::int32_t pCodigo, const QString& pNome, const QImage* pImagem,
                                        float pAltura, float pLargura)
{
    auto sector = std::make_unique<TSetorInfo>();
    sector->CODIGO = pCodigo;
    sector->DESCRICAO = pNome;
    sector->Height = pAltura;
    sector->Width = pLargura;
    if (pImagem) {
        // QImage::copy makes a deep copy, so the caller's image does not need to outlive this
        // call.
        sector->Planta = pImagem->copy();
        if (sector->Planta.isNull()) {
            // A picture that cannot be copied leaves a grey plan of the declared size.
            const QSize size(std::max(1, int(pLargura)), std::max(1, int(pAltura)));
            // Each side is clamped to at least 1 and at most 4096 pixels. For example, a declared
            // width 0 and height 5000 gives a plan 1 pixel wide and 4096 high.
            sector->Planta = QImage(size.boundedTo(QSize(4096, 4096)), QImage::Format_RGB32);
            sector->Planta.fill(QColor::fromRgba(kInvalidPlanColour));
        }
    }
    // A sector whose code is already present replaces the old record, so the old record and the
    // machines it held are destroyed. Receiving any sector, even one without a picture, stops
    // further layout requests.
    FMapa->Setores()[pCodigo] = std::move(sector);
    FPlantasSolicitadas = true;
}

void TFormPlantaFabrica::AtualizarMaquina(std::int32_t pSetorCodigo, std::int32_t pCodigo,
                                          const QString& pNome, float pX, float pY)
{
    // Machines for a sector that has not been received yet are dropped silently, so each sector
    // must arrive before its machines.
    const auto it = FMapa->Setores().find(pSetorCodigo);
    if (it == FMapa->Setores().end())
        return;
    auto maquina = std::make_unique<TSetorMaquina>();
    maquina->Codigo = pCodigo;
    maquina->Nome = pNome;
    maquina->X = pX;
    maquina->Y = pY;
    // A machine code that already exists in the same sector overwrites the earlier record.
    it->second->Maquinas[pCodigo] = std::move(maquina);
}

void TFormPlantaFabrica::AtualizarTela()
{
    FMapa->DesenharSetores();
    // Every redraw is followed by a fresh status request.
    SolicitarStatus();
}

void TFormPlantaFabrica::SolicitarStatus()
{
    if (!FControlador)
        return;
    // The same current time, in the regional date-time format, is sent as both time fields,
    // followed by the terminal ID from the configuration.
    const QString now = FormatarDataHoraRegional(nowAsDayCount(), LocaleRegional());
    FControlador->EnviarMensagem(QStringLiteral("indicadores"), QStringLiteral("panora.maquinas"), now,
                                 now, QString::number(FControlador->Configuracao().ID()), QString());
}

void TFormPlantaFabrica::AtualizarStatusSensor(std::int32_t pCodMaquina, EStatusSensor pStatus)
{
    FMapa->StatusSensor(pCodMaquina, pStatus);
}

void TFormPlantaFabrica::AtualizarStatusProcesso(std::int32_t pCodMaquina, EStatusProcesso pStatus)
{
    FMapa->StatusProcesso(pCodMaquina, pStatus);
}

void TFormPlantaFabrica::AtualizarStatusMaquina(std::int32_t pCodMaquina, EStatusMaquina pStatus)
{
    FMapa->StatusMaquina(pCodMaquina, pStatus);
}

void TFormPlantaFabrica::AtualizarFatoRelevante(const TFatoRelevante& pFatoRelevante)
{
    // An empty fact image is passed as null, so the strip receives no picture rather than an empty
    // one.
    FAreaNotificacao->Adicionar(pFatoRelevante.IMAGEM.isNull() ? nullptr : &pFatoRelevante.IMAGEM,
                                pFatoRelevante.MENSAGEM);
    // The fact's machine is also put in alert on the map for kFactAlertSeconds.
    FMapa->EmAlerta(pFatoRelevante.COD_MAQUINA, kFactAlertSeconds);
}

} // namespace panora
