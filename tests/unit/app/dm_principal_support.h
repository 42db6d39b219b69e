#pragma once
// Shared pieces of the controller tests: a main window that records what it is asked to show, a
// fresh working folder per test with the log beside it, and readers of the log and the store.
#include "app/dm_principal.h"
#include "app/zoq_ini.h"
#include "messaging/clock.h"
#include "messaging/cp1252.h"
#include "tests/support/broker_fixture.h"

#include <QDir>
#include <QFile>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <memory>
#include <mutex>
#include <optional>
#include <vector>

namespace panora::test {

class FakeMainWindow : public IMainWindow {
public:
    void MostrarMensagem(const QString& pMensagem) override { mensagens << pMensagem; }
    void IrParaPrincipal() override {}
    void IrParaGeral() override {}
    void IrParaProgramacaoFabrica() override {}
    void IrParaFatosRelevantes() override {}
    void IrParaPlantaFabrica() override {}
    void IrParaSetup() override {}
    void AtualizarPaginacao(int, int) override {}
    ETelaAtual TelaAtual() const override { return tela; }
    bool ProgramacaoFoiAberta() const override { return programacao != nullptr; }
    IProgrammingScreen* ProgrammingScreen() override { return programacao; }
    IOverviewScreen* OverviewScreen() override { return geral; }
    IFloorPlanScreen* FloorPlanScreen() override { return planta; }
    IFactsScreen* FactsScreen() override { return fatos; }

    QStringList mensagens;
    // What the tests make current and which screens exist.
    ETelaAtual tela = ETelaAtual::Menu;
    IProgrammingScreen* programacao = nullptr;
    IOverviewScreen* geral = nullptr;
    IFloorPlanScreen* planta = nullptr;
    IFactsScreen* fatos = nullptr;
};

// Envelopes the controller handed to its client, collected from any thread.
struct SentLog {
    mutable std::mutex mutex;
    std::vector<TProtMsg> messages;

    void attach(TDMPrincipal& controller)
    {
        controller.SetObservadorEnvio([this](const TProtMsg& m) {
            std::lock_guard lock(mutex);
            messages.push_back(m);
        });
    }
    std::vector<TProtMsg> of(const QString& tipo, const QString& acao) const
    {
        std::lock_guard lock(mutex);
        std::vector<TProtMsg> found;
        for (const TProtMsg& m : messages)
            if (m.Tipo == tipo && m.Acao == acao)
                found.push_back(m);
        return found;
    }
    std::vector<TProtMsg> all() const
    {
        std::lock_guard lock(mutex);
        return messages;
    }
};

class ControllerTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(work.isValid());
        ASSERT_TRUE(logs.isValid());
        previousFolder = QDir::currentPath();
        ASSERT_TRUE(QDir::setCurrent(work.path()));
        TZOQIni::Close();
        TZOQIni::ClearConnectionDefinition();
    }

    void TearDown() override
    {
        controller.reset();
        TZOQIni::Close();
        TZOQIni::ClearConnectionDefinition();
        Clock::setSource({});
        QDir::setCurrent(previousFolder);
    }

    // Nothing listens on the broker port: every connection attempt fails at once.
    TDMPrincipalOptions options()
    {
        TDMPrincipalOptions o;
        o.Mensageria.BrokerPort = freeLoopbackPort();
        o.Mensageria.CloudEntries = {QStringLiteral("127.0.0.1:cloud:cloud")};
        o.Mensageria.CloudEntriesAlternate.clear();
        o.EsperaStatus = std::chrono::milliseconds(1);
        o.LocalLog = logs.filePath(QStringLiteral("Log/Panora"));
        o.SolicitarEncerramento = [this] { ++terminationRequests; };
        return o;
    }

    TDMPrincipal& start(std::optional<TDMPrincipalOptions> o = std::nullopt)
    {
        controller = std::make_unique<TDMPrincipal>(&window, o ? std::move(*o) : options());
        sent.attach(*controller);
        controller->Configuracao().Mensageria().SetIP(QStringLiteral("127.0.0.1"));
        return *controller;
    }

    // Lines of every log file, without their time stamps.
    QStringList logLines() const
    {
        QStringList lines;
        const QDir folder(logs.filePath(QStringLiteral("Log")));
        for (const QString& name : folder.entryList({QStringLiteral("Panora_*.log")}, QDir::Files, QDir::Name)) {
            QFile file(folder.filePath(name));
            if (!file.open(QIODevice::ReadOnly))
                continue;
            for (const QString& line : cp1252::decode(file.readAll()).split(QStringLiteral("\r\n"), Qt::SkipEmptyParts))
                lines << line.mid(16); // "dd/MM HH:mm:ss" and two blanks
        }
        return lines;
    }

    QString databasePath() const { return work.filePath(QString::fromLatin1(kLocalDatabaseFileName)); }

    // Value of a ZOQPANORA key in the database file, read through a connection of the test's own.
    std::optional<QString> storedValue(const QString& key) const
    {
        std::optional<QString> value;
        const QString name = QStringLiteral("readback");
        {
            QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), name);
            db.setDatabaseName(databasePath());
            db.setConnectOptions(QStringLiteral("QSQLITE_OPEN_READONLY"));
            if (db.open()) {
                QSqlQuery query(db);
                query.prepare(QStringLiteral("select VALOR from TINI where SESSAO = 'ZOQPANORA' and CHAVE = :C"));
                query.bindValue(QStringLiteral(":C"), key);
                if (query.exec() && query.next())
                    value = query.value(0).toString();
            }
        }
        QSqlDatabase::removeDatabase(name);
        return value;
    }

    // An envelope as a peer would send it to the terminal.
    static TProtMsg envelope(const QString& origem, const QString& tipo, const QString& acao,
                             const QString& mensagem = {})
    {
        TProtMsg m;
        InicializarProtMsg(m);
        m.IDOrigem = origem;
        m.IDDestino = QStringLiteral("ZOQ_PANORA_000.000.000_0_1");
        m.Tipo = tipo;
        m.Acao = acao;
        m.Mensagem = mensagem;
        return m;
    }

    // Delivered through the client's own receive path, as a publication from the broker.
    void deliver(const TProtMsg& m) { controller->ClientProtocol().ClientePublishReceived(ProtMsgToStr(m).toUtf8()); }

    QTemporaryDir work;
    QTemporaryDir logs;
    QString previousFolder;
    FakeMainWindow window;
    int terminationRequests = 0;
    SentLog sent;
    std::unique_ptr<TDMPrincipal> controller;
};

} // namespace panora::test
