// "fatos.relevantes" and "alerta": the relevant-fact list, the alert sound and the hand-over of
// each new fact to the screen that shows it.
#include "app/dm_principal.h"
#include "app/feed_support.h"

#include "messaging/clock.h"

#include <QBuffer>

#include <cmath>

namespace panora {

namespace {

// Accepts a "fatos.relevantes" message whatever its action, but an "alerta" message only for its
// three listed actions; anything else leaves MensagemFatosRelevantes before any list is touched.
bool EhMensagemDeFatos(const TProtMsg& pMsg)
{
    if (pMsg.Tipo == u"fatos.relevantes")
        return true;
    return pMsg.Tipo == u"alerta" &&
           (pMsg.Acao == u"ultimos.result" || pMsg.Acao == u"proximas.result" || pMsg.Acao == u"alertas");
}

// Brackets the batch of a fact list view; the batch ends however the handler ends.
class BatchGuard {
public:
    // A null view, meaning that screen is not current, makes both ends do nothing; the destructor
    // keeps IniciarAtualizacao and FinalizarAtualizacao paired even when a field read or image
    // load throws out of the loop.
    explicit BatchGuard(IFactListView* view)
        : m_view(view)
    {
        if (m_view)
            m_view->IniciarAtualizacao();
    }
    ~BatchGuard()
    {
        if (m_view)
            m_view->FinalizarAtualizacao();
    }
    BatchGuard(const BatchGuard&) = delete;
    BatchGuard& operator=(const BatchGuard&) = delete;

private:
    IFactListView* m_view;
};

// Gives a fact list only when tela is the screen now shown: Geral yields the overview's list and
// any other value the facts screen's list; it is null when the window or that screen object is
// missing.
IFactListView* ListaSeAtual(IMainWindow* mainWindow, ETelaAtual tela)
{
    if (!mainWindow || mainWindow->TelaAtual() != tela)
        return nullptr;
    if (tela == ETelaAtual::Geral) {
        IOverviewScreen* geral = mainWindow->OverviewScreen();
        return geral ? &geral->ListaFatos() : nullptr;
    }
    IFactsScreen* fatos = mainWindow->FactsScreen();
    return fatos ? &fatos->ListaFatos() : nullptr;
}

} // namespace

// A zero FdataFatoRelevante, meaning no alert has been allowed yet, passes at once. Otherwise the
// day-count gap in either direction becomes milliseconds: 0.0005 days is 43,200 ms, which passes
// an interval of 30,000 ms but not one of 60,000.
bool TDMPrincipal::AlertaSonoroLiberado(double pAgora) const
{
    if (FdataFatoRelevante == 0.0)
        return true;
    const double ms = std::abs(pAgora - FdataFatoRelevante) * double(kMsPerDay);
    return std::llround(ms) >= FOptions.alertSoundInterval.count();
}

void TDMPrincipal::MensagemFatosRelevantes(const TProtMsg& pMsg)
{
    if (!EhMensagemDeFatos(pMsg))
        return;

    // Both guards are built, but at most one gets a view because ListaSeAtual checks the current
    // screen; the batch ends when the handler returns or throws.
    BatchGuard loteGeral(ListaSeAtual(FMainWindow, ETelaAtual::Geral));
    BatchGuard factBatch(ListaSeAtual(FMainWindow, ETelaAtual::FatosRelevantes));

    Dataset table = DecodificarTabela(pMsg.Mensagem);
    // Looked up once for the whole table; without the column every fact keeps its own COD_MAQUINA.
    const std::optional<Field> machineCode = table.findField(QStringLiteral("COD_MAQUINA"));
    for (table.first(); !table.eof(); table.next()) {
        const double dateTime = table.field(QStringLiteral("DATA_HORA")).asDateTime();
        auto fact = std::make_unique<TFatoRelevante>(
            table.field(QStringLiteral("AREA")).asString(), dateTime,
            table.field(QStringLiteral("GRAVIDADE")).asInteger(),
            FormatarDataHora(dateTime, QStringLiteral("HH:mm")) + QLatin1Char(' ') +
                table.field(QStringLiteral("MENSAGEM")).asString());

        // The time is taken per row, so within one table only the first row can sound, and later
        // rows fall inside the interval unless the interval is zero or less.
        const double now = nowAsDayCount();
        if (AlertaSonoroLiberado(now)) {
            // Stamped even when the programming screen is not current, so the interval counts from
            // the last allowed alert, whether or not it was played.
            FdataFatoRelevante = now;
            if (TelaAtual() == ETelaAtual::ProgramacaoFabrica)
                if (IProgrammingScreen* programacao = FMainWindow->ProgrammingScreen())
                    programacao->EmitirAlertaSonoro();
        }

        const Field picture = table.field(QStringLiteral("IMAGEM"));
        if (!picture.isNull()) {
            QByteArray bytes = picture.asBytes();
            QBuffer stream(&bytes);
            stream.open(QIODevice::ReadOnly);
            fact->LoadImagem(&stream); // a picture that does not decode ends the handler
        }
        if (machineCode)
            fact->COD_MAQUINA = machineCode->asInteger();

        // The reference is taken before ownership moves into the list, so the current screen can
        // be handed the fact that was added.
        const TFatoRelevante& adicionado = *fact;
        FFatosRelevantes->Adicionar(std::move(fact));
        switch (TelaAtual()) {
        case ETelaAtual::ProgramacaoFabrica:
            if (IProgrammingScreen* programacao = FMainWindow->ProgrammingScreen())
                programacao->AtualizarFatoRelevante(adicionado);
            break;
        case ETelaAtual::PlantaFabrica:
            // Our choice: the floor plan shows facts too (strip and a ring on the machine's tile).
            if (IFloorPlanScreen* planta = FMainWindow->FloorPlanScreen())
                planta->AtualizarFatoRelevante(adicionado);
            break;
        default:
            break;
        }

        // Sorted after each row. When FAlertasQtde is positive and the list exceeds it, one fact
        // is dropped from the front: a limit of 50 with 51 facts removes the first after sorting.
        // A limit of zero or less keeps every fact.
        FFatosRelevantes->Ordenar();
        if (FAlertasQtde > 0 && FFatosRelevantes->Count() > FAlertasQtde)
            FFatosRelevantes->RemoverPrimeiro();
    }
    // Noted only after the loop finishes, so a table that throws partway is not recorded as an
    // arrival.
    NoteArrival(DataKind::Facts);
}

} // namespace panora
