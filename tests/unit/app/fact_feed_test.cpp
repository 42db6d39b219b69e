// The relevant-fact handler: list order and cap, alert sound throttle, hand-over to the current
// screen, list view batches and the failure rules.
#include "tests/unit/app/dm_principal_support.h"

#include "messaging/transport.h"

#include <QBuffer>
#include <QImage>

namespace panora::test {
namespace {

// Records what the fact handler calls on the screens.
struct FakeFactScreens : IProgrammingScreen, IFloorPlanScreen, IOverviewScreen, IFactsScreen, IFactListView {
    // IProgrammingScreen
    IProgrammingChart& Grafico() override { throw std::logic_error("not used"); }
    void CarregarConfiguracao() override {}
    void SolicitarListaMaquinas() override {}
    void SolicitarFotoFuncionario() override {}
    void AtualizarTarefa(const TTarefaDados&) override {}
    void AtualizarTela() override {}
    void AtualizarQtdePaginas(int, int) override {}
    // Records each fact's MENSAGEM in the order the handler passes them on.
    void AtualizarFatoRelevante(const TFatoRelevante& f) override { received << f.MENSAGEM; }
    void EmitirAlertaSonoro() override { ++alertas; }
    // IFloorPlanScreen
    void AtualizarSetor(std::int32_t, const QString&, const QImage*, float, float) override {}
    void AtualizarMaquina(std::int32_t, std::int32_t, const QString&, float, float) override {}
    void AtualizarStatusSensor(std::int32_t, EStatusSensor) override {}
    void AtualizarStatusProcesso(std::int32_t, EStatusProcesso) override {}
    void AtualizarStatusMaquina(std::int32_t, EStatusMaquina) override {}
    // IOverviewScreen, IFactsScreen
    void AtualizarIndicadores(const std::optional<TIndicadoresSemana>&) override {}
    void AtualizarGrafico(const TPeriodosOEE&) override {}
    // The fake serves as its own list view, so batch calls land in lotes.
    IFactListView& ListaFatos() override { return *this; }
    // IFactListView
    void IniciarAtualizacao() override { lotes << QStringLiteral("inicio"); }
    void FinalizarAtualizacao() override { lotes << QStringLiteral("fim"); }

    QStringList received;
    QStringList lotes;
    int alertas = 0;
};

// One row of the fact table. An empty picture becomes a null IMAGEM cell, and a machine code of −1
// is used only when the COD_MAQUINA column is added.
struct Fato {
    Fato(QString a, QDateTime d, int g, QString m, QByteArray i = {}, int c = -1)
        : area(std::move(a)), dateTime(std::move(d)), gravidade(g), mensagem(std::move(m)), picture(std::move(i)),
          machineCode(c)
    {
    }
    QString area;
    QDateTime dateTime;
    int gravidade;
    QString mensagem;
    QByteArray picture; // empty: null
    int machineCode;
};

// Builds a FATOS dataset with the shown column order; COD_MAQUINA is optional, to cover both table
// shapes, and the result is serialized as a message body.
QString factTable(const std::vector<Fato>& fatos, bool withMachineCode)
{
    Dataset table(QStringLiteral("FATOS"));
    table.addField(QStringLiteral("AREA"), FieldType::String);
    table.addField(QStringLiteral("DATA_HORA"), FieldType::DateTime);
    table.addField(QStringLiteral("GRAVIDADE"), FieldType::Int32);
    table.addField(QStringLiteral("MENSAGEM"), FieldType::String);
    table.addField(QStringLiteral("IMAGEM"), FieldType::Blob);
    if (withMachineCode)
        table.addField(QStringLiteral("COD_MAQUINA"), FieldType::Int32);
    table.open();
    for (const Fato& f : fatos) {
        std::vector<Value> row{Value(f.area), Value(f.dateTime), Value(qint32(f.gravidade)), Value(f.mensagem),
                                 f.picture.isEmpty() ? Value() : Value(f.picture)};
        if (withMachineCode)
            row.push_back(Value(qint32(f.machineCode)));
        table.appendRow(row);
    }
    return TZOQFDTransport::ConvertToString(table);
}

// A real 3×2 PNG, so that a decoded picture can be checked by its size.
QByteArray png()
{
    QImage image(3, 2, QImage::Format_ARGB32);
    image.fill(Qt::blue);
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    return bytes;
}

class FactFeedTest : public ControllerTest {
protected:
    void SetUp() override
    {
        ControllerTest::SetUp();
        // The lambda reads now through this, so a test moves time just by assigning to now.
        Clock::setSource([this] { return now; });
        start();
    }

    void receive(const QString& tipo, const QString& acao, const QString& body)
    {
        // Delivered straight to the fact handler with a fixed server origin, bypassing the client.
        controller->MensagemFatosRelevantes(envelope(QStringLiteral("000.000.000_serverqav"), tipo, acao, body));
    }

    // List texts in model order, each one "HH:mm text".
    QStringList listMessages() const
    {
        QStringList texts;
        for (int i = 0; i < controller->FatosRelevantes().Count(); ++i)
            texts << controller->FatosRelevantes().At(i).MENSAGEM;
        return texts;
    }

    QDateTime now{QDate(2026, 3, 10), QTime(14, 0, 0)};
    FakeFactScreens telas;
};

TEST_F(FactFeedTest, TwelveFactsKeepTheTenNewestInOrderAndSoundOnce)
{
    window.current = ETelaAtual::ProgramacaoFabrica;
    window.programming = &telas;
    std::vector<Fato> fatos;
    // Arrival order differs from time order: minutes 11, 10, 9, ..., 0.
    for (int i = 11; i >= 0; --i)
        fatos.push_back({QStringLiteral("M44"), now.addSecs(-3600 + 60 * i), 1, QStringLiteral("f%1").arg(i)});
    receive(QStringLiteral("fatos.relevantes"), QStringLiteral("qualquer"), factTable(fatos, false));

    QStringList esperado;
    for (int i = 2; i <= 11; ++i)
        esperado << QStringLiteral("13:%1 f%2").arg(i, 2, 10, QLatin1Char('0')).arg(i);
    EXPECT_EQ(listMessages(), esperado);
    EXPECT_EQ(telas.alertas, 1);
    // The screen receives all twelve facts in arrival order, while the whole batch sounds only
    // once.
    EXPECT_EQ(telas.received.size(), 12);
    EXPECT_EQ(telas.received.first(), QStringLiteral("13:11 f11"));
    // Without a COD_MAQUINA column the machine code stays at −1.
    EXPECT_EQ(controller->FatosRelevantes().At(0).COD_MAQUINA, -1);
}

TEST_F(FactFeedTest, AlertSoundAtMostEveryTenSeconds)
{
    window.current = ETelaAtual::ProgramacaoFabrica;
    window.programming = &telas;
    const auto oneFact = [&] {
        receive(QStringLiteral("alerta"), QStringLiteral("alertas"),
                factTable({{QStringLiteral("Infra"), now, 2, QStringLiteral("x")}}, false));
    };
    oneFact();
    now = now.addSecs(5);
    oneFact();
    // The fact at 5 s is silenced and does not restart the interval, which counts from the last
    // sound.
    EXPECT_EQ(telas.alertas, 1);
    now = now.addSecs(5); // 10 s after the first
    oneFact();
    // Exactly 10 s after the last sound is enough: the limit is inclusive.
    EXPECT_EQ(telas.alertas, 2);
    now = now.addSecs(-20); // the clock went back: the distance counts in both directions
    oneFact();
    // now is 10 s before the first fact, 20 s from the sound at +10 s, so it sounds.
    EXPECT_EQ(telas.alertas, 3);
}

TEST_F(FactFeedTest, OnlyFactMessagesAreHandled)
{
    const QString body = factTable({{QString(), now, 0, QStringLiteral("a")}}, false);
    // Only these combinations add a fact, each adding one, so the count accumulates. tipo is
    // compared case-sensitively, which rejects "Alerta".
    const struct { const char* tipo; const char* acao; int depois; } casos[] = {
        {"alerta", "outra", 0},
        {"Alerta", "alertas", 0},
        {"alerta", "ultimos.result", 1},
        {"alerta", "proximas.result", 2},
        {"fatos.relevantes", "", 3},
    };
    for (const auto& c : casos) {
        receive(QString::fromLatin1(c.tipo), QString::fromLatin1(c.acao), body);
        EXPECT_EQ(controller->FatosRelevantes().Count(), c.depois) << c.tipo << " " << c.acao;
    }
}

// On the floor plan the fact is handed over without an alert sound; the row carries a picture and
// a machine code.
TEST_F(FactFeedTest, MachineCodePictureAndFloorPlanHandOver)
{
    window.current = ETelaAtual::PlantaFabrica;
    window.floorPlan = &telas;
    receive(QStringLiteral("fatos.relevantes"), QString(),
            factTable({{QStringLiteral("M81"), now, 4, QStringLiteral("com foto"), png(), 17}}, true));
    ASSERT_EQ(controller->FatosRelevantes().Count(), 1);
    const TFatoRelevante& fact = controller->FatosRelevantes().At(0);
    EXPECT_EQ(fact.COD_MAQUINA, 17);
    EXPECT_EQ(fact.AREA, EArea::arCompras);
    EXPECT_EQ(fact.GRAVIDADE, 4);
    // The PNG bytes are decoded into an image of the original 3×2 size.
    EXPECT_EQ(fact.IMAGEM.size(), QSize(3, 2));
    EXPECT_EQ(telas.received, QStringList{QStringLiteral("14:00 com foto")});
    EXPECT_EQ(telas.alertas, 0); // the sound belongs to the programming screen
}

TEST_F(FactFeedTest, BadPictureEndsTheHandlerKeepsEarlierFactsAndEndsTheBatch)
{
    window.current = ETelaAtual::Geral;
    window.overview = &telas;
    const std::vector<Fato> fatos{
        {QString(), now, 0, QStringLiteral("primeiro")},
        {QString(), now, 0, QStringLiteral("quebrado"), QByteArray("not a picture")},
        {QString(), now, 0, QStringLiteral("terceiro")},
    };
    // The undecodable picture throws out of the handler. The first fact stays and the third is
    // never read, yet the batch on the overview's list view is still closed.
    EXPECT_ANY_THROW(receive(QStringLiteral("fatos.relevantes"), QString(), factTable(fatos, false)));
    EXPECT_EQ(listMessages(), QStringList{QStringLiteral("14:00 primeiro")});
    EXPECT_EQ(telas.lotes, (QStringList{QStringLiteral("inicio"), QStringLiteral("fim")}));

    telas.lotes.clear();
    // A body that is not a table also throws after the batch opened, and the batch is closed again
    // with the list unchanged.
    EXPECT_ANY_THROW(receive(QStringLiteral("fatos.relevantes"), QString(), QStringLiteral("not a table")));
    EXPECT_EQ(telas.lotes, (QStringList{QStringLiteral("inicio"), QStringLiteral("fim")}));
    EXPECT_EQ(controller->FatosRelevantes().Count(), 1);
}

TEST_F(FactFeedTest, ListModelShowsTextAndPictureByRoleName)
{
    receive(QStringLiteral("fatos.relevantes"), QString(),
            factTable({{QString(), now, 0, QStringLiteral("texto"), png()}}, false));
    const TFatosRelevantesModel& modelo = controller->FatosRelevantes();
    const QHash<int, QByteArray> papeis = modelo.roleNames();
    const QModelIndex first = modelo.index(0, 0);
    // papeis.key looks up the role number from its name, the way a view asks by role name.
    EXPECT_EQ(modelo.data(first, papeis.key("MENSAGEM")).toString(), QStringLiteral("14:00 texto"));
    EXPECT_EQ(modelo.data(first, papeis.key("IMAGEM")).value<QImage>().size(), QSize(3, 2));
    // DisplayRole gives the same text as the MENSAGEM role.
    EXPECT_EQ(modelo.data(first, Qt::DisplayRole).toString(), QStringLiteral("14:00 texto"));
}

} // namespace
} // namespace panora::test
