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

QImage imagem(QColor cor)
{
    QImage i(8, 8, QImage::Format_ARGB32);
    i.fill(cor);
    return i;
}

class ChartItemsTest : public ChartTest {
protected:
    void SetUp() override
    {
        ChartTest::SetUp();
        enquadrar(g, agora());
    }

    void tarefa(int maquina, const char* cod, double inicio, double fim, ETarefaTipo tipo)
    {
        TTarefaDados t;
        t.CodMaquina = maquina;
        t.CodPP = QString::fromLatin1(cod);
        t.Inicio = inicio;
        t.Fim = fim;
        t.Tipo = tipo;
        g.UpdateTarefa(t);
    }

    TZOQFMXGraficoEnergia g;
};

TEST_F(ChartItemsTest, OnlyThePageOnScreenHasRowsAndAPageChangeRebuildsIt)
{
    for (int i = 1; i <= 12; ++i)
        g.AtualizarInfoMaquina(maquina(i));
    g.RefreshTela();
    std::vector<TZOQFMXMaquinaNormal*> linhas = g.LinhasNormais();
    ASSERT_EQ(linhas.size(), 9u);
    EXPECT_EQ(linhas.front()->Maquina()->Codigo, 1);
    EXPECT_EQ(linhas[1]->y(), 73); // 70 high, margins 1 above and below

    int mudancas = 0;
    g.AoMudarPagina = [&] { ++mudancas; };
    g.PaginaProxima();
    linhas = g.LinhasNormais();
    ASSERT_EQ(linhas.size(), 3u);
    EXPECT_EQ(linhas.front()->Maquina()->Codigo, 10);
    g.PaginaProxima(); // past the last page: back to 1
    EXPECT_EQ(g.PaginaAtual(), 1);
    g.PaginaAnterior(); // before the first: the last
    EXPECT_EQ(g.PaginaAtual(), 2);
    EXPECT_EQ(mudancas, 3);
}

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
    tarefa(12, "010", agora(), agora() + kHora, ETarefaTipo::ttFutura);
    g.RefreshTela();
    EXPECT_FALSE(primeira.isNull());
    // Tasks of a machine on it: that row drawn again with the new bar, the others as they were.
    tarefa(2, "010", agora(), agora() + kHora, ETarefaTipo::ttFutura);
    g.RefreshTela();
    EXPECT_FALSE(primeira.isNull());
    ASSERT_EQ(g.LinhasNormais().size(), 9u);
    EXPECT_EQ(g.LinhasNormais()[1]->Barras().size(), 1u);
    // A new window rebuilds the page.
    g.SetHoraProgressao(agora());
    g.RefreshTela();
    EXPECT_TRUE(primeira.isNull());
}

TEST_F(ChartItemsTest, RowDrawsItsRecord)
{
    TInfoMaquinaDados d = maquina(1);
    d.OEE = 87.46f;
    d.DentroPrazo = true;
    d.Sensorizada = false;
    g.AtualizarInfoMaquina(d);
    TZOQFMXMaquinaNormal linha(nullptr);
    EXPECT_EQ(linha.LinhaOEE().text(), u"000");
    EXPECT_EQ(linha.RecConclusao().rect().width(), 1);
    linha.SetMaquina(g.Maquina(1));
    linha.AtualizarTela();
    EXPECT_EQ(linha.LinhaOEE().text(), u"87,5");
    EXPECT_EQ(linha.RecConclusao().rect().width(), 372);
    EXPECT_EQ(linha.RecConclusao().fill(), 0xFF008B8Bu);
    EXPECT_EQ(linha.RecStatusSensor().text(), u"SEM SENSOR");
    EXPECT_EQ(linha.RecStatusSensor().fill(), kVermelho);
    EXPECT_EQ(linha.RecStatusSensor().toolTip(), u"Não sensorizada");
    EXPECT_EQ(linha.Grade().size(), 20u);
}

TEST_F(ChartItemsTest, ElapsedTextsChangeEverySecondWithoutRebuildingBars)
{
    TInfoMaquinaDados d = maquina(1);
    d.StatusProcessoData = agora();
    d.StatusSensorData = agora();
    g.AtualizarInfoMaquina(d);
    tarefa(1, "010", agora() - kHora, agora() + kHora, ETarefaTipo::ttAtual);
    g.RefreshTela();
    TZOQFMXMaquinaNormal* linha = g.LinhasNormais().at(0);
    const std::vector<TZOQFMXTarefa*> barras = linha->Barras();
    ASSERT_EQ(barras.size(), 1u);
    EXPECT_EQ(linha->RecStatusProcesso().text(), u"1-Torno 1-00:00:00");

    avancar(1);
    g.TimerCronometroTimer();
    EXPECT_EQ(linha->RecStatusProcesso().text(), u"1-Torno 1-00:00:01");
    EXPECT_EQ(linha->RecStatusSensor().text(), u"00:00:01");
    EXPECT_EQ(linha->Barras(), barras); // the same bar items
    EXPECT_EQ(g.LinhasNormais().at(0), linha);
}

TEST_F(ChartItemsTest, CurrentTaskBlinksAndMaintenanceStripeBlinks)
{
    TInfoMaquinaDados d = maquina(1);
    d.StatusProcesso = EStatusProcesso::spManutencao;
    g.AtualizarInfoMaquina(d);
    tarefa(1, "010", agora() - kHora, agora() + kHora, ETarefaTipo::ttAtual);
    tarefa(1, "020", agora() + 2 * kHora, agora() + 3 * kHora, ETarefaTipo::ttFutura);
    g.RefreshTela();
    TZOQFMXMaquinaNormal* linha = g.LinhasNormais().at(0);
    ASSERT_EQ(linha->Barras().size(), 2u);
    TZOQFMXTarefa* atual = linha->Barras()[0];
    TZOQFMXTarefa* futura = linha->Barras()[1];
    ASSERT_NE(atual->TimerPiscar(), nullptr);
    EXPECT_EQ(futura->TimerPiscar(), nullptr);
    EXPECT_EQ(atual->TimerPiscar()->interval(), 2000);
    EXPECT_EQ(atual->Fill(), kVerde);
    atual->TimerPiscarTimer();
    EXPECT_EQ(atual->Fill(), 0xFF32CD32u);
    atual->TimerPiscarTimer();
    EXPECT_EQ(atual->Fill(), kVerde);

    EXPECT_EQ(linha->RecStatusProcesso().fill(), kLaranja);
    linha->TimerPiscarTimer();
    EXPECT_EQ(linha->RecStatusProcesso().fill(), kLaranjaEscuro);
    linha->TimerPiscarTimer();
    EXPECT_EQ(linha->RecStatusProcesso().fill(), kLaranja);
    // Out of maintenance the stripe stays as drawn.
    g.AtualizarStatusProcesso(1, EStatusProcesso::spTrabalhando);
    linha->TimerPiscarTimer();
    EXPECT_EQ(linha->RecStatusProcesso().fill(), kLaranja);
}

TEST_F(ChartItemsTest, PhotoAndAlertAlternateForOneMinuteAfterAnAlert)
{
    g.SetExibirFotoFuncionario(true);
    g.AtualizarInfoMaquina(maquina(1));
    const QImage foto = imagem(Qt::blue);
    const QImage alerta = imagem(Qt::yellow);
    g.FuncionarioPorMaquina(1, QStringLiteral("Ana"), &foto);
    g.RefreshTela();
    TZOQFMXMaquinaNormal* linha = g.LinhasNormais().at(0);
    linha->TimerFotoTimer();
    EXPECT_EQ(linha->FotoExibida(), EFoto::Funcionario);

    g.MaquinaComAlerta(1, &alerta);
    g.RefreshTela(); // the row takes the alert image at the next rebuild
    linha = g.LinhasNormais().at(0);
    avancar(40);
    std::vector<EFoto> vistas;
    for (int i = 0; i < 4; ++i) {
        linha->TimerFotoTimer();
        vistas.push_back(linha->FotoExibida());
    }
    EXPECT_EQ(vistas,
              (std::vector<EFoto>{EFoto::Funcionario, EFoto::Alerta, EFoto::Funcionario, EFoto::Alerta}));
    avancar(20); // one minute after the alert
    linha->TimerFotoTimer();
    linha->TimerFotoTimer();
    EXPECT_EQ(linha->FotoExibida(), EFoto::Funcionario);

    linha->SetExibirFoto(false);
    linha->TimerFotoTimer();
    EXPECT_EQ(linha->FotoExibida(), EFoto::Nenhuma);
}

TEST_F(ChartItemsTest, StatusAlertAndEmployeeUpdates)
{
    g.AtualizarInfoMaquina(maquina(1));
    g.RefreshTela();
    TZOQFMXMaquinaNormal* linha = g.LinhasNormais().at(0);
    TMaquinaInfo& m = *g.Maquina(1);

    const double antes = m.DataStatusSensor;
    avancar(5);
    g.AtualizarStatusSensor(1, EStatusSensor::ssParado); // unchanged
    EXPECT_EQ(m.DataStatusSensor, antes);
    g.AtualizarStatusSensor(1, EStatusSensor::ssTrabalhando);
    EXPECT_DOUBLE_EQ(m.DataStatusSensor, agora());
    EXPECT_EQ(linha->RecStatusSensor().fill(), kVerde); // redrawn in place
    EXPECT_EQ(g.LinhasNormais().at(0), linha);

    const double alertaAntes = m.TimeAlerta;
    g.MaquinaComAlerta(1, nullptr);
    EXPECT_EQ(m.TimeAlerta, alertaAntes);
    EXPECT_TRUE(m.ALERTA_FOTO.isNull());

    const QImage foto = imagem(Qt::blue);
    g.FuncionarioPorMaquina(1, QStringLiteral("Ana"), &foto);
    g.FuncionarioPorMaquina(1, QStringLiteral("Bia"), nullptr);
    EXPECT_EQ(m.FUNCIONARIO_EM_EXECUCAO, u"Bia");
    ASSERT_EQ(m.FUNCIONARIO_FOTO.size(), QSize(8, 8));
    EXPECT_EQ(m.FUNCIONARIO_FOTO.pixel(3, 3), 0xFF000000u);

    // Unknown machines are ignored everywhere.
    g.AtualizarStatusSensor(99, EStatusSensor::ssErro);
    g.UpdateTarefa(TTarefaDados{});
    EXPECT_EQ(g.Maquinas().size(), 1u);
}

TEST_F(ChartItemsTest, SimultaneousMachineShowsOneCardPerRecord)
{
    g.AtualizarInfoMaquina(maquina(5, true));
    for (int i = 0; i < 12; ++i) {
        TApontamentoDados a;
        a.CodMaquina = 5;
        a.CodApont = 100 + i;
        a.Inicio = agora() - kHora;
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
    TZOQFMXApontamento* cartao = visao->Cartoes()[0];
    EXPECT_EQ(cartao->RecDadosProcesso().fill(), kVerde);
    EXPECT_EQ(cartao->Linha02Tempo(), u"TEMPO : 01:00:00");
    avancar(1);
    cartao->TimerCronometroTimer();
    EXPECT_EQ(cartao->Linha02Tempo(), u"TEMPO : 01:00:01");
}

} // namespace
