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
#include <stdexcept>
#include <string>

#include <gtest/gtest.h>

namespace panora::test {

// The child of `root` with that objectName; a missing one fails the test with its name.
template <class T = QWidget>
T* find(const QObject* root, const char* name)
{
    T* found = root->findChild<T*>(QString::fromLatin1(name));
    if (!found)
        throw std::runtime_error(std::string("no child named ") + name);
    return found;
}

// Press and release where a person would: on whatever `window` shows at the centre of `over`
// (or at `local` inside it), so children that let clicks through are honoured.
inline void clickAt(QWidget* window, QWidget* over, std::optional<QPoint> local = std::nullopt)
{
    const QPoint p = over->mapTo(window, local.value_or(over->rect().center()));
    QWidget* target = window->childAt(p);
    ASSERT_NE(target, nullptr) << "nothing at " << p.x() << "," << p.y();
    QTest::mouseClick(target, Qt::LeftButton, {}, target->mapFrom(window, p));
}

class FakeShellController : public IShellController {
public:
    TConfigPanora& Configuracao() override { return config; }
    void MensageriaConectar() override { calls << QStringLiteral("Conectar"); }
    void MensageriaDesconectar() override { calls << QStringLiteral("Desconectar"); }
    bool IsConnected() const override { return connected; }
    int MinutosInativos() const override { return idleMinutes; }
    void EnviarMensagem(const QString& pTipo, const QString& pAcao, const QString& pReservado1,
                        const QString& pReservado2, const QString& pReservado3, const QString& pMensagem) override
    {
        sent << QStringList{pTipo, pAcao, pReservado1, pReservado2, pReservado3, pMensagem};
    }

    TConfigPanora config;
    TFatosRelevantesModel& FatosRelevantes() override { return facts; }
    std::optional<TIndicadoresSemana> IndicadoresSemana() const override { return indicators; }
    TPeriodosOEE PeriodosOEE() const override { return periods; }

    TFatosRelevantesModel facts;
    std::optional<TIndicadoresSemana> indicators;
    TPeriodosOEE periods;
    QStringList calls;
    QList<QStringList> sent;
    bool connected = false;
    int idleMinutes = 0;
};

// A screen with the standard content layout and nothing else.
class FakeScreen : public TFormBase {
public:
    FakeScreen() { ++created; }
    static inline int created = 0;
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
        local->open();
        controller.config.CarregarConfiguracao();
        FakeScreen::created = 0;
    }

    void TearDown() override
    {
        window.reset();
        TRegisterLog::Destroy();
        Clock::setSource({});
        TZOQIni::Close();
        TZOQIni::ClearConnectionDefinition();
        local.reset();
        QDir::setCurrent(previousFolder);
    }

    // The main window, logging into the working folder, with instant page switches and a
    // message sink the test reads.
    TFormPrincipal& openWindow(bool withController = true)
    {
        window = std::make_unique<TFormPrincipal>(dir.filePath(QStringLiteral("Log/Panora")));
        window->tbcPrincipal()->SetSlideMs(0);
        window->SetMessageSink([this](const QString& text) { messages << text; });
        if (withController)
            window->SetController(&controller);
        return *window;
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
    std::optional<LocalDatabase> local;
    FakeShellController controller;
    std::unique_ptr<TFormPrincipal> window;
    QStringList messages;
};

} // namespace panora::test
