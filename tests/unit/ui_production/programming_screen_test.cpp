// The programming screen in the real main window with the real controller (no broker): its
// requests, the chart feed through the controller's receive path, facts, sound, page box.
#include "app/dm_principal.h"
#include "app/zoq_ini.h"
#include "messaging/clock.h"
#include "messaging/transport.h"
#include "tests/support/broker_fixture.h"
#include "ui/indicators/area_notificacao.h"
#include "ui/production/form_programacao_fabrica.h"
#include "ui/production/maquina_normal.h"
#include "ui/shell/form_principal.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QKeyEvent>
#include <QLabel>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <mutex>

using namespace panora;

namespace {

// Fixed "now"; the requested window starts three hours earlier, at 07:37.
const QDateTime kNow(QDate(2024, 3, 5), QTime(10, 37, 0));
// One hour as a fraction of a day, for the day-count doubles used by toDayCount and
// Value::dateTime.
constexpr double kHour = 1.0 / 24.0;

// Fixture: a real window and controller run inside a temporary folder that is also the current
// folder, so a file written by name such as alerta.mp3 lands there; every outgoing message is
// recorded.
class ProgrammingScreenTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(dir.isValid());
        previous = QDir::currentPath();
        ASSERT_TRUE(QDir::setCurrent(dir.path()));
        QLocale::setDefault(QLocale(QLocale::Portuguese, QLocale::Brazil));
        relogio = kNow;
        // The clock reads relogio on every call, so a test moves time by assigning to it.
        Clock::setSource([this] { return relogio; });
        mainWindow = std::make_unique<TFormPrincipal>(dir.filePath(QStringLiteral("Log/Panora")));
        mainWindow->tbcPrincipal()->SetSlideMs(0);
        ControllerOptions o;
        // A free loopback port; no broker is started, and the cloud entries are cleared so that no
        // remote endpoint is configured.
        o.brokerPort = test::freeLoopbackPort();
        o.messaging.CloudEntries.clear();
        o.messaging.CloudEntriesAlternate.clear();
        o.logLocation = dir.filePath(QStringLiteral("Log/Panora"));
        controller = std::make_unique<TDMPrincipal>(mainWindow.get(), o);
        // Records each sent message under the mutex; de reads the list under the same lock.
        controller->SetSendObserver([this](const TProtMsg& m) {
            std::lock_guard lock(mutex);
            sent.push_back(m);
        });
        mainWindow->SetController(controller.get());
        // Registration must come before any IrParaProgramacaoFabrica call.
        RegistrarProgramacaoFabrica(*mainWindow, *controller);
        mainWindow->resize(1920, 1080);
    }

    void TearDown() override
    {
        // The controller was built with the window's pointer, so it goes first; the previous
        // folder is restored last, before the temporary folder is removed.
        controller.reset();
        mainWindow.reset();
        TZOQIni::Close();
        TZOQIni::ClearConnectionDefinition();
        Clock::setSource({});
        QLocale::setDefault(QLocale::c());
        QDir::setCurrent(previous);
    }

    // Returns the recorded messages with the given action, in sending order.
    std::vector<TProtMsg> de(const char* acao)
    {
        std::lock_guard lock(mutex);
        std::vector<TProtMsg> r;
        for (const TProtMsg& m : sent)
            if (m.Acao == QLatin1String(acao))
                r.push_back(m);
        return r;
    }

    TFormProgramacaoFabrica& abrir()
    {
        mainWindow->IrParaProgramacaoFabrica();
        auto* tela = dynamic_cast<TFormProgramacaoFabrica*>(mainWindow->ProgrammingScreen());
        EXPECT_NE(tela, nullptr);
        return *tela;
    }

    // Builds a message as if the server had sent it and feeds it through the controller's own
    // receive handler, so the screen gets it as it would in use.
    void receive(const QString& tipo, const QString& acao, const QString& mensagem, const QString& p1 = {})
    {
        TProtMsg m;
        InicializarProtMsg(m);
        m.IDOrigem = QStringLiteral("000.000.000_serverqav");
        m.Tipo = tipo;
        m.Acao = acao;
        m.Parametro1 = p1;
        m.Mensagem = mensagem;
        controller->DoOnMensageriaReceber(m);
    }

    // Serialises count machines, codes 1 to count, every one with the same working statuses.
    static QString maquinas(int count)
    {
        Dataset t;
        for (const char* c : {"COD_MAQUINA", "DENTRO_PRAZO", "TIPO_SERVICO_EXECUCAO", "QTDE_OPERACOES"})
            t.addField(QLatin1String(c), FieldType::Int32);
        for (const char* c : {"NOME_MAQUINA", "STATUS_SENSOR", "STATUS_PROCESSO", "STATUS_MAQUINA"})
            t.addField(QLatin1String(c), FieldType::String);
        t.open();
        for (int i = 1; i <= count; ++i)
            t.appendRow({qint32(i), qint32(1), qint32(1), qint32(3), QStringLiteral("Torno %1").arg(i),
                         "mstWorking", "wsWorking", "smNormal"});
        return TZOQFDTransport::ConvertToString(t);
    }

    // Two tasks for one machine: the first ran from two hours to one hour before now, the second
    // runs from one hour before to one hour after now, with employee "Ana".
    static QString tasks(int maquina, double now)
    {
        Dataset t;
        for (const char* c : {"COD_MAQUINA", "COD_OS", "COD_OS_AUX", "TAREFA_RITIMO"})
            t.addField(QLatin1String(c), FieldType::Int32);
        for (const char* c : {"COD_OPERACAO", "COD_OS_COMPLETO", "SUBTITULO", "TIPO", "FUNCIONARIO"})
            t.addField(QLatin1String(c), FieldType::String);
        t.addField(QStringLiteral("DT_INICIO_PREVISTO"), FieldType::DateTime);
        t.addField(QStringLiteral("DT_TERMINO_PREVISTO"), FieldType::DateTime);
        t.addField(QStringLiteral("FUNCIONARIO_FOTO"), FieldType::Blob);
        t.open();
        t.appendRow({qint32(maquina), qint32(10), qint32(1), qint32(0), "010", "10/1", "Eixo", "EXE", "",
                     Value::dateTime(now - 2 * kHour), Value::dateTime(now - kHour), Value()});
        t.appendRow({qint32(maquina), qint32(11), qint32(1), qint32(1), "020", "11/1", "Flange", "ATU", "Ana",
                     Value::dateTime(now - kHour), Value::dateTime(now + kHour), Value()});
        return TZOQFDTransport::ConvertToString(t);
    }

    QTemporaryDir dir;
    QString previous;
    QDateTime relogio;
    std::unique_ptr<TFormPrincipal> mainWindow;
    std::unique_ptr<TDMPrincipal> controller;
    std::mutex mutex;
    std::vector<TProtMsg> sent;
};

TEST_F(ProgrammingScreenTest, OpeningAsksForTheMachinesOfTheWindowInTheRegionalSettings)
{
    TFormProgramacaoFabrica& tela = abrir();
    EXPECT_EQ(mainWindow->TelaAtual(), ETelaAtual::ProgramacaoFabrica);
    // The page box must be visible, unless the window itself was never shown.
    EXPECT_TRUE(mainWindow->findChild<QWidget*>(QStringLiteral("layPaginacao"))->isVisible() || !mainWindow->isVisible());
    const std::vector<TProtMsg> requests = de("panora.maquinas");
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_EQ(requests[0].Tipo, u"indicadores");
    // Window start: now minus three hours, 10:37 to 07:37.
    EXPECT_EQ(requests[0].Parametro1, u"05/03/2024 07:37:00");
    // The window length, 10 hours, is sent as a time of day on day zero of the day count.
    EXPECT_EQ(requests[0].Parametro2, u"30/12/1899 10:00:00");
    EXPECT_EQ(requests[0].Parametro3, QString::number(controller->Configuracao().ID()));
    // The first chart header label is the window start.
    EXPECT_EQ(tela.Chart().Cabecalho().Rotulos.front().Texto, u"07:37");

    // The minute tick slides the window.
    relogio = relogio.addSecs(60);
    // The timer's slot is called directly; with the clock a minute later, the window start moves
    // to 07:38.
    tela.TimerProgressaoTimer();
    EXPECT_EQ(tela.Chart().Cabecalho().Rotulos.front().Texto, u"07:38");
    EXPECT_EQ(tela.TimerProgressao().interval(), 60000);
    EXPECT_EQ(tela.TimerAtualizarMaquinas().interval(), 120000);

    // Opening again asks again.
    abrir();
    // Each opening sends its own machine request.
    EXPECT_EQ(de("panora.maquinas").size(), 2u);
}

TEST_F(ProgrammingScreenTest, MachineListTasksAndEndFillThePageAndItsLabel)
{
    TFormProgramacaoFabrica& tela = abrir();
    const double now = toDayCount(relogio);
    // Twelve machines at nine rows a page make two pages.
    receive(QStringLiteral("indicadores"), QStringLiteral("panora.maquinas.result"), maquinas(12));
    receive(QStringLiteral("indicadores"), QStringLiteral("panora.maquinas.tarefa.result"),
            tasks(2, now));
    // The end message fills the page and sets its label.
    receive(QStringLiteral("indicadores"), QStringLiteral("panora.maquinas.fim"), QString());
    EXPECT_EQ(mainWindow->findChild<QLabel*>(QStringLiteral("lblQtdePaginas"))->text(), u"1 de 2");
    const std::vector<TZOQFMXMaquinaNormal*> rows = tela.Chart().LinhasNormais();
    ASSERT_EQ(rows.size(), 9u);
    // Machine 2 is the second row and gets both tasks as bars, along with the employee of the
    // running task.
    EXPECT_EQ(rows[1]->Barras().size(), 2u);
    EXPECT_EQ(rows[1]->Maquina()->FUNCIONARIO_EM_EXECUCAO, u"Ana");
    // Machine 1 has no tasks, so its row has no bars.
    EXPECT_TRUE(rows[0]->Barras().empty());

    // The page buttons page the chart and the label follows.
    mainWindow->PaginaProxima();
    EXPECT_EQ(mainWindow->findChild<QLabel*>(QStringLiteral("lblQtdePaginas"))->text(), u"2 de 2");
    // The second page holds the remaining three machines.
    EXPECT_EQ(tela.Chart().LinhasNormais().size(), 3u);

    // Escape goes back to the menu and hides the page box.
    QKeyEvent esc(QEvent::KeyPress, Qt::Key_Escape, Qt::NoModifier);
    QCoreApplication::sendEvent(mainWindow.get(), &esc);
    EXPECT_EQ(mainWindow->TelaAtual(), ETelaAtual::Menu);
    EXPECT_TRUE(mainWindow->findChild<QWidget*>(QStringLiteral("layPaginacao"))->isHidden());
}

TEST_F(ProgrammingScreenTest, PhotoRequestsForEveryEmployeeWithoutAPhoto)
{
    TFormProgramacaoFabrica& tela = abrir();
    // Employee 7 has no photo; employee 8 has one, so only 7 is requested.
    auto semFoto = std::make_unique<TFuncionarioInfo>();
    semFoto->CODIGO = 7;
    tela.Chart().Funcionarios().emplace(7, std::move(semFoto));
    auto comFoto = std::make_unique<TFuncionarioInfo>();
    comFoto->FOTO = QImage(4, 4, QImage::Format_ARGB32);
    tela.Chart().Funcionarios().emplace(8, std::move(comFoto));
    tela.SolicitarFotoFuncionario();
    // Two calls give two requests: each call asks again for the employee who still has no photo.
    tela.SolicitarFotoFuncionario();
    const std::vector<TProtMsg> requests = de("sqlquery");
    ASSERT_EQ(requests.size(), 2u);
    EXPECT_EQ(requests[0].Tipo, u"sup.remoto");
    EXPECT_EQ(requests[0].Parametro1, u"qtSelect");
    EXPECT_EQ(requests[0].Parametro2, u"FuncFoto");
    // The employee code goes in the third parameter and in the query's CODIGO filter.
    EXPECT_EQ(requests[0].Parametro3, u"7");
    EXPECT_EQ(
        requests[0].Mensagem,
        u"select CODIGO, INDENTIFICACAO, NOME, FOTO from TFUNCION where COD_EMPRESA = 1 and CODIGO = 7");
}

TEST_F(ProgrammingScreenTest, AFactScrollsInTheStripAndMarksItsMachine)
{
    TFormProgramacaoFabrica& tela = abrir();
    receive(QStringLiteral("indicadores"), QStringLiteral("panora.maquinas.result"), maquinas(2));
    // The alert picture exists, at 64 by 64, once the machine list has arrived.
    EXPECT_EQ(tela.ImagemAlerta().size(), QSize(64, 64));

    TFatoRelevante fact(QStringLiteral("M44"), toDayCount(relogio), 2,
                        QStringLiteral("10:37 Torno 2 parado"));
    fact.COD_MAQUINA = 2;
    tela.AtualizarFatoRelevante(fact);
    EXPECT_TRUE(tela.AreaNotificacao().Item(0).Visivel());
    EXPECT_EQ(tela.AreaNotificacao().Item(0).MENSAGEM(), u"10:37 Torno 2 parado");
    const TMaquinaInfo* m = tela.Chart().Maquina(2);
    ASSERT_NE(m, nullptr);
    EXPECT_EQ(m->ALERTA_FOTO.size(), QSize(64, 64));
    // TimeAlerta keeps only the fractional part of the day count, the time of day of the fact.
    EXPECT_EQ(m->TimeAlerta, toDayCount(relogio) - std::floor(toDayCount(relogio)));

    TFatoRelevante alheio(QString(), 0, 0, QStringLiteral("sem máquina"));
    alheio.COD_MAQUINA = 999;
    // A fact for a machine that is not in the chart is still queued, and the newest fact is at the
    // front of the list.
    tela.AtualizarFatoRelevante(alheio);
    EXPECT_EQ(tela.AreaNotificacao().Lista().front()->DESCRICAO, u"sem máquina");
}

TEST_F(ProgrammingScreenTest, AlertSoundIsWrittenWhenMissingAndNeverOverwritten)
{
    TFormProgramacaoFabrica& tela = abrir();
    // The temporary folder starts without the sound file.
    ASSERT_FALSE(QFile::exists(QStringLiteral("alerta.mp3")));
    tela.EmitirAlertaSonoro();
    QFile escrito(QStringLiteral("alerta.mp3"));
    ASSERT_TRUE(escrito.open(QIODevice::ReadOnly));
    QFile recurso(QStringLiteral(":/panora/alerta.mp3"));
    ASSERT_TRUE(recurso.open(QIODevice::ReadOnly));
    // The file is written byte for byte from the resource.
    EXPECT_EQ(escrito.readAll(), recurso.readAll());
    escrito.close();
    EXPECT_NE(tela.MediaPlayer1(), nullptr);

    ASSERT_TRUE(escrito.open(QIODevice::WriteOnly | QIODevice::Truncate));
    escrito.write("outro som");
    escrito.close();
    // A second alert finds the file present and leaves it as it is.
    tela.EmitirAlertaSonoro();
    ASSERT_TRUE(escrito.open(QIODevice::ReadOnly));
    EXPECT_EQ(escrito.readAll(), QByteArray("outro som"));
}

TEST_F(ProgrammingScreenTest, HourCountsOutsideATimeOfDayStopTheFraming)
{
    TFormProgramacaoFabrica& tela = abrir();
    const double start = tela.Chart().TurnoInicio();
    // Twenty-four hours cannot be written as a time of day, so the framing below throws.
    controller->Configuracao().SetQTDE_HORAS(24);
    // An hour later, the start of the window differs from the one framed at opening.
    relogio = relogio.addSecs(3600);
    EXPECT_THROW(tela.CarregarConfiguracao(), std::runtime_error);
    EXPECT_NE(tela.Chart().TurnoInicio(), start); // the start was set before the failing step
    // The duration keeps the 10 hours from the framing that succeeded.
    EXPECT_DOUBLE_EQ(tela.Chart().TurnoDuracao(), 10 * kHour);
}

} // namespace
