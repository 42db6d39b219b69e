// Layout of the programming chart as numbers: header, grid, progress, task bars, paging, cards,
// stripes and texts.
#include "tests/unit/ui_production/chart_fixture.h"
#include "ui/production/chart_layout.h"

using namespace panora;
using namespace panora::chart;
using namespace panora::test;

namespace {

// The hour strip starts at x 300 and is 1240 wide, 124 pixels for each of the 10 hours. Ten labels
// mark the window start and the nine hour lines after it; each label's rect starts 15 pixels
// before its line and is 124 wide. The OEE caption at 1190 matches the task-area width in the row
// geometry.
TEST_F(ChartTest, HeaderLabelsTheWindowStartAndNineHourMarksWithOeeAt1190)
{
    const HeaderLayout h = layoutChartHeader({now() - 3 * kHour, 10 * kHour, now()});
    EXPECT_EQ(h.Horas, QRectF(300, 0, 1240, 30));
    ASSERT_EQ(h.Rotulos.size(), 10u);
    EXPECT_EQ(h.Rotulos.front().Texto, u"07:37");
    EXPECT_EQ(h.Rotulos.back().Texto, u"16:37");
    EXPECT_EQ(h.Rotulos[1].Rect, QRectF(124 - 15, 0, 124, 30));
    ASSERT_TRUE(h.OEE.has_value());
    EXPECT_EQ(h.OEE->left(), 1190);

    // No scale: no labels and no caption.
    const HeaderLayout vazio = layoutChartHeader({now(), 0, now()});
    EXPECT_TRUE(vazio.Rotulos.empty());
    EXPECT_FALSE(vazio.OEE.has_value());
}

// The row is 70 high with 1-pixel margins. The alert box is 50 wide from x 1 and the info box 248
// wide from x 51. Inside the info box, a 50-high name sits above an 18-high status line, split
// into the sensor part, 123 wide, and the machine part starting at 51 + 123 = 174. The task area
// takes the first 1190 of the 1240 time pixels, so the OEE column starts at 300 + 1190 = 1490.
TEST_F(ChartTest, RowGeometryFollowsTheDockingOfTheMachineColumnAndTimeArea)
{
    const RowGeometry g = rowGeometry();
    EXPECT_EQ(g.Alerta, QRectF(1, 1, 50, 68));
    EXPECT_EQ(g.Info, QRectF(51, 1, 248, 68));
    EXPECT_EQ(g.InfoNome, QRectF(51, 1, 248, 50));
    EXPECT_EQ(g.InfoStatus, QRectF(51, 51, 248, 18));
    EXPECT_EQ(g.StatusMaquina, QRectF(174, 51, 125, 18));
    EXPECT_EQ(g.StatusSensor, QRectF(51, 51, 123, 18));
    EXPECT_EQ(g.AreaHoras, QRectF(300, 0, 1240, 70));
    EXPECT_EQ(g.OEE, QRectF(1490, 1, 45, 68));
    EXPECT_EQ(g.Tarefas, QRectF(300, 1, 1190, 68));
}

// pixelsPerHour(1240, 10) gives 124. Hour lines start at the top, half-hour lines start 4 pixels
// down, and all of them end at the height 70. The half-hour lines fall at 62 plus multiples of
// 124.
TEST_F(ChartTest, GridHasHourLinesEvery124AndHalfHourLinesBetween)
{
    const std::vector<GridLine> grade = layoutGrade(10, pixelsPerHour(1240, 10), 70);
    std::vector<double> horas, halfHours;
    for (const GridLine& l : grade) {
        (l.Hora ? horas : halfHours).push_back(l.Linha.x1());
        EXPECT_EQ(l.Linha.y1(), l.Hora ? 0 : 4);
        EXPECT_EQ(l.Linha.y2(), 70);
    }
    EXPECT_EQ(horas, (std::vector<double>{124, 248, 372, 496, 620, 744, 868, 992, 1116, 1240}));
    EXPECT_EQ(halfHours, (std::vector<double>{62, 186, 310, 434, 558, 682, 806, 930, 1054, 1178}));
}

// Three hours at 124 pixels per hour give 372. When the start equals the progress hour, the width
// comes out as 1, not 0.
TEST_F(ChartTest, ProgressBarEndsAtNowAndKeepsItsWidthBelowOneHour)
{
    TMaquinaInfo m;
    m.TurnoInicio = now() - 3 * kHour;
    m.HoraProgressao = now();
    EXPECT_DOUBLE_EQ(progressWidth(m, 124, 1), 372);
    m.TurnoInicio = now(); // no history: the bar keeps its first pixel
    EXPECT_DOUBLE_EQ(progressWidth(m, 124, 1), 1);
}

// A bar's x is its hours from the window start times 124, clipped at 0 on the left. On the right
// it is clipped at the 1190-pixel task area, not the 1240-pixel window. Each bar is 62 high from y
// 2 inside the 68-high area. For example, a task starting 8 hours in begins at 8 × 124 = 992 and
// is cut to 1190 - 992 = 198. A task whose end comes before its start runs from 9 × 124 = 1116 to
// 1190, giving 74.
TEST_F(ChartTest, TaskBarsAreClippedToTheWindow)
{
    const double ws = now() - 3 * kHour; // window 07:37 .. 17:37
    const double we = ws + 10 * kHour;
    struct Caso {
        const char* nome;
        std::vector<std::pair<double, double>> tasks;
        std::vector<QRectF> bars;
    };
    const QSizeF area(1190, 68);
    const Caso casos[] = {
        {"inside the window", {{ws + 1 * kHour, ws + 2 * kHour}}, {QRectF(124, 2, 124, 62)}},
        {"starts before the window start", {{ws - 2 * kHour, ws + 1 * kHour}}, {QRectF(0, 2, 124, 62)}},
        {"started yesterday", {{ws - 30 * kHour, ws + 2 * kHour}}, {QRectF(0, 2, 248, 62)}},
        {"ends two hours after the window: cut at the task area, later tasks dropped",
         {{ws + 8 * kHour, we + 2 * kHour}, {ws + 9 * kHour, ws + 9.5 * kHour}},
         {QRectF(992, 2, 198, 62)}},
        {"end before its start: drawn to the window end",
         {{ws + 9 * kHour, ws + 1 * kHour}},
         {QRectF(1116, 2, 74, 62)}},
        {"wholly before the window", {{ws - 5 * kHour, ws - 4 * kHour}}, {}},
        {"wholly after the window", {{we + 1 * kHour, we + 2 * kHour}}, {}},
        {"zero length", {{ws + 1 * kHour, ws + 1 * kHour}}, {}},
        {"sorted by start",
         {{ws + 3 * kHour, ws + 4 * kHour}, {ws + 1 * kHour, ws + 2 * kHour}},
         {QRectF(124, 2, 124, 62), QRectF(372, 2, 124, 62)}},
    };
    for (const Caso& c : casos) {
        SCOPED_TRACE(c.nome);
        TMaquinaInfo m;
        m.TurnoInicio = ws;
        m.TurnoDuracao = 10 * kHour;
        int n = 0;
        for (const auto& [start, fim] : c.tasks) {
            auto t = std::make_unique<TTarefaMaq>();
            t->CodPP = QString::number(n++);
            t->Inicio = start;
            t->Fim = fim;
            // Tasks are keyed by CodPP "0", "1" and so on in input order, so the sorted-by-start
            // case stores the later task under the first key.
            m.Tarefas.emplace(t->CodPP, std::move(t));
        }
        std::vector<QRectF> bars;
        for (const BarLayout& b : layoutTaskBars(m, 124, area, now()))
            bars.push_back(QRectF(std::round(b.Rect.x() * 1000) / 1000, b.Rect.y(),
                                    std::round(b.Rect.width() * 1000) / 1000, b.Rect.height()));
        EXPECT_EQ(bars, c.bars);
    }
}

// Normal machines fill pages of nine in arrival order, so 20 of them give pages of 9, 9 and 2.
// Each simultaneous machine then gets a page of its own after those, in arrival order: 500 on page
// 4 and 600 on page 5, five pages in all.
TEST_F(ChartTest, PagingPutsNineRowsPerPageAndEachSimultaneousMachineAlone)
{
    TZOQFMXGraficoEnergia g;
    EXPECT_EQ(g.LinhasPorPagina(), 9);
    g.AtualizarInfoMaquina(maquina(500, true)); // arrives first, still paged after the normal ones
    for (int i = 1; i <= 20; ++i)
        g.AtualizarInfoMaquina(maquina(i));
    g.AtualizarInfoMaquina(maquina(600, true));
    EXPECT_EQ(g.PaginaCount(), 5);
    std::map<int, std::vector<int>> pages;
    for (const auto& m : g.Maquinas())
        pages[m->Pagina].push_back(m->Codigo);
    EXPECT_EQ(pages[1].size(), 9u);
    EXPECT_EQ(pages[2].size(), 9u);
    EXPECT_EQ(pages[3], (std::vector<int>{19, 20}));
    EXPECT_EQ(pages[4], (std::vector<int>{500}));
    EXPECT_EQ(pages[5], (std::vector<int>{600}));

    // Updating a known machine keeps its arrival order.
    TInfoMaquinaDados d = maquina(1);
    d.Nome = QStringLiteral("renomeada");
    // A repeated code updates the record in place, and its sequence and page stay those of its
    // first arrival.
    g.AtualizarInfoMaquina(d);
    EXPECT_EQ(g.Maquina(1)->Sequencia, 1);
    EXPECT_EQ(g.Maquina(1)->Pagina, 1);
}

TEST_F(ChartTest, PagingEdgeCases)
{
    {
        SCOPED_TRACE("a single simultaneous machine is on page 1");
        TZOQFMXGraficoEnergia g;
        g.AtualizarInfoMaquina(maquina(7, true));
        EXPECT_EQ(g.Maquina(7)->Pagina, 1);
        EXPECT_EQ(g.PaginaCount(), 1);
    }
    {
        SCOPED_TRACE("an area lower than one row: every machine on a page of its own from page 2");
        TZOQFMXGraficoEnergia g(nullptr, QSizeF(1540, 90));
        EXPECT_EQ(g.LinhasPorPagina(), 0);
        g.AtualizarInfoMaquina(maquina(1));
        g.AtualizarInfoMaquina(maquina(2));
        EXPECT_EQ(g.Maquina(1)->Pagina, 2);
        EXPECT_EQ(g.Maquina(2)->Pagina, 3);
    }
    {
        SCOPED_TRACE("a shrinking page count moves the page on screen to the last page");
        TZOQFMXGraficoEnergia g;
        for (int i = 1; i <= 10; ++i)
            g.AtualizarInfoMaquina(maquina(i));
        // Ten machines make two pages, so going back from page 1 wraps to page 2. After the clear,
        // one machine leaves a single page, and the page on screen drops to it.
        g.PaginaAnterior();
        EXPECT_EQ(g.PaginaAtual(), 2);
        g.LimparMaquinas();
        g.AtualizarInfoMaquina(maquina(1));
        EXPECT_EQ(g.PaginaAtual(), 1);
    }
}

// Each card is 575 by 75. The first column starts at x 25 and y 72, and the second starts at 25 +
// 575 = 600, taking cards 8 to 11 from the top again.
TEST_F(ChartTest, TwelveCardsFillAColumnOfEightThenFour)
{
    const std::vector<QRectF> cartoes = layoutCards(12, QSizeF(1540, 680));
    ASSERT_EQ(cartoes.size(), 12u);
    for (int i = 0; i < 8; ++i)
        EXPECT_EQ(cartoes[std::size_t(i)], QRectF(25, 72 + 75 * i, 575, 75)) << i;
    for (int i = 8; i < 12; ++i)
        EXPECT_EQ(cartoes[std::size_t(i)], QRectF(600, 72 + 75 * (i - 8), 575, 75)) << i;
}

// A machine without a sensor gets kVermelho with kBranco text and the no-sensor hint, whatever its
// sensor status. Otherwise the status chooses the style, and an error gives kOuro with kPreto
// text. sensorStatusText returns SEM SENSOR exactly when the machine has no sensor.
TEST_F(ChartTest, StripesColoursAndHints)
{
    struct Caso {
        const char* nome;
        bool sensorizada;
        EStatusSensor sensor;
        quint32 fill, text;
        const char* hint;
    };
    const Caso sensores[] = {
        {"no sensor", false, EStatusSensor::ssTrabalhando, kVermelho, kBranco, "Não sensorizada"},
        {"working", true, EStatusSensor::ssTrabalhando, kVerde, kBranco, "Trabalhando"},
        {"stopped", true, EStatusSensor::ssParado, kVermelho, kBranco, "Parado"},
        {"error", true, EStatusSensor::ssErro, kOuro, kPreto, "Sensor sem comunicação"},
    };
    for (const Caso& c : sensores) {
        SCOPED_TRACE(c.nome);
        TMaquinaInfo m;
        m.Sensorizada = c.sensorizada;
        m.StatusSensor = c.sensor;
        const StripeStyle s = sensorStyle(m);
        EXPECT_EQ(s.Fill, c.fill);
        EXPECT_EQ(s.CorTexto, c.text);
        EXPECT_EQ(s.Hint, QString::fromUtf8(c.hint));
        EXPECT_EQ(sensorStatusText(m, 0) == u"SEM SENSOR", !c.sensorizada);
    }
    EXPECT_EQ(processStyle(EStatusProcesso::spManutencao).Fill, kLaranja);
    EXPECT_EQ(processStyle(EStatusProcesso::spParado).Hint, u"Sem apontamento");

    // The machine hint is the status name, a carriage return, then the operation count in singular
    // or plural followed by the hours. smTodas gives kCinza and an empty name, so its hint begins
    // with the carriage return.
    TMaquinaInfo m;
    m.StatusMaquina = EStatusMaquina::smPrevisaoOciosidade;
    m.QtdeOperacoes = 1;
    m.QtdeHoras = 12;
    StripeStyle s = machineStyle(m);
    EXPECT_EQ(s.Fill, kAmarelo);
    EXPECT_EQ(s.CorTexto, kPreto);
    EXPECT_EQ(s.Hint, u"Previsão de ociosidade\r1 Operação - 12 horas de produção");
    m.QtdeOperacoes = 2;
    m.StatusMaquina = EStatusMaquina::smTodas;
    s = machineStyle(m);
    EXPECT_EQ(s.Fill, kCinza);
    EXPECT_EQ(s.Hint, u"\r2 Operações - 12 horas de produção");
    EXPECT_EQ(operationsText(m), u"2 - 12h.");
}

TEST_F(ChartTest, TextsInTheRegionalSettings)
{
    // oeeText rounds to one decimal and uses the locale's comma with no group separator, so 1234.5
    // becomes 1234,5.
    EXPECT_EQ(oeeText(87.46f, QLocale()), u"87,5");
    EXPECT_EQ(oeeText(0.0f, QLocale()), u"0,0");
    EXPECT_EQ(oeeText(1234.5f, QLocale()), u"1234,5");

    TMaquinaInfo m;
    m.Codigo = 12;
    m.Nome = QStringLiteral("Torno CNC");
    // The status date lies 1 hour, 5 minutes and 10 seconds back, read as 01:05:10. The text joins
    // code, name, time and employee with hyphens, and maintenance adds the service type at the
    // end.
    m.DataStatusProcesso = now() - (1 * kHour + 5 * kMinute + 10.0 / 86400);
    m.FUNCIONARIO_EM_EXECUCAO = QStringLiteral("Operador");
    m.TipoServicoNome = QStringLiteral("Elétrica");
    EXPECT_EQ(processStatusText(m, now()), u"12-Torno CNC-01:05:10-Operador");
    m.StatusProcesso = EStatusProcesso::spManutencao;
    EXPECT_EQ(processStatusText(m, now()), u"12-Torno CNC-01:05:10-Operador-Elétrica");
    m.DataStatusSensor = now() - 25 * kHour; // a clock restarts after 24 hours
    EXPECT_EQ(sensorStatusText(m, now()), u"01:00:00");

    TApontamentoInfo a;
    a.COD_OS = 815;
    a.COD_OS_AUX = 7;
    a.TITULO_OS = QStringLiteral("Flange");
    a.SEQ_PROCESSO = 20;
    a.TITULO_PROCESSO = QStringLiteral("Torneamento");
    a.INICIO = now() - 25 * kHour;
    a.STATUS = EStatusProcesso::spSetup;
    // With no employee dictionary, Linha01 is empty. The OS line is COD_OS, a slash and COD_OS_AUX
    // padded to three digits; the process line joins sequence and title. A start 25 hours back
    // shows its full date and time, while TEMPO restarts after 24 hours and reads one hour.
    // spSetup gives kVerde.
    CardTexts c = cardTexts(&a, nullptr, now(), QLocale());
    EXPECT_EQ(c.Linha03, u"OS 815/007 Flange");
    EXPECT_EQ(c.Linha02, u"20 - Torneamento");
    EXPECT_EQ(c.Linha01, u"");
    EXPECT_EQ(c.Linha01Tempo, u"INÍCIO : 04/03/24 09:37:00");
    EXPECT_EQ(c.Linha02Tempo, u"TEMPO : 01:00:00");
    EXPECT_EQ(c.Fill, kVerde);
    // Once set, COD_OS_COMPLETO replaces the built OS number. The dictionary entry found by
    // COD_FUNCIONARIO supplies IDENTIFICACAO and NOME for Linha01.
    a.COD_OS_COMPLETO = QStringLiteral("1234-A");
    TFuncionarios dict;
    auto f = std::make_unique<TFuncionarioInfo>();
    f->IDENTIFICACAO = QStringLiteral("0042");
    f->NOME = QStringLiteral("Ana");
    a.COD_FUNCIONARIO = 42;
    dict.emplace(42, std::move(f));
    c = cardTexts(&a, &dict, now(), QLocale());
    EXPECT_EQ(c.Linha03, u"OS 1234-A Flange");
    EXPECT_EQ(c.Linha01, u"0042 - Ana");
}

// Type and rhythm choose the fill, blink colour and text colour. The hint is a rhythm phrase,
// empty for an executed task, followed by the task's own Hint. In this table only the current
// tasks have a blink colour. The three lines are OS with CodOSCompleto, then Desenho, then CodPP
// with Descricao.
TEST_F(ChartTest, TaskBarStyles)
{
    struct Caso {
        ETarefaTipo tipo;
        ETarefaRitimo ritimo;
        quint32 fill, blink, text;
        const char* hint;
    };
    const Caso casos[] = {
        {ETarefaTipo::ttExecutada, ETarefaRitimo::Critico, 0xFF6B8E23, 0, kBranco, ""},
        {ETarefaTipo::ttAtual, ETarefaRitimo::Normal, kVerde, 0xFF32CD32, kBranco, "No ritmo"},
        {ETarefaTipo::ttAtual, ETarefaRitimo::Risco, kAmarelo, kLaranja, kPreto, "Risco de atrasar"},
        {ETarefaTipo::ttFutura, ETarefaRitimo::Critico, kVermelho, 0, kBranco, "Fora do ritmo ou atrasada"},
    };
    for (const Caso& c : casos) {
        SCOPED_TRACE(c.hint);
        TTarefaMaq t;
        t.Tipo = c.tipo;
        t.Ritimo = c.ritimo;
        t.Hint = QStringLiteral("|extra");
        t.CodOSCompleto = QStringLiteral("77/1");
        t.Desenho = QStringLiteral("DES-1");
        t.CodPP = QStringLiteral("010");
        t.Descricao = QStringLiteral("Eixo");
        const BarStyle s = taskStyle(t);
        EXPECT_EQ(s.Fill, c.fill);
        EXPECT_EQ(s.Piscar, c.blink);
        EXPECT_EQ(s.CorTexto, c.text);
        EXPECT_EQ(s.Hint, QString::fromUtf8(c.hint) + QStringLiteral("|extra"));
        EXPECT_EQ(s.Linhas[0], u"OS 77/1");
        EXPECT_EQ(s.Linhas[1], u"DES-1");
        EXPECT_EQ(s.Linhas[2], u"010 - Eixo");
    }
    // A LINHA_03 text takes the second line in place of Desenho.
    TTarefaMaq t;
    t.Desenho = QStringLiteral("DES-1");
    t.LINHA_03 = QStringLiteral("Linha livre");
    EXPECT_EQ(taskStyle(t).Linhas[1], u"Linha livre");
}

} // namespace
