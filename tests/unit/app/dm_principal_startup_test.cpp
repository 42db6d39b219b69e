// TDMPrincipal: construction on a clean folder, an unusable working folder, destruction.
#include "app/register_log.h"
#include "tests/support/wait.h"
#include "tests/unit/app/dm_principal_support.h"

#include <QFile>
#include <QFileInfo>

#include <sys/stat.h>
#include <unistd.h>

using namespace panora;
using namespace panora::test;

namespace {

// Fixed instant that every clock source in this test is built on, so the expected minute counts
// below come out exact.
const QDateTime kT0(QDate(2024, 3, 5), QTime(10, 0, 0));

TEST_F(ControllerTest, FirstStartOnACleanFolder)
{
    // The controller reads the time through Clock, so pinning the source here fixes the moment it
    // records as its last communication.
    Clock::setSource([] { return kT0; });
    TDMPrincipal& c = start();

    // The last communication starts one minute in the past.
    EXPECT_EQ(c.MinutosInativos(), 1);
    // DataUltimaComunicacao is a day count, and one minute is 1/1440 of a day, so the stored value
    // is kT0 minus 60 s.
    EXPECT_DOUBLE_EQ(c.DataUltimaComunicacao(), toDayCount(kT0) - 1.0 / 1440.0);
    // Each row moves the clock away from kT0, and the expected idle minutes are counted from the
    // stored kT0 − 60 s.
    const struct {
        qint64 offsetSeconds;
        int minutes;
    } elapsed[] = {{59, 1}, {60, 2}, {2 * 60 + 59, 3}, {-3 * 60, 2}, {-60, 0}};
    for (const auto& e : elapsed) {
        // The lambda holds a reference to an element of elapsed, which lives until the test ends.
        Clock::setSource([&e] { return kT0.addSecs(e.offsetSeconds); });
        EXPECT_EQ(c.MinutosInativos(), e.minutes) << "clock moved by " << e.offsetSeconds << " s";
    }
    // An empty source undoes the override, as TearDown does, so what follows reads the ordinary
    // clock.
    Clock::setSource({});

    // Collects the default screen rotation as (screen, seconds) pairs, so that both the order and
    // the dwell time are checked.
    std::vector<std::pair<ETelaPanora, int>> rotation;
    for (const auto& tela : c.Configuracao().Telas())
        rotation.emplace_back(tela->Tela(), tela->Segundos());
    EXPECT_EQ(rotation, (std::vector<std::pair<ETelaPanora, int>>{{ETelaPanora::tvGeral, 15},
                                                                   {ETelaPanora::tvProgramacaoFabrica, 15},
                                                                   {ETelaPanora::tvSetores, 15},
                                                                   {ETelaPanora::tvFatosRelevantes, 15}}));
    EXPECT_EQ(c.GetVersaoDescritiva(), u"Panora - 0.5.5.7");
    EXPECT_EQ(c.VERSAO(), u"0.5.5.7");
    EXPECT_EQ(c.AlertasQtde(), 10);
    // An index of −1 and a null current entry mean that no screen of the rotation has been shown
    // yet.
    EXPECT_EQ(c.ConfigTelaAtualIndex(), -1);
    EXPECT_EQ(c.ConfigTelaAtual(), nullptr);
    EXPECT_FALSE(c.EstaAutenticado());
    EXPECT_EQ(c.GetInfoIndicadores().recordCount(), 0);
    EXPECT_EQ(c.GetInfoGrafico().recordCount(), 0);
    // The paging timer comes configured at 1000 ms but is not started by construction, and neither
    // is the reconnect timer.
    EXPECT_FALSE(c.TimerPaginacao().isActive());
    EXPECT_EQ(c.TimerPaginacao().interval(), 1000);
    EXPECT_FALSE(c.TimerReconectar().isActive());

    // The shipped timings.
    const ControllerOptions shipped;
    EXPECT_EQ(shipped.statusWait.count(), 50);
    EXPECT_EQ(shipped.reconnectInterval.count(), 30000);

    // The client as designed.
    TClientProtocol& client = c.ClientProtocol();
    EXPECT_EQ(client.Grupo(), u"grupo");
    EXPECT_EQ(client.SubGrupo(), u"sub");
    EXPECT_EQ(client.Nome(), u"ZOQ_PANORA");
    EXPECT_EQ(client.Descricao(), u"desc");
    EXPECT_EQ(client.Disponibilidade(), 50);
    EXPECT_EQ(client.TipoComunicacao(), TComunicationType::ctApenasPontoAPonto);
    EXPECT_FALSE(client.ConhecerRotaAoReceberMensagem());
    EXPECT_FALSE(client.AutoReconnect());
    EXPECT_TRUE(client.ConexaoExterna());
    EXPECT_FALSE(client.NomeDeInstanciaUnica());
    EXPECT_FALSE(client.Connected());

    // The store was created and holds the new terminal's GUID.
    EXPECT_TRUE(c.LocalDatabaseOpen());
    // databasePath lies in the work folder, which SetUp made current, so the store was created in
    // the current folder.
    EXPECT_TRUE(QFileInfo(databasePath()).isFile());
    EXPECT_FALSE(c.Configuracao().GUID().isEmpty());
    // storedValue opens its own read-only connection, so a match shows that the GUID was written
    // to the file, not only held in memory.
    EXPECT_EQ(storedValue(QStringLiteral("GUID_PANORA")), c.Configuracao().GUID());
    EXPECT_EQ(c.Configuracao().Mensageria().Chave(), u"000.000.000");

    EXPECT_TRUE(window.messages.isEmpty());
    EXPECT_EQ(terminationRequests, 0);
    // logLines drops the 16-character time stamp, leaving only the text; a clean start writes
    // exactly one line.
    EXPECT_EQ(logLines(), QStringList{QStringLiteral("Iniciando aplicação")});
}

// Two ways to make the database file impossible to create.
enum class Blocker { ReadOnlyFolder, FolderInTheWay };

// Each parameter value blocks creation of the database file in its own way; the fixture is
// otherwise the same as ControllerTest.
class UnusableWorkingFolder : public ControllerTest, public ::testing::WithParamInterface<Blocker> {
protected:
    // Write permission must come back before the base TearDown and before QTemporaryDir removes
    // the folder; otherwise a folder left at 0500 could not be emptied.
    void TearDown() override
    {
        ::chmod(QFile::encodeName(work.path()).constData(), 0700);
        ControllerTest::TearDown();
    }
};

TEST_P(UnusableWorkingFolder, ShowsTheMessageOnceRequestsTerminationAndWritesNothing)
{
    if (GetParam() == Blocker::ReadOnlyFolder) {
        // Root ignores permission bits, so chmod would not stop the write; the FolderInTheWay case
        // still exercises the path under root.
        if (::geteuid() == 0)
            GTEST_SKIP() << "root writes into a read-only folder; the other case covers root";
        ASSERT_EQ(::chmod(QFile::encodeName(work.path()).constData(), 0500), 0);
    } else {
        // A directory that takes the database file's name makes the path exist but not as a file,
        // so the store cannot be opened there.
        ASSERT_TRUE(QDir(work.path()).mkdir(QString::fromLatin1(kLocalDatabaseFileName)));
    }

    // Construction does not throw: start returns a controller even though the store failed.
    TDMPrincipal& c = start();

    const QString prefix = QString::fromUtf8(kLocalDatabaseFailureMessage);
    EXPECT_EQ(prefix, QStringLiteral("Não foi possível criar o arquivo de configuração.\r"
                                     "Sem permissão de acesso para criação de arquivo na pasta atual.\r"
                                     "A aplicação será encerrada.\r"));
    ASSERT_EQ(window.messages.size(), 1);
    // The message is the fixed prefix with the underlying error text appended, so it must be
    // longer than the prefix alone.
    EXPECT_TRUE(window.messages.first().startsWith(prefix)) << window.messages.first().toStdString();
    EXPECT_GT(window.messages.first().size(), prefix.size()) << "the error text follows the message";
    EXPECT_EQ(terminationRequests, 1);

    // Construction went on with an inert store: defaults, and nothing ever written.
    EXPECT_FALSE(c.LocalDatabaseOpen());
    EXPECT_EQ(c.Configuracao().ID(), 0);
    EXPECT_EQ(c.Configuracao().Nome(), u"PANORA_0");
    EXPECT_EQ(c.Configuracao().Telas().size(), 4u);
    // Saving on the inert store must neither create the file nor report a second message.
    c.Configuracao().SetID(5);
    c.Configuracao().SalvarConfiguracao();
    EXPECT_FALSE(QFileInfo(databasePath()).isFile());
    // QDir::Files excludes the blocking directory, so zero entries means no file, hidden journal
    // included, was written.
    EXPECT_EQ(QDir(work.path()).entryList(QDir::Files | QDir::Hidden).size(), 0);
    EXPECT_EQ(logLines(), QStringList{QStringLiteral("Iniciando aplicação")});
    EXPECT_EQ(window.messages.size(), 1);
}


// The name generator gives each instance a readable suffix in place of a numeric index.
INSTANTIATE_TEST_SUITE_P(Blockers, UnusableWorkingFolder,
                         ::testing::Values(Blocker::ReadOnlyFolder, Blocker::FolderInTheWay),
                         [](const ::testing::TestParamInfo<Blocker>& info) {
                             return info.param == Blocker::ReadOnlyFolder ? "ReadOnlyFolder" : "FolderInTheWay";
                         });

// All the stores run in one test body, so SetUp runs only once; each pass therefore repeats the
// cleanup by hand.
TEST_F(ControllerTest, StoreThatCannotBeUsedTakesTheDatabaseFailurePathAndStaysAsItWas)
{
    const QString prefix = QString::fromUtf8(kLocalDatabaseFailureMessage);
    for (const UnusableStore& k : unusableStores()) {
        SCOPED_TRACE(k.name);
        // The previous controller and the open store must go before the file is removed and
        // remade, or the old connection would still hold it.
        controller.reset();
        TZOQIni::Close();
        TZOQIni::ClearConnectionDefinition();
        QFile::remove(databasePath());
        window.messages.clear();
        terminationRequests = 0;
        k.make(databasePath());
        // A non-empty snapshot proves that make actually wrote the file; it is compared byte for
        // byte after the run.
        const QByteArray before = fileBytes(databasePath());
        ASSERT_FALSE(before.isEmpty());

        TDMPrincipal& c = start();

        ASSERT_EQ(window.messages.size(), 1);
        EXPECT_TRUE(window.messages.first().startsWith(prefix));
        // Only the text after the prefix is searched, so the match has to come from the store's
        // own error for this case.
        EXPECT_TRUE(window.messages.first().mid(prefix.size()).contains(QLatin1String(k.error)))
            << window.messages.first().toStdString();
        EXPECT_EQ(terminationRequests, 1);
        // Defaults, and the store stays inert for the rest of the run.
        EXPECT_EQ(c.Configuracao().ID(), 0);
        EXPECT_EQ(c.Configuracao().Nome(), u"PANORA_0");
        c.Configuracao().SetID(5);
        c.Configuracao().SalvarConfiguracao();
        // The controller and the store are closed before reading the bytes, so anything written at
        // shutdown is included in the comparison.
        controller.reset();
        TZOQIni::Close();
        EXPECT_EQ(fileBytes(databasePath()), before);
        // Only the original file may remain: no journal or side file was left by opening it.
        EXPECT_EQ(QDir(work.path()).entryList(QDir::Files | QDir::Hidden),
                  QStringList{QString::fromLatin1(kLocalDatabaseFileName)});
    }
}

TEST_F(ControllerTest, ReadOnlyStoreWithItsGuidStartsWithItsValues)
{
    // A TINI table with the SESSAO/CHAVE/VALOR layout the controller reads, holding an ID and a
    // GUID under ZOQPANORA.
    execSql(databasePath(), {QStringLiteral("create table TINI(SESSAO varchar(50), CHAVE varchar(50), VALOR varchar(500))"),
                             QStringLiteral("insert into TINI values ('ZOQPANORA', 'ID_PANORA', '7')"),
                             QStringLiteral("insert into TINI values ('ZOQPANORA', 'GUID_PANORA', '{G}')")});
    // The header mark makes SQLite open the file read-only for any user, root included, so reading
    // works and writing cannot.
    markReadOnly(databasePath());
    TDMPrincipal& c = start();
    EXPECT_TRUE(window.messages.isEmpty());
    EXPECT_EQ(terminationRequests, 0);
    EXPECT_EQ(c.Configuracao().ID(), 7);
    EXPECT_EQ(c.Configuracao().GUID(), u"{G}");
    // Saving is what fails, where it is asked for.
    EXPECT_THROW(c.Configuracao().SalvarConfiguracao(), LocalStoreError);
}

// The attempt started by MensageriaConectar fails at once, because nothing listens on the broker
// port chosen by options().
TEST_F(ControllerTest, DestructionDisconnectsLogsItsLastLineAndNothingAfter)
{
    TDMPrincipal& c = start();
    // Status changes of this attempt are still queued when the controller goes.
    c.MensageriaConectar();
    controller.reset();
    // Posted events are flushed after destruction, so status changes queued by the attempt are
    // delivered with the controller already gone.
    QCoreApplication::sendPostedEvents();
    QCoreApplication::processEvents();
    // Logged after the controller is gone; it must not reach the log files read below.
    TRegisterLog::i().Log(QStringLiteral("depois"));

    const QStringList lines = logLines();
    ASSERT_FALSE(lines.isEmpty());
    EXPECT_EQ(lines.first(), u"Iniciando aplicação");
    EXPECT_EQ(lines.last(), u"Encerrando aplicação");
    EXPECT_FALSE(lines.contains(QStringLiteral("depois")));
}

} // namespace
