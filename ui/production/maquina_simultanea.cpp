/*
 * Fills the view of a machine that runs several production records at once. A card's constructor
 * places its boxes from cardGeometry and sets up, without starting, a one-second clock.
 * AtualizarTela builds the texts, colour and photo from the attached record and the employee list,
 * then starts that clock, which rewrites only the running-time line. The machine view reuses a
 * normal row, drawn without photos, and rebuilds one card per record under it on every redraw.
 */
#include "ui/production/maquina_simultanea.h"

#include "app/regional.h"
#include "messaging/clock.h"

namespace panora {

using namespace chart;

TZOQFMXApontamento::TZOQFMXApontamento(QGraphicsItem* owner)
    : QGraphicsObject(owner), FRecDadosProcesso(new BoxItem(this)), FRecTempoProcesso(new BoxItem(this)),
      FImgFuncionario(new ImageItem(this)), FLinha01(new BoxItem(FRecDadosProcesso)),
      FLinha02(new BoxItem(FRecDadosProcesso)), FLinha03(new BoxItem(FRecDadosProcesso)),
      FLinha01Tempo(new BoxItem(FRecTempoProcesso)), FLinha02Tempo(new BoxItem(FRecTempoProcesso)),
      FTimerCronometro(new QTimer(this))
{
    const CardGeometry g = cardGeometry();
    FImgFuncionario->setRect(g.Foto);
    FRecDadosProcesso->setRect(g.DadosProcesso);
    FRecDadosProcesso->setFill(kVermelho);
    FRecTempoProcesso->setRect(g.TempoProcesso);
    FRecTempoProcesso->setFill(kPreto);
    FRecTempoProcesso->setBorder(kBranco, 2);
    const struct {
        BoxItem* Item;
        QRectF Rect;
        int Tamanho;
    } texts[] = {{FLinha01, g.Linha01, 18},
                  {FLinha02, g.Linha02, 14},
                  {FLinha03, g.Linha03, 14},
                  {FLinha01Tempo, g.Linha01Tempo, 16},
                  {FLinha02Tempo, g.Linha02Tempo, 16}};
    for (const auto& t : texts) {
        t.Item->setRect(t.Rect);
        t.Item->setFont(FonteGrafico(t.Tamanho, true));
        t.Item->setTextFlags(Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine);
    }
    FTimerCronometro->setInterval(kStopwatchIntervalMs);
    connect(FTimerCronometro, &QTimer::timeout, this, &TZOQFMXApontamento::TimerCronometroTimer);
}

void TZOQFMXApontamento::AtualizarTela()
{
    // cardTexts is called even without a record, so the lines are still set when FApontamento is
    // null.
    const CardTexts t = cardTexts(FApontamento, FFuncionarios, nowAsDayCount(), LocaleRegional());
    FLinha01->setText(t.Linha01);
    FLinha02->setText(t.Linha02);
    FLinha03->setText(t.Linha03);
    FLinha01Tempo->setText(t.Linha01Tempo);
    FLinha02Tempo->setText(t.Linha02Tempo);
    FRecDadosProcesso->setFill(kVermelho);
    // Without a matching employee the previous photo stays on the card.
    if (t.Funcionario)
        FImgFuncionario->setImage(t.Funcionario->FOTO.copy());
    // Without a record the card stays red and its clock does not run.
    if (!FApontamento)
        return;
    AtualizarStatus();
    FTimerCronometro->start();
}

void TZOQFMXApontamento::AtualizarStatus()
{
    if (FApontamento)
        FRecDadosProcesso->setFill(apontamentoColour(FApontamento->STATUS));
}

void TZOQFMXApontamento::TimerCronometroTimer()
{
    if (FApontamento)
        FLinha02Tempo->setText(cardTimeText(*FApontamento, nowAsDayCount(), LocaleRegional()));
}

TZOQFMXMaquinaSimultanea::TZOQFMXMaquinaSimultanea(QGraphicsItem* owner, const QSizeF& size)
    : QGraphicsObject(owner), m_size(size), FFMXMaquina(new TZOQFMXMaquinaNormal(this, size.width()))
{
    // The row is moved down by kRowMargin inside the machine area; cards are placed by
    // layoutCards.
    FFMXMaquina->setPos(0, kRowMargin);
    FFMXMaquina->SetExibirFoto(false);
}

void TZOQFMXMaquinaSimultanea::AtualizarTela()
{
    // The machine is passed to the row on every redraw, so calling SetMaquina on this view is
    // enough.
    FFMXMaquina->SetMaquina(FMaquina);
    FFMXMaquina->AtualizarTela();
    for (TZOQFMXApontamento* c : m_cartoes)
        delete c;
    m_cartoes.clear();
    if (!FMaquina)
        return;
    // One cell per record; cards take the cells in the order the records are iterated.
    const std::vector<QRectF> celulas = layoutCards(int(FMaquina->Apontamentos.size()), m_size);
    std::size_t i = 0;
    for (const auto& [code, apontamento] : FMaquina->Apontamentos) {
        auto* card = new TZOQFMXApontamento(this);
        card->setPos(celulas[i++].topLeft());
        card->SetApontamento(apontamento.get());
        // Each card reads the same employee list as this view; it is not copied.
        card->SetFuncionarios(FFuncionarios);
        card->AtualizarTela();
        m_cartoes.push_back(card);
    }
}

} // namespace panora
