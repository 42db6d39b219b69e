// The programming chart: the feed of a 2000-machine plant (decode and apply, per machine), the
// rebuild of a page of 9 rows with 20 tasks each, the once-a-second text refresh, and a full
// repaint of the page at 1920 x 1080.
#include "app/feed_chart.h"
#include "bench/plant_display.h"
#include "messaging/clock.h"
#include "messaging/transport.h"
#include "services/plant-sim/plant_programming.h"
#include "ui/production/maquina_normal.h"

#include <QApplication>
#include <QDir>
#include <QGraphicsScene>
#include <QPainter>
#include <QTemporaryDir>
#include <benchmark/benchmark.h>

using namespace panora;

namespace {

// Fixed instant the Clock returns, set in main; BM_ElapsedTextRefresh advances from it and puts it
// back.
const QDateTime kNow(QDate(2024, 3, 5), QTime(10, 30, 0));
// Times are day counts, so an hour is 1/24 day; 3 * kHour is 0.125 day.
constexpr double kHour = 1.0 / 24.0;

// The simulator's answer to a machine-list request for a generated plant, as the terminal gets it.
struct PlantAnswer {
    std::vector<TProtMsg> messages;
    int maquinas = 0;
    int tasks = 0;
};

// Cached per machine count: the library calls a benchmark function several times, and the plant is
// built only once. The temporary registry folder is gone when the function returns.
PlantAnswer planReply(int maquinas)
{
    static std::map<int, PlantAnswer> cache;
    if (auto it = cache.find(maquinas); it != cache.end())
        return it->second;
    QTemporaryDir dir;
    plantsim::TerminalRegistry registry(dir.filePath(QStringLiteral("ids.sqlite")));
    plantsim::PlantModel model(plantsim::PlantScenario::generated(maquinas), 1, nowAsDayCount());
    plantsim::PlantServer server({}, model, registry);
    plantsim::ProgrammingFeed feed(server, model);
    TProtMsg request;
    InicializarProtMsg(request);
    request.IDOrigem = QStringLiteral("terminal");
    request.Tipo = QStringLiteral("indicadores");
    request.Acao = QStringLiteral("panora.maquinas");
    request.Parametro1 = QStringLiteral("05/03/2024 07:30:00");
    request.Parametro2 = QStringLiteral("30/12/1899 10:00:00");
    PlantAnswer r;
    r.messages = server.handle(request);
    r.maquinas = maquinas;
    // The task count decodes every task table, so it equals what the decode benchmark reads.
    for (const TProtMsg& m : r.messages)
        if (m.Acao == u"panora.maquinas.tarefa.result")
            r.tasks += int(LerTarefas(m.Mensagem).size());
    cache[maquinas] = r;
    return r;
}

// Decoding only: the machine table and every task table read into typed records.
void BM_FeedDecode(benchmark::State& state)
{
    const PlantAnswer r = planReply(int(state.range(0)));
    for (auto _ : state) {
        for (const TProtMsg& m : r.messages) {
            // Only the machine table and the task tables are decoded; any other message costs only
            // the comparison.
            if (m.Acao == u"panora.maquinas.result")
                benchmark::DoNotOptimize(LerMaquinas(m.Mensagem, true, 45000.0));
            else if (m.Acao == u"panora.maquinas.tarefa.result")
                benchmark::DoNotOptimize(LerTarefas(m.Mensagem));
        }
    }
    // A rate of machines per iteration, inverted into time per machine. Example: 2000 machines in
    // 40 ms per iteration gives 20 µs per machine.
    state.counters["per_machine"] = benchmark::Counter(
        double(r.maquinas), benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
    state.counters["tasks"] = r.tasks;
}

// The whole feed through the controller's receive path into the programming screen on display.
void BM_FeedApply(benchmark::State& state)
{
    const PlantAnswer r = planReply(int(state.range(0)));
    // The display runs in a throwaway working folder; the inner block ends the display before the
    // previous folder is restored and the temporary one is removed.
    QTemporaryDir dir;
    const QString previous = QDir::currentPath();
    QDir::setCurrent(dir.path());
    {
        bench::PlantDisplay display(1, QSize(1920, 1080));
        // Events queued while the display was built run before timing starts.
        QCoreApplication::processEvents();
        TFormProgramacaoFabrica* tela = display.Tela();
        for (auto _ : state) {
            // Clearing is left out of the timing, and each iteration applies the feed to an empty
            // chart rather than updating machines already on it.
            state.PauseTiming();
            tela->Chart().LimparMaquinas();
            state.ResumeTiming();
            for (const TProtMsg& m : r.messages)
                display.controller->DoOnMensageriaReceber(m);
        }
        // Checked after the loop: the last iteration must leave one chart machine per plant
        // machine.
        if (tela->Chart().Maquinas().size() != std::size_t(r.maquinas))
            state.SkipWithError("the chart did not get every machine");
        state.counters["per_machine"] = benchmark::Counter(
            double(r.maquinas), benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
        state.counters["pages"] = tela->Chart().PaginaCount();
    }
    QDir::setCurrent(previous);
}

// A chart with one page of 9 machines, 20 tasks each across the window.
struct PaginaCheia {
    TZOQFMXGraficoEnergia chart;
    PaginaCheia()
    {
        const double now = nowAsDayCount();
        // The shift starts 3 h before now and lasts 10 h. Task k starts k * 0.5 h into it and
        // lasts 0.45 h, so task 6 starts at now and task 19 ends at 9.95 h, inside the shift.
        chart.SetTurnoInicio(now - 3 * kHour);
        chart.SetTurnoDuracao(10 * kHour);
        chart.SetHoraProgressao(now);
        chart.SetExibirFotoFuncionario(true);
        for (int i = 1; i <= 9; ++i) {
            TInfoMaquinaDados d;
            d.Codigo = i;
            d.Nome = QStringLiteral("Torno CNC %1").arg(i);
            d.QtdeOperacoes = 20;
            chart.AtualizarInfoMaquina(d);
            for (int k = 0; k < 20; ++k) {
                TTarefaDados t;
                t.CodMaquina = i;
                // Three digits, zero padded: k = 7 gives "007".
                t.CodPP = QStringLiteral("%1").arg(k, 3, 10, QLatin1Char('0'));
                t.CodOSCompleto = QStringLiteral("%1/1").arg(1000 + k);
                t.Descricao = QStringLiteral("Eixo de transmissão");
                t.Inicio = now - 3 * kHour + k * 0.5 * kHour;
                t.Fim = t.Inicio + 0.45 * kHour;
                // Six executed tasks, the current one at index 6, and thirteen future ones.
                t.Tipo = k < 6 ? ETarefaTipo::ttExecutada
                               : (k == 6 ? ETarefaTipo::ttAtual : ETarefaTipo::ttFutura);
                // The pace cycles through the first three values: 0, 1, 2, 0 and so on.
                t.Ritimo = ETarefaRitimo(k % 3);
                chart.UpdateTarefa(t);
            }
        }
        // Builds the page once, so the timed loop measures rebuilds only.
        chart.RefreshTela();
    }
};

void BM_PageRebuild(benchmark::State& state)
{
    PaginaCheia p;
    for (auto _ : state)
        p.chart.PaginaProxima(); // one page: rebuilds it
    // Counted after the loop, from what the last rebuild left.
    int bars = 0;
    for (const TZOQFMXMaquinaNormal* l : p.chart.LinhasNormais())
        bars += int(l->Barras().size());
    state.counters["rows"] = double(p.chart.LinhasNormais().size());
    state.counters["bars"] = bars;
}

void BM_ElapsedTextRefresh(benchmark::State& state)
{
    PaginaCheia p;
    QDateTime relogio = kNow;
    // The lambda reads relogio by reference, so each 1 s step is seen by the next tick; the source
    // is set back before relogio goes out of scope.
    Clock::setSource([&relogio] { return relogio; });
    for (auto _ : state) {
        relogio = relogio.addSecs(1);
        p.chart.TimerCronometroTimer();
    }
    Clock::setSource([] { return kNow; });
}

// Everything drawn: the page painted whole at 1920 x 1080.
void BM_PagePaint(benchmark::State& state)
{
    PaginaCheia p;
    QGraphicsScene scene(0, 0, chart::kWidth, chart::kHeight);
    // When it is destroyed, the scene deletes the items it still holds, so the chart owned by
    // PaginaCheia is removed before that.
    scene.addItem(&p.chart);
    QImage picture(1880, 867, QImage::Format_ARGB32_Premultiplied);
    for (auto _ : state) {
        QPainter painter(&picture);
        scene.render(&painter);
    }
    scene.removeItem(&p.chart);
}

} // namespace

BENCHMARK(BM_FeedDecode)->Arg(2000)->Unit(benchmark::kMillisecond);
// Three fixed iterations, each applying the whole 2000-machine feed.
BENCHMARK(BM_FeedApply)->Arg(2000)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_PageRebuild)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_ElapsedTextRefresh)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_PagePaint)->Unit(benchmark::kMillisecond);

int main(int argc, char** argv)
{
    // Offscreen platform unless the caller chose one, so the benchmarks run without a display.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    // Brazilian Portuguese default locale, so number and date texts do not depend on the host's
    // settings.
    QLocale::setDefault(QLocale(QLocale::Portuguese, QLocale::Brazil));
    Clock::setSource([] { return kNow; });
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
