#pragma once
// Shared pieces of the shell tests: a fresh working folder with a live local store, a fake
// controller, a main window whose messages and log lines the test can read, and fake screens.
#include "app/config_panora.h"
#include "app/register_log.h"
#include "app/screen_interfaces.h"
#include "app/zoq_ini.h"
#include "messaging/clock.h"
#include "messaging/cp1252.h"
#include "ui/shell/form_base.h"
#include "ui/shell/form_principal.h"

#include <QDir>
#include <QFile>
#include <QTest>
#include <QTemporaryDir>
#include <memory>
#include <optional>

#include <gtest/gtest.h>

namespace panora::test {

// Press and release where a person would: on whatever `janela` shows at the centre of `sobre`
// (or at `local` inside it), so children that let clicks through are honoured.
inline void clickAt(QWidget* janela, QWidget* sobre, std::optional<QPoint> local = std::nullopt)
{
    const QPoint p = sobre->mapTo(janela, local.value_or(sobre->rect().center()));
    QWidget* alvo = janela->childAt(p);
    ASSERT_NE(alvo, nullptr) << "nothing at " << p.x() << "," << p.y();
    QTest::mouseClick(alvo, Qt::LeftButton, {}, alvo->mapFrom(janela, p));
}

class FakeShellController : public IShellController {
public:
    TConfigPanora& Configuracao() override { return config; }
    void MensageriaConectar() override { chamadas << QStringLiteral("Conectar"); }
    void MensageriaDesconectar() override { chamadas << QStringLiteral("Desconectar"); }
    bool IsConnected() const override { return conectado; }
    int MinutosInativos() const override { return minutos; }
    void EnviarMensagem(const QString& pTipo, const QString& pAcao, const QString& pReservado1,
                        const QString& pReservado2, const QString& pReservado3, const QString& pMensagem) override
    {
        enviadas << QStringList{pTipo, pAcao, pReservado1, pReservado2, pReservado3, pMensagem};
    }

    TConfigPanora config;
    TFatosRelevantesModel& FatosRelevantes() override { return fatos; }
    std::optional<TIndicadoresSemana> IndicadoresSemana() const override { return indicadores; }
    TPeriodosOEE PeriodosOEE() const override { return periodos; }

    TFatosRelevantesModel fatos;
    std::optional<TIndicadoresSemana> indicadores;
    TPeriodosOEE periodos;
    QStringList chamadas;
    QList<QStringList> enviadas;
    bool conectado = false;
    int minutos = 0;
};

// A screen with the standard content layout and nothing else.
class FakeScreen : public TFormBase {
public:
    FakeScreen() { ++criadas; }
    static inline int criadas = 0;
};
class OtherFakeScreen : public TFormBase {};

class ShellTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(dir.isValid());
        previousFolder = QDir::currentPath();
        ASSERT_TRUE(QDir::setCurrent(dir.path()));
        local.emplace();
        local->Open();
        controller.config.CarregarConfiguracao();
        FakeScreen::criadas = 0;
    }

    void TearDown() override
    {
        janela.reset();
        TRegisterLog::Destroy();
        Clock::setSource({});
        TZOQIni::Close();
        TZOQIni::ClearConnectionDefinition();
        local.reset();
        QDir::setCurrent(previousFolder);
    }

    // The main window, logging into the working folder, with instant page switches and a
    // message sink the test reads.
    TFormPrincipal& abrirJanela(bool comControlador = true)
    {
        janela = std::make_unique<TFormPrincipal>(dir.filePath(QStringLiteral("Log/Panora")));
        janela->tbcPrincipal()->SetTransicaoMs(0);
        janela->SetMessageSink([this](const QString& texto) { mensagens << texto; });
        if (comControlador)
            janela->SetController(&controller);
        return *janela;
    }

    // Log lines without their time stamps.
    QStringList logLines() const
    {
        QFile file(dir.filePath(QStringLiteral("Log/Panora_") + Clock::now().toString(QStringLiteral("yyyyMMdd")) +
                                QStringLiteral(".log")));
        if (!file.open(QIODevice::ReadOnly))
            return {};
        QStringList lines = cp1252::decode(file.readAll()).split(QStringLiteral("\r\n"), Qt::SkipEmptyParts);
        for (QString& line : lines)
            line = line.mid(16); // "dd/MM HH:mm:ss  "
        return lines;
    }

    QString stored(const char* key) const
    {
        return TZOQIni::GetValue(QString::fromLatin1(kConfigSection), QString::fromLatin1(key),
                                 QStringLiteral("<none>"));
    }

    QTemporaryDir dir;
    QString previousFolder;
    std::optional<TLocalDatabase> local;
    FakeShellController controller;
    std::unique_ptr<TFormPrincipal> janela;
    QStringList mensagens;
};

} // namespace panora::test
