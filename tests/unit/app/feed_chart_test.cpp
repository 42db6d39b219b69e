// The chart feed against tables built here, with a screen that records what it is asked to do.
#include "app/feed_chart.h"
#include "messaging/transport.h"
#include "tests/unit/app/dm_principal_support.h"

#include <QBuffer>
#include <QImage>

using namespace panora;
using namespace panora::test;

namespace {

const QDateTime kT0(QDate(2024, 3, 5), QTime(10, 37, 0));

// Records every call as one line of text.
class RecordingChart : public IProgrammingChart {
public:
    void LimparMaquinas() override { log << QStringLiteral("LimparMaquinas"); }
    void LimparTarefas(std::int32_t c) override { log << QStringLiteral("LimparTarefas %1").arg(c); }
    void LimparApontamentos(std::int32_t c) override
    {
        log << QStringLiteral("LimparApontamentos %1").arg(c);
    }
    void AtualizarInfoMaquina(const TInfoMaquinaDados& d) override
    {
        maquinas.push_back(d);
        log << QStringLiteral("AtualizarInfoMaquina %1").arg(d.Codigo);
    }
    void AtualizarApontamento(const TApontamentoDados& d) override
    {
        apontamentoList.push_back(d);
        log << QStringLiteral("AtualizarApontamento %1/%2").arg(d.CodMaquina).arg(d.CodApont);
    }
    // Logs the picture's width, or -1 when the pointer is null, so an expected line can tell "no
    // photo" ('' -1) from a decoded one (for example 'Ana' 12 for a 12 x 9 PNG).
    void FuncionarioPorMaquina(std::int32_t c, const QString& nome, const QImage* picture) override
    {
        log << QStringLiteral("FuncionarioPorMaquina %1 '%2' %3")
                   .arg(c)
                   .arg(nome)
                   .arg(picture ? picture->width() : -1);
    }
    void AtualizarOEEDiario(std::int32_t c, double v) override
    {
        // A plain %2 placeholder formats the double in the C locale, so the line reads "OEE 5
        // 87.5" with a point even while pt_BR is the default locale.
        log << QStringLiteral("OEE %1 %2").arg(c).arg(v);
    }
    void AtualizarStatusSensor(std::int32_t c, EStatusSensor s) override
    {
        // Enums are logged as their integer values, so expected lines such as "Sensor 4 2" compare
        // underlying values, not names.
        log << QStringLiteral("Sensor %1 %2").arg(c).arg(int(s));
    }
    void AtualizarStatusProcesso(std::int32_t c, EStatusProcesso s) override
    {
        log << QStringLiteral("Processo %1 %2").arg(c).arg(int(s));
    }
    void RefreshTela() override { log << QStringLiteral("RefreshTela"); }
    // Fixed page answers; they are what the controller reports in "Paginas 2 3" after
    // panora.maquinas.fim.
    int PaginaAtual() const override { return 2; }
    int PaginaCount() const override { return 3; }
    // Returns a reference to the member map, so employees registered by the feed land in the map
    // the tests inspect afterwards.
    TFuncionarios& Funcionarios() override { return employees; }

    QStringList log;
    std::vector<TInfoMaquinaDados> maquinas;
    std::vector<TApontamentoDados> apontamentoList;
    TFuncionarios employees;
};

// Writes its own calls into chart.log, so a single list keeps the order of screen and chart calls
// together.
class RecordingScreen : public IProgrammingScreen {
public:
    IProgrammingChart& Grafico() override { return chart; }
    void CarregarConfiguracao() override { chart.log << QStringLiteral("CarregarConfiguracao"); }
    void SolicitarListaMaquinas() override { chart.log << QStringLiteral("SolicitarListaMaquinas"); }
    void SolicitarFotoFuncionario() override { chart.log << QStringLiteral("SolicitarFotoFuncionario"); }
    void AtualizarTarefa(const TTarefaDados& d) override
    {
        tasks.push_back(d);
        chart.log << QStringLiteral("AtualizarTarefa %1 %2").arg(d.CodMaquina).arg(d.CodPP);
    }
    void AtualizarTela() override { chart.log << QStringLiteral("AtualizarTela"); }
    void AtualizarQtdePaginas(int a, int t) override
    {
        chart.log << QStringLiteral("Paginas %1 %2").arg(a).arg(t);
    }
    // Both are no-ops that log nothing, so these calls can never show up in an expected log.
    void AtualizarFatoRelevante(const TFatoRelevante&) override {}
    void EmitirAlertaSonoro() override {}

    RecordingChart chart;
    std::vector<TTarefaDados> tasks;
};

// TelaAtual and ProgramacaoFoiAberta decide whether the feed acts at all; by default the factory
// programming screen is current and open.
class ScreenWindow : public FakeMainWindow {
public:
    ETelaAtual TelaAtual() const override { return atual; }
    bool ProgramacaoFoiAberta() const override { return aberta; }
    // Returns nullptr when the screen has not been opened, which is the case the task test checks
    // by setting aberta to false.
    IProgrammingScreen* ProgrammingScreen() override { return aberta ? &tela : nullptr; }
    ETelaAtual atual = ETelaAtual::ProgramacaoFabrica;
    bool aberta = true;
    RecordingScreen tela;
};

// Builds a table: columns "NAME:type" (i int32, s string, d datetime, f double, b blob) and rows.
QString table(const QStringList& columns, const std::vector<std::vector<Value>>& rows)
{
    Dataset t;
    for (const QString& c : columns) {
        const QStringList p = c.split(QLatin1Char(':'));
        const QChar k = p[1][0];
        // Any type letter other than i, d, f or b becomes String, so 's' is simply the fallback.
        t.addField(p[0], k == u'i'   ? FieldType::Int32
                         : k == u'd' ? FieldType::DateTime
                         : k == u'f' ? FieldType::Double
                         : k == u'b' ? FieldType::Blob
                                     : FieldType::String);
    }
    t.open();
    for (const auto& l : rows)
        t.appendRow(l);
    // Returns the wire string form, which is also what lets a whole table be placed as a string
    // cell inside another table (the OP_EXECUCAO column below).
    return TZOQFDTransport::ConvertToString(t);
}

// Base machine columns; the bad-table test shows that a table without NOME_MAQUINA is rejected as
// a whole.
const QStringList kMachine = {QStringLiteral("COD_MAQUINA:i"),           QStringLiteral("NOME_MAQUINA:s"),
                              QStringLiteral("STATUS_SENSOR:s"),         QStringLiteral("STATUS_PROCESSO:s"),
                              QStringLiteral("STATUS_MAQUINA:s"),        QStringLiteral("DENTRO_PRAZO:i"),
                              QStringLiteral("TIPO_SERVICO_EXECUCAO:i"), QStringLiteral("QTDE_OPERACOES:i")};
// Values follow kMachine order; the sensor text " dsworking " has padding and lower case and is
// still expected to map to ssTrabalhando, and DENTRO_PRAZO 1 to DentroPrazo true.
std::vector<Value> maquina(int code)
{
    return {qint32(code), QStringLiteral("Torno %1").arg(code),
            " dsworking ",  "wsSetup",
            "gargalo",      qint32(1),
            qint32(4),      qint32(3)};
}

const QStringList kApontamento = {QStringLiteral("COD_EMPRESA:i"),
                                  QStringLiteral("COD_MAQUINA:i"),
                                  QStringLiteral("CODIGO:i"),
                                  QStringLiteral("COD_FUNCIONARIO:i"),
                                  QStringLiteral("COD_BARR:s"),
                                  QStringLiteral("TP_MAQUINA:s"),
                                  QStringLiteral("SUBTITULO:s"),
                                  QStringLiteral("TIPO_APONTAMENTO:s"),
                                  QStringLiteral("FUNCIONARIO:s"),
                                  QStringLiteral("ID_FUNCIONARIO:s"),
                                  QStringLiteral("SEQ_PROCESSO_PROD:i"),
                                  QStringLiteral("COD_OS:i"),
                                  QStringLiteral("COD_OS_AUX:i"),
                                  QStringLiteral("DT_INICIO:d")};
// Values follow kApontamento order; ID_FUNCIONARIO "0042" is expected as the employee's
// IDENTIFICACAO and TIPO_APONTAMENTO "wsWorking" as spTrabalhando.
std::vector<Value> apontamento(int maquina, int code, int employee)
{
    return {qint32(1),
            qint32(maquina),
            qint32(code),
            qint32(employee),
            "B1",
            "Torneamento",
            "Flange",
            "wsWorking",
            QStringLiteral("Func %1").arg(employee),
            "0042",
            qint32(20),
            qint32(815),
            qint32(7),
            Value::dateTime(toDayCount(kT0) - 0.1)};
}

// Encodes a solid red w x h image as PNG bytes, giving a valid photo whose width shows up in the
// FuncionarioPorMaquina log line.
QByteArray png(int w, int h)
{
    QImage i(w, h, QImage::Format_ARGB32);
    i.fill(Qt::red);
    QByteArray b;
    QBuffer buf(&b);
    buf.open(QIODevice::WriteOnly);
    i.save(&buf, "PNG");
    return b;
}

class FeedTest : public ControllerTest {
protected:
    void SetUp() override
    {
        ControllerTest::SetUp();
        // pt_BR becomes the default locale for every test here; the OEE test changes it per case,
        // and TearDown puts back C so later tests do not inherit it.
        QLocale::setDefault(QLocale(QLocale::Portuguese, QLocale::Brazil));
        Clock::setSource([] { return kT0; });
        controller = std::make_unique<TDMPrincipal>(&mainWindow, options());
    }
    void TearDown() override
    {
        QLocale::setDefault(QLocale::c());
        ControllerTest::TearDown();
    }

    // Wraps the text in an envelope from the server ID and calls DoOnMensageriaReceber directly,
    // so any exception reaches the test; the bad-input tests rely on this through
    // EXPECT_ANY_THROW.
    void receive(const QString& tipo, const QString& acao, const QString& mensagem, const QString& p1 = {},
                 const QString& p2 = {}, const QString& p3 = {})
    {
        TProtMsg m = envelope(QStringLiteral("000.000.000_serverqav"), tipo, acao, mensagem);
        m.Parametro1 = p1;
        m.Parametro2 = p2;
        m.Parametro3 = p3;
        controller->DoOnMensageriaReceber(m);
    }
    QStringList& log() { return mainWindow.tela.chart.log; }

    ScreenWindow mainWindow;
};

TEST_F(FeedTest, MachineListAppliesEveryRowWithTheDefaultsOfAbsentColumns)
{
    QStringList columns = kMachine;
    columns << QStringLiteral("QTDE_OPERACOES_HORAS:f") << QStringLiteral("OEE:f")
            << QStringLiteral("SENSORIZADA:i");
    std::vector<Value> completa = maquina(2);
    completa.insert(completa.end(), {-7.9, 87.5, qint32(0)});
    // The first message carries only the base columns; the second adds QTDE_OPERACOES_HORAS, OEE
    // and SENSORIZADA, appended at 208 in that order.
    receive(QStringLiteral("indicadores"), QStringLiteral("panora.maquinas.result"),
            table(kMachine, {maquina(1)}));
    receive(QStringLiteral("indicadores"), QStringLiteral("panora.maquinas.result"),
            table(columns, {completa}));

    // For each machine row the tasks are cleared before its info is applied, and each message ends
    // with one AtualizarTela.
    EXPECT_EQ(log(), (QStringList{"LimparTarefas 1", "AtualizarInfoMaquina 1", "AtualizarTela",
                                  "LimparTarefas 2", "AtualizarInfoMaquina 2", "AtualizarTela"}));
    // Machine 1 shows the defaults of absent columns: status dates equal now, QtdeHoras 0, OEE 0,
    // Sensorizada true and Simultanea false; TipoServicoNome stays empty even though
    // TIPO_SERVICO_EXECUCAO is 4.
    const TInfoMaquinaDados& a = mainWindow.tela.chart.maquinas.at(0);
    EXPECT_EQ(a.Nome, u"Torno 1");
    EXPECT_EQ(a.StatusSensor, EStatusSensor::ssTrabalhando);
    EXPECT_EQ(a.StatusProcesso, EStatusProcesso::spSetup);
    EXPECT_EQ(a.StatusMaquina, EStatusMaquina::smGargalo);
    EXPECT_DOUBLE_EQ(a.StatusSensorData, toDayCount(kT0));
    EXPECT_DOUBLE_EQ(a.StatusProcessoData, toDayCount(kT0));
    EXPECT_TRUE(a.DentroPrazo);
    EXPECT_TRUE(a.TipoServicoNome.isEmpty());
    EXPECT_EQ(a.QtdeHoras, 0);
    EXPECT_TRUE(a.Sensorizada);
    EXPECT_EQ(a.OEE, 0.0f);
    EXPECT_FALSE(a.Simultanea);
    const TInfoMaquinaDados& b = mainWindow.tela.chart.maquinas.at(1);
    EXPECT_EQ(b.QtdeHoras, -7); // truncated toward zero
    EXPECT_EQ(b.OEE, 87.5f);
    EXPECT_FALSE(b.Sensorizada);
}

TEST_F(FeedTest, NestedProductionRecordsOfSimultaneousMachines)
{
    QStringList columns = kMachine;
    columns << QStringLiteral("APONT_SIMULT:i") << QStringLiteral("OP_EXECUCAO:s");
    std::vector<Value> simultanea = maquina(5);
    simultanea.insert(simultanea.end(),
                      {qint32(1), table(kApontamento, {apontamento(5, 51, 7), apontamento(5, 52, 8)})});
    std::vector<Value> normal = maquina(6);
    normal.insert(normal.end(), {qint32(0), Value()});
    receive(QStringLiteral("indicadores"), QStringLiteral("panora.maquinas.result"),
            table(columns, {simultanea, normal}));
    // The simultaneous machine gets LimparApontamentos, one AtualizarApontamento per nested row,
    // then RefreshTela and a photo request instead of AtualizarTela; machine 6 goes straight to
    // AtualizarTela.
    EXPECT_EQ(log(), (QStringList{"LimparTarefas 5", "AtualizarInfoMaquina 5", "LimparApontamentos 5",
                                  "AtualizarApontamento 5/51", "AtualizarApontamento 5/52", "RefreshTela",
                                  "SolicitarFotoFuncionario", "LimparTarefas 6", "AtualizarInfoMaquina 6",
                                  "AtualizarTela"}));
    const TApontamentoDados& a = mainWindow.tela.chart.apontamentoList.at(0);
    // CodOSCompleto is empty because kApontamento has no COD_OS_COMPLETO column; the status test
    // adds that column.
    EXPECT_TRUE(a.CodOSCompleto.isEmpty());
    EXPECT_EQ(a.CodProcesso, u"B1");
    EXPECT_EQ(a.TituloProcesso, u"Torneamento");
    EXPECT_EQ(a.TituloOS, u"Flange");
    EXPECT_EQ(a.SeqProcesso, 20);
    EXPECT_EQ(a.Status, EStatusProcesso::spTrabalhando);
    // The record's FUNCIONARIO and ID_FUNCIONARIO register employee 7 in the chart's map exactly
    // once.
    ASSERT_EQ(mainWindow.tela.chart.employees.count(7), 1u);
    EXPECT_EQ(mainWindow.tela.chart.employees.at(7)->NOME, u"Func 7");
    EXPECT_EQ(mainWindow.tela.chart.employees.at(7)->IDENTIFICACAO, u"0042");

    // APONT_SIMULT = 1 without the column: the records are not touched.
    log().clear();
    // OP_EXECUCAO is left out entirely, not sent as null.
    QStringList withoutColumn = kMachine;
    withoutColumn << QStringLiteral("APONT_SIMULT:i");
    std::vector<Value> row = maquina(5);
    row.push_back(qint32(1));
    receive(QStringLiteral("indicadores"), QStringLiteral("panora.maquinas.result"),
            table(withoutColumn, {row}));
    EXPECT_EQ(log(), (QStringList{"LimparTarefas 5", "AtualizarInfoMaquina 5", "AtualizarTela"}));
}

TEST_F(FeedTest, MachineListWhileAnotherScreenIsCurrentChangesNothing)
{
    // With the general screen current, neither the machine list nor a toee.result value reaches
    // the chart.
    mainWindow.atual = ETelaAtual::Geral;
    receive(QStringLiteral("indicadores"), QStringLiteral("panora.maquinas.result"),
            table(kMachine, {maquina(1)}));
    receive(QStringLiteral("indicadores"), QStringLiteral("toee.result"), QStringLiteral("87,5"),
            QStringLiteral("1"));
    EXPECT_TRUE(log().isEmpty());
}

TEST_F(FeedTest, BadTablesAreDroppedWholeWithALogLine)
{
    QStringList semNome = kMachine;
    semNome.removeAll(QStringLiteral("NOME_MAQUINA:s"));
    std::vector<Value> unnamedRow = maquina(2);
    // Index 1 is the name value, matching the removed NOME_MAQUINA column.
    unnamedRow.erase(unnamedRow.begin() + 1);
    QStringList aninhada = kMachine;
    aninhada << QStringLiteral("APONT_SIMULT:i") << QStringLiteral("OP_EXECUCAO:s");
    std::vector<Value> aninhadaRuim = maquina(3);
    // The nested cell is plain text, not a table string.
    aninhadaRuim.insert(aninhadaRuim.end(), {qint32(1), "isto não é uma tabela"});
    std::vector<std::vector<Value>> muitas;
    // The loop runs from 0 through kFeedRowLimit, giving one row more than the limit; the expected
    // log line "20001 linhas, acima do limite de 20000" therefore matches only when the limit is
    // 20000.
    for (int i = 0; i <= kFeedRowLimit; ++i)
        muitas.push_back({qint32(i)});

    const struct {
        const char* nome;
        QString acao;
        QString mensagem;
    } casos[] = {
        {"missing required column", QStringLiteral("panora.maquinas.result"),
         table(semNome, {unnamedRow})},
        {"nested table that does not decode", QStringLiteral("panora.maquinas.result"),
         table(aninhada, {[] {
                               // This first row is valid, yet the expectation below is an empty
                               // log, so nothing from a message is applied when any of its rows
                               // fails.
                               std::vector<Value> boa = maquina(1);
                               boa.insert(boa.end(), {qint32(0), Value()});
                               return boa;
                           }(),
                           aninhadaRuim})},
        {"not a table", QStringLiteral("panora.maquinas.result"), QStringLiteral("????")},
        {"too many rows", QStringLiteral("panora.maquinas.result"),
         table({QStringLiteral("COD_MAQUINA:i")}, muitas)},
    };
    // Each case must throw and leave the log empty, meaning the whole message is dropped rather
    // than applied in part.
    for (const auto& c : casos) {
        SCOPED_TRACE(c.nome);
        log().clear();
        EXPECT_ANY_THROW(receive(QStringLiteral("indicadores"), c.acao, c.mensagem));
        EXPECT_TRUE(log().isEmpty()) << log().join(QLatin1Char('|')).toStdString();
    }
    // Each of the four cases logs the discard line once, naming tipo and acao; the row-limit case
    // also logs the row count.
    EXPECT_EQ(logLines()
                  .filter(QStringLiteral(
                      "MensagemMaquinas (indicadores/panora.maquinas.result): mensagem descartada"))
                  .size(),
              4);
    EXPECT_EQ(logLines().filter(QStringLiteral("20001 linhas, acima do limite de 20000")).size(), 1);
}

const QStringList kTask = {QStringLiteral("COD_MAQUINA:i"),
                             QStringLiteral("COD_OS:i"),
                             QStringLiteral("COD_OS_AUX:i"),
                             QStringLiteral("TAREFA_RITIMO:i"),
                             QStringLiteral("COD_OPERACAO:s"),
                             QStringLiteral("COD_OS_COMPLETO:s"),
                             QStringLiteral("SUBTITULO:s"),
                             QStringLiteral("TIPO:s"),
                             QStringLiteral("FUNCIONARIO:s"),
                             QStringLiteral("DT_INICIO_PREVISTO:d"),
                             QStringLiteral("DT_TERMINO_PREVISTO:d"),
                             QStringLiteral("FUNCIONARIO_FOTO:b"),
                             QStringLiteral("LINHA_03:s")};
// COD_MAQUINA 3 and TAREFA_RITIMO 2 (expected as Critico); LINHA_03 is padded and expected
// trimmed; the photo defaults to null and the planned start to day 1.
std::vector<Value> tarefa(const char* cod, const char* tipo, Value photo = Value(),
                          Value start = Value::dateTime(1))
{
    return {qint32(3), qint32(10), qint32(1), qint32(2),          cod,  "10/1",           "Eixo",
            tipo,      "Ana",      start,    Value::dateTime(2), photo, "  linha livre  "};
}

TEST_F(FeedTest, TaskListsSetTheCurrentEmployeeAndTheTasks)
{
    receive(QStringLiteral("indicadores"), QStringLiteral("panora.maquinas.tarefa.result"),
            table(kTask, {tarefa("010", "FUT"), tarefa("020", "FUT")}));
    // Every task message begins with FuncionarioPorMaquina for the machine with no name and no
    // photo ('' -1), before the tasks are cleared.
    EXPECT_EQ(log(), (QStringList{"FuncionarioPorMaquina 3 '' -1", "LimparTarefas 3", "AtualizarTarefa 3 010",
                                  "AtualizarTarefa 3 020", "AtualizarTela"}));
    EXPECT_EQ(mainWindow.tela.tasks.at(0).Tipo, ETarefaTipo::ttFutura);
    EXPECT_EQ(mainWindow.tela.tasks.at(0).Ritimo, ETarefaRitimo::Critico);
    EXPECT_EQ(mainWindow.tela.tasks.at(0).Linha_03, u"linha livre");
    EXPECT_TRUE(mainWindow.tela.tasks.at(0).Desenho.isEmpty());

    log().clear();
    receive(QStringLiteral("indicadores"), QStringLiteral("panora.maquinas.tarefa.result"),
            table(kTask, {tarefa("010", "EXE"), tarefa("020", "ATU", png(12, 9))}));
    // The row of type ATU carrying a photo sets the current employee, 'Ana' with a 12-pixel-wide
    // picture, just before its own task is added.
    EXPECT_EQ(log(),
              (QStringList{"FuncionarioPorMaquina 3 '' -1", "LimparTarefas 3", "AtualizarTarefa 3 010",
                           "FuncionarioPorMaquina 3 'Ana' 12", "AtualizarTarefa 3 020", "AtualizarTela"}));

    // Not opened yet: nothing.
    mainWindow.aberta = false;
    log().clear();
    receive(QStringLiteral("indicadores"), QStringLiteral("panora.maquinas.tarefa.result"),
            table(kTask, {tarefa("010", "FUT")}));
    EXPECT_TRUE(log().isEmpty());
}

TEST_F(FeedTest, BadTaskListsAreDroppedWhole)
{
    // Starts from a valid 2 x 2 PNG and rewrites only its declared size.
    QByteArray enorme = png(2, 2);
    // Declares 30000 x 30000 in its header (IHDR width and height, big-endian).
    for (int i = 0; i < 2; ++i) {
        const quint32 lado = 30000;
        for (int k = 0; k < 4; ++k)
            enorme[16 + 4 * i + k] = char((lado >> (24 - 8 * k)) & 0xFF);
    }
    QStringList datesAsText = kTask;
    datesAsText.replaceInStrings(QStringLiteral("DT_INICIO_PREVISTO:d"),
                                  QStringLiteral("DT_INICIO_PREVISTO:s"));
    const struct {
        const char* nome;
        QString mensagem;
    } casos[] = {
        {"date that is not a number",
         table(datesAsText, {tarefa("010", "FUT", Value(), "2024-03-05T10:00:00"),
                               tarefa("020", "FUT", Value(), "amanhã")})},
        {"photo that is not an image", table(kTask, {tarefa("010", "ATU", QByteArray("not a picture"))})},
        {"photo declaring 30000 x 30000 pixels", table(kTask, {tarefa("010", "ATU", enorme)})},
    };
    // As with machine lists, each bad task list throws and leaves the log empty.
    for (const auto& c : casos) {
        SCOPED_TRACE(c.nome);
        log().clear();
        EXPECT_ANY_THROW(receive(QStringLiteral("indicadores"),
                                 QStringLiteral("panora.maquinas.tarefa.result"), c.mensagem));
        EXPECT_TRUE(log().isEmpty()) << log().join(QLatin1Char('|')).toStdString();
    }
}

TEST_F(FeedTest, DailyOeeIsReadInTheRegionalSettings)
{
    const struct {
        const char* nome;
        QLocale locale;
        QString p1, value;
        QStringList esperado;
    } casos[] = {
        {"comma in pt_BR", QLocale(QLocale::Portuguese, QLocale::Brazil), "5", "87,5", {"OEE 5 87.5"}},
        {"comma where the point is the separator", QLocale::c(), "5", "87,5", {}},
        {"machine code that is not a number",
         QLocale(QLocale::Portuguese, QLocale::Brazil),
         "cinco",
         "87,5",
         {}},
    };
    for (const auto& c : casos) {
        SCOPED_TRACE(c.nome);
        // The locale is set before each delivery, because the value is parsed by the default
        // locale in force when it arrives.
        QLocale::setDefault(c.locale);
        log().clear();
        receive(QStringLiteral("indicadores"), QStringLiteral("toee.result"), c.value, c.p1);
        EXPECT_EQ(log(), c.esperado);
    }
}

TEST_F(FeedTest, ConfigurationPushesAndReload)
{
    TConfigPanora& config = controller->Configuracao();
    config.SetTAREFA_CAMPO_01(QStringLiteral("antes"));
    config.SetEXIBIR_FOTO_FUNCIONARIO(false);
    // A push with only QTDE_HORAS changes that field alone: QTDE_HORAS_HISTORICO stays 3, while
    // TAREFA_CAMPO_01 and EXIBIR_FOTO_FUNCIONARIO keep the values set at 433 and 434.
    receive(QStringLiteral("panora"), QStringLiteral("configuracao"),
            table({QStringLiteral("QTDE_HORAS:i")}, {{qint32(8)}}));
    EXPECT_EQ(config.QTDE_HORAS(), 8);
    EXPECT_EQ(config.QTDE_HORAS_HISTORICO(), 3);
    EXPECT_EQ(config.TAREFA_CAMPO_01(), u"antes");
    EXPECT_FALSE(config.EXIBIR_FOTO_FUNCIONARIO());
    EXPECT_EQ(log(), QStringList{"CarregarConfiguracao"});

    // A blank message resets fields to their defaults: QTDE_HORAS becomes 10, TAREFA_CAMPO_01
    // empty and EXIBIR_FOTO_FUNCIONARIO true.
    receive(QStringLiteral("panora"), QStringLiteral("configuracao"), QStringLiteral("  "));
    EXPECT_EQ(config.QTDE_HORAS(), 10);
    EXPECT_EQ(config.QTDE_HORAS_HISTORICO(), 3);
    EXPECT_TRUE(config.TAREFA_CAMPO_01().isEmpty());
    EXPECT_TRUE(config.EXIBIR_FOTO_FUNCIONARIO());

    log().clear();
    // "recarregar" clears the machines and asks for a new list; panora.maquinas.fim then reports
    // pages 2 of 3, which are the chart's fixed answers, and redraws.
    receive(QStringLiteral("panora"), QStringLiteral("programacao.fabrica"), QString(),
            QStringLiteral("recarregar"));
    receive(QStringLiteral("indicadores"), QStringLiteral("panora.maquinas.fim"), QString());
    EXPECT_EQ(log(),
              (QStringList{"LimparMaquinas", "SolicitarListaMaquinas", "Paginas 2 3", "AtualizarTela"}));
}

TEST_F(FeedTest, StatusMessagesReachTheChart)
{
    receive(QStringLiteral("apontamento.maquina"), QStringLiteral("status.result"), QStringLiteral("dsError"),
            QStringLiteral("4"));
    receive(QStringLiteral("apontamento.maquina"), QStringLiteral("status.result"), QStringLiteral("dsError"),
            QStringLiteral("x4"));
    QStringList columns = kApontamento;
    columns << QStringLiteral("COD_OS_COMPLETO:s") << QStringLiteral("QTDE:i");
    std::vector<Value> row = apontamento(4, 41, 9);
    row.insert(row.end(), {"815/7", qint32(100)});
    // Parametro2 carries "status#time" and Parametro3 the record table; COD_OS_COMPLETO and QTDE
    // are appended to the usual record columns.
    receive(QStringLiteral("apontamento.maquina"), QStringLiteral("status.info.result"), QString(),
            QStringLiteral("4"), QStringLiteral("wsMaintenance#2024-03-05T09:00:00"),
            table(columns, {row}));
    EXPECT_EQ(log(), (QStringList{"Sensor 4 2", "Sensor 4 1", "Processo 4 3", "LimparApontamentos 4",
                                  "AtualizarApontamento 4/41", "SolicitarFotoFuncionario"}));

    log().clear();
    // A status with an empty time after '#' throws before anything reaches the chart.
    EXPECT_ANY_THROW(receive(QStringLiteral("apontamento.maquina"), QStringLiteral("status.info.result"),
                             QString(), QStringLiteral("4"), QStringLiteral("wsWorking#")));
    EXPECT_TRUE(log().isEmpty());

    const QStringList execucao = {QStringLiteral("COD_EMPRESA:i"),
                                  QStringLiteral("MAQUINA_TRAVADA_CODIGO:i"),
                                  QStringLiteral("COD_APONTAMENTO:i"),
                                  QStringLiteral("OPERACAO_CODIGO:i"),
                                  QStringLiteral("COD_OS:i"),
                                  QStringLiteral("COD_OS_AUX:i"),
                                  QStringLiteral("COD_FUNCIONARIO:i"),
                                  QStringLiteral("CODIGO:s"),
                                  QStringLiteral("TIPOSERVICO:s"),
                                  QStringLiteral("COD_OS_COMPLETO:s"),
                                  QStringLiteral("SUBTITULO:s"),
                                  QStringLiteral("TIPO_APONTAMENTO:s"),
                                  QStringLiteral("FUNCIONARIO:s"),
                                  QStringLiteral("ID_FUNCIONARIO:s"),
                                  QStringLiteral("TAPONTAMENTO_INI_DATA:d")};
    // The execution table uses different column names: MAQUINA_TRAVADA_CODIGO and COD_APONTAMENTO
    // give 4/44, CODIGO becomes CodProcesso, OPERACAO_CODIGO becomes SeqProcesso and TIPOSERVICO
    // becomes TituloProcesso.
    const QString exec = table(
        execucao, {{qint32(1), qint32(4), qint32(44), qint32(30), qint32(815), qint32(7), qint32(9), "B9",
                    "Fresamento", "815/7", "Flange", "wsSetup", "Bia", "0009", Value::dateTime(1)}});
    receive(QStringLiteral("apontamento.maquina"), QStringLiteral("execucao.result"), exec,
            QStringLiteral("sem"));
    // Unlike status.info.result, this adds the one record without LimparApontamentos first.
    EXPECT_EQ(log(), (QStringList{"AtualizarApontamento 4/44", "RefreshTela", "SolicitarFotoFuncionario"}));
    const TApontamentoDados& a = mainWindow.tela.chart.apontamentoList.back();
    EXPECT_EQ(a.CodProcesso, u"B9");
    EXPECT_EQ(a.SeqProcesso, 30);
    EXPECT_EQ(a.TituloProcesso, u"Fresamento");
    EXPECT_EQ(a.Status, EStatusProcesso::spSetup);
    EXPECT_EQ(mainWindow.tela.chart.employees.at(9)->NOME, u"Func 9"); // the first registration stays
}

TEST_F(FeedTest, EmployeePhotoAnswers)
{
    const QStringList columns = {QStringLiteral("CODIGO:i"), QStringLiteral("INDENTIFICACAO:s"),
                                 QStringLiteral("NOME:s"), QStringLiteral("FOTO:b")};
    // Sends a query answer of kind qtSelect and name FuncFoto with one employee row;
    // INDENTIFICACAO is expected as IDENTIFICACAO.
    const auto resposta = [&](int code, Value photo) {
        receive(QStringLiteral("sup.remoto"), QStringLiteral("sqlquery.result"),
                table(columns, {{qint32(code), "0007", "Carla", photo}}), QStringLiteral("qtSelect"),
                QStringLiteral("FuncFoto"));
    };
    resposta(7, png(5, 5));
    const TFuncionarios& f = mainWindow.tela.chart.employees;
    ASSERT_EQ(f.count(7), 1u);
    EXPECT_EQ(f.at(7)->NOME, u"Carla");
    EXPECT_EQ(f.at(7)->FOTO.size(), QSize(5, 5));
    // Bytes that do not decode leave an existing entry's photo as it was.
    resposta(7, QByteArray("not a picture")); // ignored: the entry keeps its photo
    EXPECT_EQ(f.at(7)->FOTO.size(), QSize(5, 5));
    // For an unknown code, undecodable bytes still create the entry, with a null photo but with
    // its identification filled in.
    resposta(8, QByteArray("not a picture"));
    ASSERT_EQ(f.count(8), 1u);
    EXPECT_TRUE(f.at(8)->FOTO.isNull());
    EXPECT_EQ(f.at(8)->IDENTIFICACAO, u"0007");
}

} // namespace
