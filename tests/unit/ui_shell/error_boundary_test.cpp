// Errors that reach the edge of the shell's event handlers: logged, shown, and the window goes on.
#include "shell_fixture.h"
#include "tests/support/wait.h"

#include <QTimer>

#include <functional>
#include <stdexcept>

#include <gtest/gtest.h>

using namespace panora;
using namespace panora::test;

namespace {

// A screen whose content layout carries another name than the host expects.
class WrongLayoutScreen : public TFormBase {
public:
    // The content layout gets another name, so when the window opens this screen, the host's
    // lookup of "layGeral" throws.
    WrongLayoutScreen() { layGeral()->setObjectName(QStringLiteral("layOutro")); }
};

using ErrorBoundaryTest = ShellTest;

} // namespace

TEST_F(ErrorBoundaryTest, ErrorsInUiHandlersAreLoggedShownAndTheWindowGoesOn)
{
    const struct {
        const char* name;
        std::function<void(TFormPrincipal&)> act;
        QString shown; // part of the message
    } cases[] = {
        {"full-screen button while the store cannot be opened",
         [this](TFormPrincipal& w) {
             // The store path points into a "gone" subfolder that the test never creates; the
             // full-screen click then fails, and the message it shows contains this path.
             TZOQIni::SetConnectionDefinition(dir.filePath(QStringLiteral("gone/ZOQPanora.zoq")));
             clickAt(&w, find(&w, "imgTelaCheia"));
         },
         QStringLiteral("gone/ZOQPanora.zoq")},
        {"menu tile of a screen without its content layout",
         [](TFormPrincipal& w) {
             // The menu tile opens the Geral screen, whose layout the window's host cannot find.
             w.RegistrarTela(ETelaAtual::Geral, {TZOQFMXMainLayout::Classe<WrongLayoutScreen>(), {}, {}, {}, {}});
             clickAt(&w, find(&w, "recOEE"));
         },
         QStringLiteral("Formulário não contem um \"layGeral\"")},
        {"a screen's resize handler",
         [](TFormPrincipal& w) {
             TFormPrincipal::TTelaRegistro r{TZOQFMXMainLayout::Classe<FakeScreen>(), {}, {}, {}, {}};
             // The flag is shared and starts false, so opening the screen, which runs the resize
             // hook, succeeds; only the later resize throws.
             auto fail = std::make_shared<bool>(false);
             r.AoRedimensionar = [fail](TFormBase&) {
                 if (*fail)
                     throw std::runtime_error("redimensionar falhou");
             };
             w.RegistrarTela(ETelaAtual::Geral, r);
             w.IrParaGeral();
             *fail = true;
             w.resize(w.width() + 20, w.height());
         },
         QStringLiteral("redimensionar falhou")},
        {"a queued call without a guard of its own, stopped by the application",
         [](TFormPrincipal&) { QTimer::singleShot(0, [] { throw std::runtime_error("sem guarda"); }); },
         QStringLiteral("sem guarda")},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The message list is cleared for each case, so the count of one below belongs to this
        // case alone.
        messages.clear();
        // The first case changes the store path, so each case sets it back before opening its
        // window.
        TZOQIni::SetConnectionDefinition(local->databasePath());
        TFormPrincipal& w = openWindow();
        w.show();

        c.act(w);

        // The queued call throws only once the event loop runs it, so the test waits for the
        // message.
        ASSERT_TRUE(waitUntil([&] { return !messages.isEmpty(); }));
        EXPECT_EQ(messages.size(), 1);
        EXPECT_TRUE(messages.first().contains(c.shown)) << messages.first().toStdString();
        // Log lines are not cleared between cases, so the last line starting with "Erro em " is
        // the one this case wrote.
        const QStringList errors = logLines().filter(QRegularExpression(QStringLiteral("^Erro em ")));
        ASSERT_FALSE(errors.isEmpty());
        EXPECT_TRUE(errors.last().contains(c.shown)) << errors.last().toStdString();

        // The window goes on.
        w.IrParaSetup();
        // From Setup, clicking home still returns to the menu, which shows that the window kept
        // working after the error.
        clickAt(&w, find(&w, "rtgInicio"));
        EXPECT_EQ(w.TelaAtual(), ETelaAtual::Menu);
    }
}

TEST_F(ErrorBoundaryTest, ALogLineThatCannotBeWrittenDoesNotStopTheClick)
{
    TFormPrincipal& w = openWindow();
    w.show();
    w.IrParaSetup();
    // From now on the day's log file sits on a full disk.
    const QString logFile =
        dir.filePath(QStringLiteral("Log/Panora_") + Clock::now().toString(QStringLiteral("yyyyMMdd")) + ".log");
    // Opening the window has already written to the day's log file; the file is replaced by a link
    // to /dev/full, where every write fails with no space left.
    ASSERT_TRUE(QFile::remove(logFile));
    ASSERT_TRUE(QFile::link(QStringLiteral("/dev/full"), logFile));

    clickAt(&w, find(&w, "rtgInicio")); // logs "Carregando form principal"

    EXPECT_EQ(w.TelaAtual(), ETelaAtual::Menu);
    // The failed log write shows no message, and the navigation still happens.
    EXPECT_TRUE(messages.isEmpty());
}
