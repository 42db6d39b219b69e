// The OEE overview's tables and the floor-plan layout as the controller reads them and hands
// them to the screen that is current.
#include "tests/unit/app/dm_principal_support.h"

#include "app/feed_indicators.h"
#include "messaging/transport.h"

#include <QBuffer>
#include <QImage>

namespace panora::test {
namespace {

// Records the calls of the OEE overview and of the floor plan, in order.
struct RecordingScreens : IOverviewScreen, IFloorPlanScreen, IFactListView {
    // IOverviewScreen
    void AtualizarIndicadores(const std::optional<TIndicadoresSemana>& i) override
    {
        // Records "indicadores SEMANA/ANO" when week data is present and "indicadores vazios" when
        // the optional is empty. The test's blank tkpi message expects the empty form.
        chamadas << (i ? QStringLiteral("indicadores %1/%2").arg(i->SEMANA).arg(i->ANO)
                       : QStringLiteral("indicadores vazios"));
    }
    void AtualizarGrafico(const TPeriodosOEE& p) override
    {
        // Maps each period to its title, or "-" when that period was not found. So "grafico - -
        // 05/06/24" means only the day row was matched.
        const auto t = [](const std::optional<TPeriodoOEE>& x) {
            return x ? x->TITULO : QStringLiteral("-");
        };
        chamadas << QStringLiteral("grafico %1 %2 %3").arg(t(p.Mes), t(p.Semana), t(p.Dia));
    }
    // Returns this same recorder, so any fact-list calls land here. They go to the empty bodies
    // and are not recorded.
    IFactListView& ListaFatos() override { return *this; }
    void IniciarAtualizacao() override {}
    void FinalizarAtualizacao() override {}
    // IFloorPlanScreen
    void AtualizarSetor(std::int32_t c, const QString& n, const QImage* img, float a, float l) override
    {
        // Prints the last float before the one ahead of it. For sector 1, with ALTURA_TELA 500 and
        // LARGURA_TELA 1000, the expected "1000x500" therefore means a received 500 and l received
        // 1000. An absent image prints "sem planta" in place of its size.
        chamadas << QStringLiteral("setor %1 %2 %3 %4x%5")
                        .arg(c)
                        .arg(n, img ? QStringLiteral("%1x%2").arg(img->width()).arg(img->height())
                                    : QStringLiteral("sem planta"))
                        .arg(l)
                        .arg(a);
    }
    void AtualizarMaquina(std::int32_t s, std::int32_t c, const QString& n, float x, float y) override
    {
        chamadas << QStringLiteral("maquina %1 %2 %3 %4,%5").arg(s).arg(c).arg(n).arg(x).arg(y);
    }
    void AtualizarTela() override { chamadas << QStringLiteral("tela"); }
    // Status and fact callbacks are ignored, so the recorded list holds only indicator, chart and
    // layout calls.
    void AtualizarStatusSensor(std::int32_t, EStatusSensor) override {}
    void AtualizarStatusProcesso(std::int32_t, EStatusProcesso) override {}
    void AtualizarStatusMaquina(std::int32_t, EStatusMaquina) override {}
    void AtualizarFatoRelevante(const TFatoRelevante&) override {}

    // Calls in arrival order from both screens. Tests compare the whole list, so order and count
    // both matter.
    QStringList chamadas;
};

// Encodes a real w×h gray PNG in memory, so the controller can decode it and the recorded size
// proves the bytes reached the screen.
QByteArray png(int w, int h)
{
    QImage image(w, h, QImage::Format_RGB32);
    image.fill(Qt::gray);
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    return bytes;
}

// Builds one TKPI row (week 23, year "2024" as text) and serializes it the way the transport
// carries it. With comSetup false the TOTAL_HRS_SETUP column is left out, which the missing-column
// test relies on.
QString indicadores(bool comSetup = true)
{
    Dataset t(QStringLiteral("TKPI"));
    t.addField(QStringLiteral("SEMANA"), FieldType::Int32);
    t.addField(QStringLiteral("ANO"), FieldType::String);
    if (comSetup)
        t.addField(QStringLiteral("TOTAL_HRS_SETUP"), FieldType::Double);
    t.addField(QStringLiteral("TOTAL_HRS_PRODUCAO"), FieldType::Double);
    t.addField(QStringLiteral("TOTAL_HRS_TEMPO_ESPERA"), FieldType::Double);
    t.addField(QStringLiteral("TOTAL_HRS_MOTIVO_PARADA"), FieldType::Double);
    t.open();
    if (comSetup)
        t.appendRow({Value(qint32(23)), Value("2024"), Value(12.5), Value(80.25), Value(3.0), Value(1.75)});
    else
        t.appendRow({Value(qint32(23)), Value("2024"), Value(80.25), Value(3.0), Value(1.75)});
    return TZOQFDTransport::ConvertToString(t);
}

struct Periodo {
    const char* tipo;
    const char* titulo;
    double disp, perf, qual, oee;
};

// Builds one GRAFICO row per period: the TIPO code, the TITULO text, then four doubles. An empty
// vector yields a table with columns and no rows.
QString grafico(const std::vector<Periodo>& rows)
{
    Dataset t(QStringLiteral("GRAFICO"));
    for (const char* nome : {"TIPO", "TITULO"})
        t.addField(QString::fromLatin1(nome), FieldType::String);
    for (const char* nome : {"DISPONIBILIDADE", "PERFORMANCE", "QUALIDADE", "OEE"})
        t.addField(QString::fromLatin1(nome), FieldType::Double);
    t.open();
    for (const Periodo& p : rows)
        t.appendRow(
            {Value(p.tipo), Value(p.titulo), Value(p.disp), Value(p.perf), Value(p.qual), Value(p.oee)});
    return TZOQFDTransport::ConvertToString(t);
}

struct Setor {
    int code;
    const char* descricao;
    // Also written into the PLANTA column as a null Value rather than an empty blob.
    QByteArray planta; // empty: null
    double height, width;
};
struct Posicao {
    int sector, maquina;
    const char* nome;
    double x, y;
};

// Builds the SETORES table the floor-plan reply carries in its message text. The sector rows are
// serialized in the given order.
QString sectors(const std::vector<Setor>& rows)
{
    Dataset t(QStringLiteral("SETORES"));
    t.addField(QStringLiteral("CODIGO"), FieldType::Int32);
    t.addField(QStringLiteral("DESCRICAO"), FieldType::String);
    t.addField(QStringLiteral("PLANTA"), FieldType::Blob);
    t.addField(QStringLiteral("ALTURA_TELA"), FieldType::Double);
    t.addField(QStringLiteral("LARGURA_TELA"), FieldType::Double);
    t.open();
    for (const Setor& s : rows)
        t.appendRow({Value(qint32(s.code)), Value(s.descricao),
                     s.planta.isEmpty() ? Value() : Value(s.planta), Value(s.height), Value(s.width)});
    return TZOQFDTransport::ConvertToString(t);
}

// Builds the MAQUINAS table that travels in Parametro1 of the floor-plan reply. No check ties
// COD_SETOR to a sector row.
QString positions(const std::vector<Posicao>& rows)
{
    Dataset t(QStringLiteral("MAQUINAS"));
    t.addField(QStringLiteral("COD_SETOR"), FieldType::Int32);
    t.addField(QStringLiteral("COD_MAQUINA"), FieldType::Int32);
    t.addField(QStringLiteral("NOME"), FieldType::String);
    t.addField(QStringLiteral("POSICAO_X"), FieldType::Double);
    t.addField(QStringLiteral("POSICAO_Y"), FieldType::Double);
    t.open();
    for (const Posicao& p : rows)
        t.appendRow(
            {Value(qint32(p.sector)), Value(qint32(p.maquina)), Value(p.nome), Value(p.x), Value(p.y)});
    return TZOQFDTransport::ConvertToString(t);
}

class ScreenFeedTest : public ControllerTest {
protected:
    void SetUp() override
    {
        // Both screen pointers are set to the same recorder after start(), so one list shows the
        // order of calls across the overview and the floor plan.
        ControllerTest::SetUp();
        start();
        window.overview = &telas;
        window.floorPlan = &telas;
    }

    // Wraps the text as a message from a fixed sender and dispatches it at once. Any exception
    // from the handler leaves through this call. p1 carries a second table for replies that need
    // one.
    void receive(const QString& tipo, const QString& acao, const QString& mensagem, const QString& p1 = {})
    {
        TProtMsg m = envelope(QStringLiteral("000.000.000_serverqav"), tipo, acao, mensagem);
        m.Parametro1 = p1;
        controller->Dispatch(m);
    }

    RecordingScreens telas;
};

TEST_F(ScreenFeedTest, IndicatorTablesAreKeptAndReachTheOverviewOnlyWhileCurrent)
{
    // The factory schedule is current, not the overview. Both tables must be stored, yet nothing
    // may reach the recorder.
    window.current = ETelaAtual::ProgramacaoFabrica;
    receive(QStringLiteral("indicadores"), QStringLiteral("tkpi.atualizar"), indicadores());
    receive(QStringLiteral("indicadores"), QStringLiteral("grafico.result"),
            grafico({{"MES", "06/24", 80, 90, 99, 71.28},
                     {"SEM", "23/24", 1, 2, 3, 4},
                     {"DIA", "05/06/24", 5, 6, 7, 8}}));
    EXPECT_TRUE(telas.chamadas.isEmpty());
    const std::optional<TIndicadoresSemana> stored = controller->IndicadoresSemana();
    ASSERT_TRUE(stored);
    EXPECT_EQ(stored->SEMANA, 23);
    EXPECT_EQ(stored->ANO, QStringLiteral("2024"));
    EXPECT_DOUBLE_EQ(stored->TOTAL_HRS_SETUP, 12.5);
    EXPECT_DOUBLE_EQ(stored->TOTAL_HRS_MOTIVO_PARADA, 1.75);
    const TPeriodosOEE periods = controller->PeriodosOEE();
    ASSERT_TRUE(periods.Mes);
    EXPECT_DOUBLE_EQ(periods.Mes->OEE, 71.28);
    EXPECT_DOUBLE_EQ(periods.Dia->QUALIDADE, 7);

    window.current = ETelaAtual::Geral;
    // A blank tkpi text clears the stored week (checked at the end) and, with Geral current,
    // pushes the empty form to the screen.
    receive(QStringLiteral("indicadores"), QStringLiteral("tkpi.atualizar"), QStringLiteral("  "));
    receive(QStringLiteral("indicadores"), QStringLiteral("grafico.result"),
            grafico({{"dia", "05/06/24", 1, 1, 1, 1}}));
    // An unknown action under the same type reaches no screen method.
    receive(QStringLiteral("indicadores"), QStringLiteral("outra"), grafico({}));
    EXPECT_EQ(telas.chamadas,
              (QStringList{QStringLiteral("indicadores vazios"), QStringLiteral("grafico - - 05/06/24")}));
    EXPECT_FALSE(controller->IndicadoresSemana());
}

TEST_F(ScreenFeedTest, PeriodRowsAreFoundByCodeInAnyCaseFirstRowWinning)
{
    Dataset t;
    // "Sem" comes first and wins over "SEM". "MESES" is not taken for "MES", so codes must match
    // whole, ignoring case only.
    TZOQFDTransport::ConvertFromString(t, grafico({{"Sem", "primeira", 0, 0, 0, 0},
                                                   {"SEM", "segunda", 0, 0, 0, 0},
                                                   {"MESES", "x", 0, 0, 0, 0}}));
    const TPeriodosOEE p = LerPeriodosOEE(t);
    EXPECT_FALSE(p.Mes);
    ASSERT_TRUE(p.Semana);
    EXPECT_EQ(p.Semana->TITULO, QStringLiteral("primeira"));
    EXPECT_FALSE(p.Dia);
    // A dataset with no rows or columns yields no week indicators.
    EXPECT_FALSE(LerIndicadoresSemana(Dataset()));
}

TEST_F(ScreenFeedTest, IndicatorTableWithoutAColumnEndsTheMessageWithALogLine)
{
    window.current = ETelaAtual::Geral;
    std::vector<QString> chamados;
    // Records each handler as it runs, so the last entry names the handler that was active when
    // the exception left Dispatch.
    controller->SetDispatchObserver([&](const MessageHandler& h, const TProtMsg&) {
        chamados.push_back(QString::fromLatin1(h.name));
    });
    // The missing TOTAL_HRS_SETUP column makes reading fail. The failure is logged once as a
    // discarded message, and no screen call is made.
    EXPECT_ANY_THROW(
        receive(QStringLiteral("indicadores"), QStringLiteral("tkpi.atualizar"), indicadores(false)));
    EXPECT_EQ(chamados.back(), QStringLiteral("MensagemIndicadores"));
    EXPECT_TRUE(telas.chamadas.isEmpty());
    EXPECT_EQ(
        logLines()
            .filter(QStringLiteral("MensagemIndicadores (indicadores/tkpi.atualizar): mensagem descartada"))
            .size(),
        1);
}

TEST_F(ScreenFeedTest, FloorPlanReplyReachesTheCurrentFloorPlanInOrder)
{
    // While the floor plan is current, sectors arrive in row order, then machines in row order,
    // then one refresh. Sector 3's unreadable bytes become "sem planta" with one log line. Machine
    // 9 names no listed sector yet is still passed on.
    window.current = ETelaAtual::PlantaFabrica;
    receive(QStringLiteral("plantafabrica"), QStringLiteral("planta.result"),
            sectors({{1, "Usinagem", png(40, 20), 500, 1000},
                     {2, "Montagem", {}, 0, 0},
                     {3, "Pintura", QByteArray("not a picture"), 10, 20}}),
            positions({{1, 10, "Torno", 100, 50.5}, {9, 11, "Sem setor", 1, 2}}));
    EXPECT_EQ(telas.chamadas, (QStringList{
                                  QStringLiteral("setor 1 Usinagem 40x20 1000x500"),
                                  QStringLiteral("setor 2 Montagem sem planta 0x0"),
                                  QStringLiteral("setor 3 Pintura sem planta 20x10"),
                                  QStringLiteral("maquina 1 10 Torno 100,50.5"),
                                  QStringLiteral("maquina 9 11 Sem setor 1,2"),
                                  QStringLiteral("tela"),
                              }));
    EXPECT_EQ(logLines().filter(QStringLiteral("Planta do setor 3 não pôde ser lida")).size(), 1);
}

TEST_F(ScreenFeedTest, FloorPlanReplyWhileAnotherScreenIsCurrentIsDecodedAndDropped)
{
    // Decoding happens whatever screen is current, so a bad sectors text throws even with Geral.
    // In the third case valid sectors are still not shown, so the positions table is decoded
    // before any sector call.
    const struct {
        const char* nome;
        ETelaAtual tela;
        QString sectors, positions;
        bool falha;
    } casos[] = {
        {"other screen", ETelaAtual::Geral, sectors({{1, "A", {}, 1, 1}}), positions({}), false},
        {"other screen, sectors not a table", ETelaAtual::Geral, QStringLiteral("x"), positions({}), true},
        {"current, positions not a table", ETelaAtual::PlantaFabrica, sectors({{1, "A", {}, 1, 1}}),
         QString(), true},
    };
    for (const auto& c : casos) {
        SCOPED_TRACE(c.nome);
        window.current = c.tela;
        // The recorder lives across the loop, so each case starts from an empty list.
        telas.chamadas.clear();
        if (c.falha)
            EXPECT_ANY_THROW(receive(QStringLiteral("plantafabrica"), QStringLiteral("planta.result"),
                                     c.sectors, c.positions));
        else
            receive(QStringLiteral("plantafabrica"), QStringLiteral("planta.result"), c.sectors, c.positions);
        EXPECT_TRUE(telas.chamadas.isEmpty());
    }
}

} // namespace
} // namespace panora::test
