// The chart's items: rows only for the page on screen, the once-a-second texts, blinks, the
// photo and alert alternation, in-place redraws.
#include "tests/unit/ui_production/chart_fixture.h"
#include "ui/production/maquina_normal.h"
#include "ui/production/maquina_simultanea.h"

#include <QPointer>

using namespace panora;
using namespace panora::chart;
using namespace panora::test;

namespace {

// Builds an 8 by 8 ARGB32 image filled with one colour, which the tests hand over as an employee
// photo or an alert image.
QImage picture(QColor colour)
{
    QImage i(8, 8, QImage::Format_ARGB32);
    i.fill(colour);
    return i;
}

// Google Test builds a new fixture for each test, so every test gets its own chart g. Each chart
// is framed like the programming screen: the window opens 3 hours before the fixed clock, lasts 10
// hours, and its progress hour is the clock itself.
class ChartItemsTest : public ChartTest {
protected:
    void SetUp() override
    {
        ChartTest::SetUp();
        // The base SetUp must run first because it sets relogio, and now() reads relogio; framing
        // before that call would use an unset clock.
        enquadrar(g, now());
    }

    // Fills only the machine, code, start, end and type of a task record and passes it to
    // UpdateTarefa. Start and end are day counts, so kHour is one twenty-fourth of a day.
    void tarefa(int maquina, const char* cod, double start, double fim, ETarefaTipo tipo)
    {
        TTarefaDados t;
        t.CodMaquina = maquina;
        t.CodPP = QString::fromLatin1(cod);
        t.Inicio = start;
        t.Fim = fim;
        t.Tipo = tipo;
        g.UpdateTarefa(t);
    }

    TZOQFMXGraficoEnergia g;
};

// At nine rows per page, twelve machines put machines 1 to 9 on page 1 and machines 10 to 12 on
// page 2. The page calls wrap around in both directions.
TEST_F(ChartItemsTest, OnlyThePageOnScreenHasRowsAndAPageChangeRebuildsIt)
{
    for (int i = 1; i <= 12; ++i)
        g.AtualizarInfoMaquina(maquina(i));
    g.RefreshTela();
    std::vector<TZOQFMXMaquinaNormal*> rows = g.LinhasNormais();
    ASSERT_EQ(rows.size(), 9u);
    EXPECT_EQ(rows.front()->Maquina()->Codigo, 1);
    EXPECT_EQ(rows[1]->y(), 73); // 70 high, margins 1 above and below

    int mudancas = 0;
    // The callback fires on each of the three page calls below, including the two that wrap, so
    // the count ends at 3.
    g.AoMudarPagina = [&] { ++mudancas; };
    g.PaginaProxima();
    rows = g.LinhasNormais();
    ASSERT_EQ(rows.size(), 3u);
    EXPECT_EQ(rows.front()->Maquina()->Codigo, 10);
    g.PaginaProxima(); // past the last page: back to 1
    EXPECT_EQ(g.PaginaAtual(), 1);
    g.PaginaAnterior(); // before the first: the last
    EXPECT_EQ(g.PaginaAtual(), 2);
    EXPECT_EQ(mudancas, 3);
}

// A QPointer turns null when the QObject it watches is deleted. That tells whether a refresh kept
// the first row object or destroyed it and built a new one.
TEST_F(ChartItemsTest, ARedrawOfTheSamePageRedrawsOnlyTheRowsThatChanged)
{
    for (int i = 1; i <= 12; ++i)
        g.AtualizarInfoMaquina(maquina(i));
    g.RefreshTela();
    const QPointer<TZOQFMXMaquinaNormal> primeira = g.LinhasNormais().front();
    g.RefreshTela();
    EXPECT_FALSE(primeira.isNull());
    // Tasks of a machine on another page: the page on screen stays.
    g.LimparTarefas(12);
    tarefa(12, "010", now(), now() + kHour, ETarefaTipo::ttFutura);
    g.RefreshTela();
    EXPECT_FALSE(primeira.isNull());
    // Tasks of a machine on it: that row drawn again with the new bar, the others as they were.
    tarefa(2, "010", now(), now() + kHour, ETarefaTipo::ttFutura);
    g.RefreshTela();
    EXPECT_FALSE(primeira.isNull());
    ASSERT_EQ(g.LinhasNormais().size(), 9u);
    EXPECT_EQ(g.LinhasNormais()[1]->Barras().size(), 1u);
    // A new window rebuilds the page.
    g.SetHoraProgressao(now());
    g.RefreshTela();
    EXPECT_TRUE(primeira.isNull());
}

// A row built without a parent shows its default texts and widths until it gets a record. After
// SetMaquina and AtualizarTela it shows the record that the chart stored for machine 1.
TEST_F(ChartItemsTest, RowDrawsItsRecord)
{
    TInfoMaquinaDados d = maquina(1);
    d.OEE = 87.46f;
    d.DentroPrazo = true;
    d.Sensorizada = false;
    g.AtualizarInfoMaquina(d);
    TZOQFMXMaquinaNormal row(nullptr);
    EXPECT_EQ(row.LinhaOEE().text(), u"000");
    EXPECT_EQ(row.RecConclusao().rect().width(), 1);
    row.SetMaquina(g.Maquina(1));
    row.AtualizarTela();
    // 87.46 is rounded to one decimal and written with the pt_BR decimal comma that the fixture
    // sets as the default locale.
    EXPECT_EQ(row.LinhaOEE().text(), u"87,5");
    // 372 is the three hours of history at 124 pixels per hour, the same width progressWidth gives
    // in the layout tests.
    EXPECT_EQ(row.RecConclusao().rect().width(), 372);
    EXPECT_EQ(row.RecConclusao().fill(), 0xFF008B8Bu);
    EXPECT_EQ(row.RecStatusSensor().text(), u"SEM SENSOR");
    EXPECT_EQ(row.RecStatusSensor().fill(), kVermelho);
    EXPECT_EQ(row.RecStatusSensor().toolTip(), u"Não sensorizada");
    // Twenty grid lines: ten on the hours and ten on the half hours of the 10-hour window.
    EXPECT_EQ(row.Grade().size(), 20u);
}

// Both status dates start at the fixed clock, so the elapsed texts begin at zero. One second later
// the cronometer tick must rewrite those texts while keeping the same row and the same bar items.
TEST_F(ChartItemsTest, ElapsedTextsChangeEverySecondWithoutRebuildingBars)
{
    TInfoMaquinaDados d = maquina(1);
    d.StatusProcessoData = now();
    d.StatusSensorData = now();
    g.AtualizarInfoMaquina(d);
    tarefa(1, "010", now() - kHour, now() + kHour, ETarefaTipo::ttAtual);
    g.RefreshTela();
    TZOQFMXMaquinaNormal* row = g.LinhasNormais().at(0);
    const std::vector<TZOQFMXTarefa*> bars = row->Barras();
    ASSERT_EQ(bars.size(), 1u);
    EXPECT_EQ(row->RecStatusProcesso().text(), u"1-Torno 1-00:00:00");

    avancar(1);
    // The tick is called directly, so neither an event loop nor a real timer is involved.
    g.TimerCronometroTimer();
    EXPECT_EQ(row->RecStatusProcesso().text(), u"1-Torno 1-00:00:01");
    EXPECT_EQ(row->RecStatusSensor().text(), u"00:00:01");
    // Comparing the pointer vectors shows the bars were neither deleted nor created again.
    EXPECT_EQ(row->Barras(), bars); // the same bar items
    EXPECT_EQ(g.LinhasNormais().at(0), row);
}

// The current task's bar gets a blink timer with a 2000 ms interval, and the future task's bar
// gets none. Each tick swaps the bar's fill between the style fill and the blink colour. The row's
// own tick swaps the maintenance stripe between kLaranja and kLaranjaEscuro.
TEST_F(ChartItemsTest, CurrentTaskBlinksAndMaintenanceStripeBlinks)
{
    TInfoMaquinaDados d = maquina(1);
    d.StatusProcesso = EStatusProcesso::spManutencao;
    g.AtualizarInfoMaquina(d);
    tarefa(1, "010", now() - kHour, now() + kHour, ETarefaTipo::ttAtual);
    tarefa(1, "020", now() + 2 * kHour, now() + 3 * kHour, ETarefaTipo::ttFutura);
    g.RefreshTela();
    TZOQFMXMaquinaNormal* row = g.LinhasNormais().at(0);
    ASSERT_EQ(row->Barras().size(), 2u);
    // Bars come ordered by start, so the current task, begun an hour ago, comes first and the
    // future task second.
    TZOQFMXTarefa* atual = row->Barras()[0];
    TZOQFMXTarefa* futura = row->Barras()[1];
    ASSERT_NE(atual->TimerPiscar(), nullptr);
    EXPECT_EQ(futura->TimerPiscar(), nullptr);
    EXPECT_EQ(atual->TimerPiscar()->interval(), 2000);
    EXPECT_EQ(atual->Fill(), kVerde);
    atual->TimerPiscarTimer();
    EXPECT_EQ(atual->Fill(), 0xFF32CD32u);
    atual->TimerPiscarTimer();
    EXPECT_EQ(atual->Fill(), kVerde);

    EXPECT_EQ(row->RecStatusProcesso().fill(), kLaranja);
    row->TimerPiscarTimer();
    EXPECT_EQ(row->RecStatusProcesso().fill(), kLaranjaEscuro);
    row->TimerPiscarTimer();
    EXPECT_EQ(row->RecStatusProcesso().fill(), kLaranja);
    // Out of maintenance the stripe stays as drawn.
    g.AtualizarStatusProcesso(1, EStatusProcesso::spTrabalhando);
    row->TimerPiscarTimer();
    EXPECT_EQ(row->RecStatusProcesso().fill(), kLaranja);
}

// With employee photos on, the photo tick shows the employee until an alert arrives. For one
// minute after the alert, each tick alternates between employee and alert; after that it shows
// only the employee.
TEST_F(ChartItemsTest, PhotoAndAlertAlternateForOneMinuteAfterAnAlert)
{
    g.SetExibirFotoFuncionario(true);
    g.AtualizarInfoMaquina(maquina(1));
    const QImage photo = picture(Qt::blue);
    const QImage alerta = picture(Qt::yellow);
    g.FuncionarioPorMaquina(1, QStringLiteral("Ana"), &photo);
    g.RefreshTela();
    TZOQFMXMaquinaNormal* row = g.LinhasNormais().at(0);
    row->TimerFotoTimer();
    EXPECT_EQ(row->FotoExibida(), EFoto::Funcionario);

    g.MaquinaComAlerta(1, &alerta);
    g.RefreshTela(); // the row takes the alert image at the next rebuild
    // The refresh may replace the row objects, so the pointer is read again rather than reusing
    // the old one.
    row = g.LinhasNormais().at(0);
    // 40 seconds after the alert is still inside the minute, so the four ticks alternate, starting
    // with the employee.
    avancar(40);
    std::vector<EFoto> vistas;
    for (int i = 0; i < 4; ++i) {
        row->TimerFotoTimer();
        vistas.push_back(row->FotoExibida());
    }
    EXPECT_EQ(vistas,
              (std::vector<EFoto>{EFoto::Funcionario, EFoto::Alerta, EFoto::Funcionario, EFoto::Alerta}));
    avancar(20); // one minute after the alert
    row->TimerFotoTimer();
    // Two ticks are needed, because after the last alert shown a single tick would land on the
    // employee even if the alternation were still running.
    row->TimerFotoTimer();
    EXPECT_EQ(row->FotoExibida(), EFoto::Funcionario);

    row->SetExibirFoto(false);
    row->TimerFotoTimer();
    EXPECT_EQ(row->FotoExibida(), EFoto::Nenhuma);
}

TEST_F(ChartItemsTest, StatusAlertAndEmployeeUpdates)
{
    g.AtualizarInfoMaquina(maquina(1));
    g.RefreshTela();
    TZOQFMXMaquinaNormal* row = g.LinhasNormais().at(0);
    TMaquinaInfo& m = *g.Maquina(1);

    const double antes = m.DataStatusSensor;
    // Moving the clock 5 seconds lets a new status date be told apart from the old one.
    avancar(5);
    g.AtualizarStatusSensor(1, EStatusSensor::ssParado); // unchanged
    EXPECT_EQ(m.DataStatusSensor, antes);
    // A real change stamps the date with the current clock and repaints the sensor stripe of the
    // same row object in place.
    g.AtualizarStatusSensor(1, EStatusSensor::ssTrabalhando);
    EXPECT_DOUBLE_EQ(m.DataStatusSensor, now());
    EXPECT_EQ(row->RecStatusSensor().fill(), kVerde); // redrawn in place
    EXPECT_EQ(g.LinhasNormais().at(0), row);

    const double alertBefore = m.TimeAlerta;
    // A null alert image leaves the alert time as it was and stores no image.
    g.MaquinaComAlerta(1, nullptr);
    EXPECT_EQ(m.TimeAlerta, alertBefore);
    EXPECT_TRUE(m.ALERTA_FOTO.isNull());

    const QImage photo = picture(Qt::blue);
    g.FuncionarioPorMaquina(1, QStringLiteral("Ana"), &photo);
    // A null photo changes only the name; the stored image keeps the 8 by 8 size of the first
    // call.
    g.FuncionarioPorMaquina(1, QStringLiteral("Bia"), nullptr);
    EXPECT_EQ(m.FUNCIONARIO_EM_EXECUCAO, u"Bia");
    ASSERT_EQ(m.FUNCIONARIO_FOTO.size(), QSize(8, 8));
    EXPECT_EQ(m.FUNCIONARIO_FOTO.pixel(3, 3), 0xFF000000u);

    // Unknown machines are ignored everywhere.
    g.AtualizarStatusSensor(99, EStatusSensor::ssErro);
    // A default task record names no known machine. The machine count staying at 1 shows that
    // neither call created a record.
    g.UpdateTarefa(TTarefaDados{});
    EXPECT_EQ(g.Maquinas().size(), 1u);
}

// A simultaneous machine takes the place of the normal rows with one view holding a card per
// record. The cards are placed as layoutCards places them: eight per column from y 72, 75 apart,
// then a second column at x 600.
TEST_F(ChartItemsTest, SimultaneousMachineShowsOneCardPerRecord)
{
    g.AtualizarInfoMaquina(maquina(5, true));
    for (int i = 0; i < 12; ++i) {
        TApontamentoDados a;
        a.CodMaquina = 5;
        a.CodApont = 100 + i;
        a.Inicio = now() - kHour;
        a.Status = EStatusProcesso::spTrabalhando;
        g.AtualizarApontamento(a);
    }
    g.RefreshTela();
    TZOQFMXMaquinaSimultanea* visao = g.VisaoSimultanea();
    ASSERT_NE(visao, nullptr);
    EXPECT_TRUE(g.LinhasNormais().empty());
    EXPECT_FALSE(visao->Linha().ExibirFoto());
    ASSERT_EQ(visao->Cartoes().size(), 12u);
    EXPECT_EQ(visao->Cartoes()[7]->pos(), QPointF(25, 72 + 7 * 75));
    EXPECT_EQ(visao->Cartoes()[8]->pos(), QPointF(600, 72));
    TZOQFMXApontamento* card = visao->Cartoes()[0];
    EXPECT_EQ(card->RecDadosProcesso().fill(), kVerde);
    // The record started an hour ago, so the card's time line starts at one hour and gains a
    // second after one tick.
    EXPECT_EQ(card->Linha02Tempo(), u"TEMPO : 01:00:00");
    avancar(1);
    card->TimerCronometroTimer();
    EXPECT_EQ(card->Linha02Tempo(), u"TEMPO : 01:00:01");
}

} // namespace
