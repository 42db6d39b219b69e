// The screen rotation: the server's screen list, start and stop, the one-second tick and the
// jumps to a screen.
#include "app/dm_principal.h"
#include "app/feed_support.h"

namespace panora {

namespace {

// tvDashBoard maps to Nenhuma because the form host has no dashboard screen, and AbrirTela ignores
// it.
ETelaAtual TelaDoTipo(ETelaPanora pTela)
{
    switch (pTela) {
    case ETelaPanora::tvGeral:
        return ETelaAtual::Geral;
    case ETelaPanora::tvProgramacaoFabrica:
        return ETelaAtual::ProgramacaoFabrica;
    case ETelaPanora::tvFatosRelevantes:
        return ETelaAtual::FatosRelevantes;
    case ETelaPanora::tvSetores:
        return ETelaAtual::PlantaFabrica;
    case ETelaPanora::tvDashBoard:
        break;
    }
    return ETelaAtual::Nenhuma;
}

// "irpara.layout01" ... "irpara.layout04".
std::optional<ETelaPanora> DestinoDoSalto(const QString& pAcao)
{
    // Only these exact, case-sensitive actions count; any other gives nothing, and
    // MensagemPaginacao then ignores the message.
    if (pAcao == u"irpara.layout01")
        return ETelaPanora::tvGeral;
    if (pAcao == u"irpara.layout02")
        return ETelaPanora::tvProgramacaoFabrica;
    if (pAcao == u"irpara.layout03")
        return ETelaPanora::tvFatosRelevantes;
    if (pAcao == u"irpara.layout04")
        return ETelaPanora::tvSetores;
    return std::nullopt;
}

} // namespace

// Any action not listed here is ignored without a log line.
void TDMPrincipal::MensagemPaginacao(const TProtMsg& pMsg)
{
    if (pMsg.Acao == u"telas.result")
        SubstituirTelas(pMsg.Mensagem);
    else if (pMsg.Acao == u"paginacao.iniciar")
        IniciarPaginacao();
    else if (pMsg.Acao == u"paginacao.parar")
        PararPaginacao();
    else if (const std::optional<ETelaPanora> destination = DestinoDoSalto(pMsg.Acao))
        AbrirTela(*destination);
}

void TDMPrincipal::SubstituirTelas(const QString& pTabela)
{
    // Read whole before the old list goes: a table that cannot be read keeps the rotation running.
    Dataset table = DecodificarTabela(pTabela);
    TConfigPanora::TListaTelas novas;
    // Each row becomes one entry, in table order. A name that yields tvGeral without reading
    // "tvGeral" is logged but kept, and so is a time of zero or less.
    for (table.first(); !table.eof(); table.next()) {
        const QString nome = table.field(QStringLiteral("TELA")).asString();
        const int seconds = table.field(QStringLiteral("SEGUNDOS")).asInteger();
        const ETelaPanora tela = TTelaPanoraHelper::FromString(nome);
        if (tela == ETelaPanora::tvGeral && nome.trimmed() != u"tvGeral")
            Log(QStringLiteral("Tela desconhecida na paginação: \"%1\" (exibida como tvGeral)").arg(nome));
        if (seconds <= 0)
            Log(QStringLiteral("Tela %1 com %2 segundos na paginação").arg(nome).arg(seconds));
        novas.push_back(std::make_unique<TConfigTela>(tela, seconds));
    }
    auto& telas = FConfiguracao->Telas();
    // This destroys the old entries, and FConfigTelaAtual pointed into them, so it is set again
    // from the kept index.
    telas = std::move(novas);
    // The entry chosen last belonged to the old list.
    FConfigTelaAtual = FConfigTelaAtualIndex >= 0 && FConfigTelaAtualIndex < int(telas.size())
                           ? telas[std::size_t(FConfigTelaAtualIndex)].get()
                           : nullptr;
}

void TDMPrincipal::IniciarPaginacao()
{
    // Restarting a running QTimer would reset its countdown, so start is only called when the
    // timer is stopped.
    if (!FTimerPaginacao->isActive())
        FTimerPaginacao->start();
}

void TDMPrincipal::PararPaginacao()
{
    FTimerPaginacao->stop();
}

// Each tick adds one second to the current entry and moves on when the entry's time is used up,
// wrapping at the end of the list. With entries of 10 and 5 seconds, the 10th tick resets entry 0
// and shows entry 1, and the 5th tick after that returns to entry 0.
void TDMPrincipal::TimerPaginacaoTimer()
{
    try {
        auto& telas = FConfiguracao->Telas();
        const int count = int(telas.size());
        // -1 means no position yet. Rotation only starts with two or more screens, so a list of
        // one screen or none leaves the index at -1 and each tick returns.
        if (FConfigTelaAtualIndex == -1 && count >= 2)
            FConfigTelaAtualIndex = 0;
        if (FConfigTelaAtualIndex < 0 || count == 0)
            return;
        if (FConfigTelaAtualIndex >= count) {
            // A shorter list replaced the one the position belongs to: start it from its first entry.
            Log(QStringLiteral("Paginação reposicionada na primeira tela (posição %1, %2 telas)")
                    .arg(FConfigTelaAtualIndex)
                    .arg(count));
            FConfigTelaAtualIndex = 0;
        }

        TConfigTela* atual = telas[std::size_t(FConfigTelaAtualIndex)].get();
        FConfigTelaAtual = atual;
        atual->SetTempoExec(atual->TempoExec() + 1);
        // An entry with 0 or fewer seconds reaches its limit on its first tick (1 >= 0), so it is
        // shown for one second.
        if (atual->TempoExec() >= atual->Segundos()) {
            atual->SetTempoExec(0);
            if (++FConfigTelaAtualIndex >= count)
                FConfigTelaAtualIndex = 0;
        }
        // The pointer is refreshed after a possible advance so that it names the entry now being
        // shown.
        FConfigTelaAtual = telas[std::size_t(FConfigTelaAtualIndex)].get();

        // Re-opening the current screen would re-run its initialisation every second.
        if (TelaDoTipo(FConfigTelaAtual->Tela()) != TelaAtual())
            AbrirTela(FConfigTelaAtual->Tela());
    } catch (const std::exception& e) {
        // Only std::exception is caught; the failure is logged and the next tick tries again.
        Log(QStringLiteral("Erro na paginação: ") + QString::fromUtf8(e.what()));
    }
}

void TDMPrincipal::AbrirTela(ETelaPanora pTela)
{
    // Until a main window is wired, jumps and rotation ticks change nothing on screen.
    if (!FMainWindow)
        return;
    switch (pTela) {
    case ETelaPanora::tvGeral:
        FMainWindow->IrParaGeral();
        break;
    case ETelaPanora::tvProgramacaoFabrica:
        FMainWindow->IrParaProgramacaoFabrica();
        break;
    case ETelaPanora::tvFatosRelevantes:
        FMainWindow->IrParaFatosRelevantes();
        break;
    case ETelaPanora::tvSetores:
        FMainWindow->IrParaPlantaFabrica();
        break;
    case ETelaPanora::tvDashBoard:
        break;
    }
}

} // namespace panora
