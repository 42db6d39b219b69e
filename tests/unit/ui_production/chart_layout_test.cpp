// Layout of the programming chart as numbers: header, grid, progress, task bars, paging, cards,
// stripes and texts.
#include "tests/unit/ui_production/chart_fixture.h"
#include "ui/production/chart_layout.h"

using namespace panora;
using namespace panora::chart;
using namespace panora::test;

namespace {

TEST_F(ChartTest, HeaderLabelsTheWindowStartAndNineHourMarksWithOeeAt1190)
{
    const HeaderLayout h = layoutChartHeader({agora() - 3 * kHora, 10 * kHora, agora()});
    EXPECT_EQ(h.Horas, QRectF(300, 0, 1240, 30));
    ASSERT_EQ(h.Rotulos.size(), 10u);
    EXPECT_EQ(h.Rotulos.front().Texto, u"07:37");
    EXPECT_EQ(h.Rotulos.back().Texto, u"16:37");
    EXPECT_EQ(h.Rotulos[1].Rect, QRectF(124 - 15, 0, 124, 30));
    ASSERT_TRUE(h.OEE.has_value());
    EXPECT_EQ(h.OEE->left(), 1190);

    // No scale: no labels and no caption.
    const HeaderLayout vazio = layoutChartHeader({agora(), 0, agora()});
    EXPECT_TRUE(vazio.Rotulos.empty());
    EXPECT_FALSE(vazio.OEE.has_value());
}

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

TEST_F(ChartTest, GridHasHourLinesEvery124AndHalfHourLinesBetween)
{
    const std::vector<GridLine> grade = layoutGrade(10, pixelsPorHora(1240, 10), 70);
    std::vector<double> horas, meias;
    for (const GridLine& l : grade) {
        (l.Hora ? horas : meias).push_back(l.Linha.x1());
        EXPECT_EQ(l.Linha.y1(), l.Hora ? 0 : 4);
        EXPECT_EQ(l.Linha.y2(), 70);
    }
    EXPECT_EQ(horas, (std::vector<double>{124, 248, 372, 496, 620, 744, 868, 992, 1116, 1240}));
    EXPECT_EQ(meias, (std::vector<double>{62, 186, 310, 434, 558, 682, 806, 930, 1054, 1178}));
}

TEST_F(ChartTest, ProgressBarEndsAtNowAndKeepsItsWidthBelowOneHour)
{
    TMaquinaInfo m;
    m.TurnoInicio = agora() - 3 * kHora;
    m.HoraProgressao = agora();
    EXPECT_DOUBLE_EQ(larguraProgresso(m, 124, 1), 372);
    m.TurnoInicio = agora(); // no history: the bar keeps its first pixel
    EXPECT_DOUBLE_EQ(larguraProgresso(m, 124, 1), 1);
}

TEST_F(ChartTest, TaskBarsAreClippedToTheWindow)
{
    const double ws = agora() - 3 * kHora; // window 07:37 .. 17:37
    const double we = ws + 10 * kHora;
    struct Caso {
        const char* nome;
        std::vector<std::pair<double, double>> tarefas;
        std::vector<QRectF> barras;
    };
    const QSizeF area(1190, 68);
    const Caso casos[] = {
        {"inside the window", {{ws + 1 * kHora, ws + 2 * kHora}}, {QRectF(124, 2, 124, 62)}},
        {"starts before the window start", {{ws - 2 * kHora, ws + 1 * kHora}}, {QRectF(0, 2, 124, 62)}},
        {"started yesterday", {{ws - 30 * kHora, ws + 2 * kHora}}, {QRectF(0, 2, 248, 62)}},
        {"ends two hours after the window: cut at the task area, later tasks dropped",
         {{ws + 8 * kHora, we + 2 * kHora}, {ws + 9 * kHora, ws + 9.5 * kHora}},
         {QRectF(992, 2, 198, 62)}},
        {"end before its start: drawn to the window end",
         {{ws + 9 * kHora, ws + 1 * kHora}},
         {QRectF(1116, 2, 74, 62)}},
        {"wholly before the window", {{ws - 5 * kHora, ws - 4 * kHora}}, {}},
        {"wholly after the window", {{we + 1 * kHora, we + 2 * kHora}}, {}},
        {"zero length", {{ws + 1 * kHora, ws + 1 * kHora}}, {}},
        {"sorted by start",
         {{ws + 3 * kHora, ws + 4 * kHora}, {ws + 1 * kHora, ws + 2 * kHora}},
         {QRectF(124, 2, 124, 62), QRectF(372, 2, 124, 62)}},
    };
    for (const Caso& c : casos) {
        SCOPED_TRACE(c.nome);
        TMaquinaInfo m;
        m.TurnoInicio = ws;
        m.TurnoDuracao = 10 * kHora;
        int n = 0;
        for (const auto& [inicio, fim] : c.tarefas) {
            auto t = std::make_unique<TTarefaMaq>();
            t->CodPP = QString::number(n++);
            t->Inicio = inicio;
            t->Fim = fim;
            m.Tarefas.emplace(t->CodPP, std::move(t));
        }
        std::vector<QRectF> barras;
        for (const BarLayout& b : layoutTaskBars(m, 124, area, agora()))
            barras.push_back(QRectF(std::round(b.Rect.x() * 1000) / 1000, b.Rect.y(),
                                    std::round(b.Rect.width() * 1000) / 1000, b.Rect.height()));
        EXPECT_EQ(barras, c.barras);
    }
}

TEST_F(ChartTest, PagingPutsNineRowsPerPageAndEachSimultaneousMachineAlone)
{
    TZOQFMXGraficoEnergia g;
    EXPECT_EQ(g.LinhasPorPagina(), 9);
    g.AtualizarInfoMaquina(maquina(500, true)); // arrives first, still paged after the normal ones
    for (int i = 1; i <= 20; ++i)
        g.AtualizarInfoMaquina(maquina(i));
    g.AtualizarInfoMaquina(maquina(600, true));
    EXPECT_EQ(g.PaginaCount(), 5);
    std::map<int, std::vector<int>> paginas;
    for (const auto& m : g.Maquinas())
        paginas[m->Pagina].push_back(m->Codigo);
    EXPECT_EQ(paginas[1].size(), 9u);
    EXPECT_EQ(paginas[2].size(), 9u);
    EXPECT_EQ(paginas[3], (std::vector<int>{19, 20}));
    EXPECT_EQ(paginas[4], (std::vector<int>{500}));
    EXPECT_EQ(paginas[5], (std::vector<int>{600}));

    // Updating a known machine keeps its arrival order.
    TInfoMaquinaDados d = maquina(1);
    d.Nome = QStringLiteral("renomeada");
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
        g.PaginaAnterior();
        EXPECT_EQ(g.PaginaAtual(), 2);
        g.LimparMaquinas();
        g.AtualizarInfoMaquina(maquina(1));
        EXPECT_EQ(g.PaginaAtual(), 1);
    }
}

TEST_F(ChartTest, TwelveCardsFillAColumnOfEightThenFour)
{
    const std::vector<QRectF> cartoes = layoutCards(12, QSizeF(1540, 680));
    ASSERT_EQ(cartoes.size(), 12u);
    for (int i = 0; i < 8; ++i)
        EXPECT_EQ(cartoes[std::size_t(i)], QRectF(25, 72 + 75 * i, 575, 75)) << i;
    for (int i = 8; i < 12; ++i)
        EXPECT_EQ(cartoes[std::size_t(i)], QRectF(600, 72 + 75 * (i - 8), 575, 75)) << i;
}

TEST_F(ChartTest, StripesColoursAndHints)
{
    struct Caso {
        const char* nome;
        bool sensorizada;
        EStatusSensor sensor;
        quint32 fill, texto;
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
        const StripeStyle s = estiloSensor(m);
        EXPECT_EQ(s.Fill, c.fill);
        EXPECT_EQ(s.CorTexto, c.texto);
        EXPECT_EQ(s.Hint, QString::fromUtf8(c.hint));
        EXPECT_EQ(textoStatusSensor(m, 0) == u"SEM SENSOR", !c.sensorizada);
    }
    EXPECT_EQ(estiloProcesso(EStatusProcesso::spManutencao).Fill, kLaranja);
    EXPECT_EQ(estiloProcesso(EStatusProcesso::spParado).Hint, u"Sem apontamento");

    TMaquinaInfo m;
    m.StatusMaquina = EStatusMaquina::smPrevisaoOciosidade;
    m.QtdeOperacoes = 1;
    m.QtdeHoras = 12;
    StripeStyle s = estiloMaquina(m);
    EXPECT_EQ(s.Fill, kAmarelo);
    EXPECT_EQ(s.CorTexto, kPreto);
    EXPECT_EQ(s.Hint, u"Previsão de ociosidade\r1 Operação - 12 horas de produção");
    m.QtdeOperacoes = 2;
    m.StatusMaquina = EStatusMaquina::smTodas;
    s = estiloMaquina(m);
    EXPECT_EQ(s.Fill, kCinza);
    EXPECT_EQ(s.Hint, u"\r2 Operações - 12 horas de produção");
    EXPECT_EQ(textoOperacoes(m), u"2 - 12h.");
}

TEST_F(ChartTest, TextsInTheRegionalSettings)
{
    EXPECT_EQ(textoOEE(87.46f, QLocale()), u"87,5");
    EXPECT_EQ(textoOEE(0.0f, QLocale()), u"0,0");
    EXPECT_EQ(textoOEE(1234.5f, QLocale()), u"1234,5");

    TMaquinaInfo m;
    m.Codigo = 12;
    m.Nome = QStringLiteral("Torno CNC");
    m.DataStatusProcesso = agora() - (1 * kHora + 5 * kMinuto + 10.0 / 86400);
    m.FUNCIONARIO_EM_EXECUCAO = QStringLiteral("Operador");
    m.TipoServicoNome = QStringLiteral("Elétrica");
    EXPECT_EQ(textoStatusProcesso(m, agora()), u"12-Torno CNC-01:05:10-Operador");
    m.StatusProcesso = EStatusProcesso::spManutencao;
    EXPECT_EQ(textoStatusProcesso(m, agora()), u"12-Torno CNC-01:05:10-Operador-Elétrica");
    m.DataStatusSensor = agora() - 25 * kHora; // a clock restarts after 24 hours
    EXPECT_EQ(textoStatusSensor(m, agora()), u"01:00:00");

    TApontamentoInfo a;
    a.COD_OS = 815;
    a.COD_OS_AUX = 7;
    a.TITULO_OS = QStringLiteral("Flange");
    a.SEQ_PROCESSO = 20;
    a.TITULO_PROCESSO = QStringLiteral("Torneamento");
    a.INICIO = agora() - 25 * kHora;
    a.STATUS = EStatusProcesso::spSetup;
    CardTexts c = textosCartao(&a, nullptr, agora(), QLocale());
    EXPECT_EQ(c.Linha03, u"OS 815/007 Flange");
    EXPECT_EQ(c.Linha02, u"20 - Torneamento");
    EXPECT_EQ(c.Linha01, u"");
    EXPECT_EQ(c.Linha01Tempo, u"INÍCIO : 04/03/24 09:37:00");
    EXPECT_EQ(c.Linha02Tempo, u"TEMPO : 01:00:00");
    EXPECT_EQ(c.Fill, kVerde);
    a.COD_OS_COMPLETO = QStringLiteral("1234-A");
    TFuncionarios dict;
    auto f = std::make_unique<TFuncionarioInfo>();
    f->IDENTIFICACAO = QStringLiteral("0042");
    f->NOME = QStringLiteral("Ana");
    a.COD_FUNCIONARIO = 42;
    dict.emplace(42, std::move(f));
    c = textosCartao(&a, &dict, agora(), QLocale());
    EXPECT_EQ(c.Linha03, u"OS 1234-A Flange");
    EXPECT_EQ(c.Linha01, u"0042 - Ana");
}

TEST_F(ChartTest, TaskBarStyles)
{
    struct Caso {
        ETarefaTipo tipo;
        ETarefaRitimo ritimo;
        quint32 fill, piscar, texto;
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
        const BarStyle s = estiloTarefa(t);
        EXPECT_EQ(s.Fill, c.fill);
        EXPECT_EQ(s.Piscar, c.piscar);
        EXPECT_EQ(s.CorTexto, c.texto);
        EXPECT_EQ(s.Hint, QString::fromUtf8(c.hint) + QStringLiteral("|extra"));
        EXPECT_EQ(s.Linhas[0], u"OS 77/1");
        EXPECT_EQ(s.Linhas[1], u"DES-1");
        EXPECT_EQ(s.Linhas[2], u"010 - Eixo");
    }
    TTarefaMaq t;
    t.Desenho = QStringLiteral("DES-1");
    t.LINHA_03 = QStringLiteral("Linha livre");
    EXPECT_EQ(estiloTarefa(t).Linhas[1], u"Linha livre");
}

} // namespace
