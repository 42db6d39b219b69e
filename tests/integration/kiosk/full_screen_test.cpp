// Full screen on a bare kiosk: an X server at 1920 x 1080 without a window manager, where
// showFullScreen() alone leaves the window at its design size in the corner. The window must
// cover the screen (root window screenshot and geometry), lay its body out over all of it, and
// get its design size back when it leaves full screen.
#include "tests/integration/kiosk/kiosk_support.h"
#include "tests/support/broker_fixture.h"
#include "ui/shell/form_principal.h"
#include "ui/shell/shell_layout.h"

#include <QGuiApplication>
#include <QImage>
#include <QRegularExpression>
#include <QScreen>
#include <QTest>

#include <gtest/gtest.h>

using namespace panora;
using namespace panora::test;

namespace {

constexpr int kWaitMs = 30000;
const QRect kScreen(0, 0, 1920, 1080);

#define REQUIRE_KIOSK_DISPLAY()                                                                          \
    do {                                                                                                 \
        if (!kioskDisplay().installed)                                                                   \
            GTEST_SKIP() << "Xvfb is not installed (package xvfb): no X server without a window manager"; \
        ASSERT_TRUE(kioskDisplay().failure.isEmpty()) << kioskDisplay().failure.toStdString();           \
    } while (false)

// Share of the pixels outside the design-size corner that still show the root window (white:
// Xvfb runs with -wr).
double uncoveredShare(const QImage& shot)
{
    const QImage image = shot.convertToFormat(QImage::Format_RGB32);
    const QSize design = kMainWindowSize.toSize();
    qint64 outside = 0, root = 0;
    for (int y = 0; y < image.height(); ++y) {
        const auto* line = reinterpret_cast<const QRgb*>(image.constScanLine(y));
        for (int x = 0; x < image.width(); ++x) {
            if (x < design.width() && y < design.height())
                continue;
            ++outside;
            root += (line[x] & 0xFFFFFF) == 0xFFFFFF ? 1 : 0;
        }
    }
    return outside ? double(root) / double(outside) : 1.0;
}

QImage grabRoot()
{
    return QGuiApplication::primaryScreen()->grabWindow(0).toImage();
}

// The geometry xwininfo reports for the window with this title, or an empty rectangle.
QRect windowGeometry(const QString& title)
{
    QProcess info;
    info.start(QStringLiteral("xwininfo"), {QStringLiteral("-root"), QStringLiteral("-tree")});
    if (!info.waitForFinished(10000))
        return {};
    // 0x200006 "ZOQ Panora - 0.5.5.8": ("panora" "ZOQPanora")  1920x1080+0+0  +0+0
    const QRegularExpression line(QStringLiteral("\"%1\": \\([^)]*\\)\\s+(\\d+)x(\\d+)\\+(-?\\d+)\\+(-?\\d+)")
                                      .arg(QRegularExpression::escape(title)));
    const auto m = line.match(QString::fromLocal8Bit(info.readAllStandardOutput()));
    if (!m.hasMatch())
        return {};
    return QRect(m.captured(3).toInt(), m.captured(4).toInt(), m.captured(1).toInt(), m.captured(2).toInt());
}

TEST(FullScreenOnBareX, MainWindowCoversTheScreenAndGetsItsDesignSizeBackInAWindow)
{
    REQUIRE_KIOSK_DISPLAY();
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    ASSERT_EQ(QGuiApplication::primaryScreen()->geometry(), kScreen);
    TFormPrincipal window(dir.filePath(QStringLiteral("Log/Panora")));
    window.showFullScreen();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window, kWaitMs));

    const auto covered = [&window] {
        return window.isFullScreen() && window.geometry() == kScreen &&
               window.tbcPrincipal()->mapTo(&window, QPoint(0, 0)).y() > 0 &&
               window.tbcPrincipal()->geometry().width() == kScreen.width() &&
               window.tbcPrincipal()->mapTo(&window, window.tbcPrincipal()->rect().bottomRight()) ==
                   kScreen.bottomRight();
    };
    const auto describe = [&window] {
        const QRect native = windowGeometry(window.windowTitle());
        return QStringLiteral("widget %1x%2%3, native %4x%5, form host %6x%7")
            .arg(window.width())
            .arg(window.height())
            .arg(window.isFullScreen() ? QStringLiteral(" full screen") : QString())
            .arg(native.width())
            .arg(native.height())
            .arg(window.tbcPrincipal()->width())
            .arg(window.tbcPrincipal()->height())
            .toStdString();
    };
    const auto windowed = [&window] {
        return !window.isFullScreen() && window.size() == kMainWindowSize.toSize();
    };

    ASSERT_TRUE(waitUntil(covered, kWaitMs)) << describe();
    EXPECT_TRUE(waitUntil([] { return uncoveredShare(grabRoot()) < 0.01; }, kWaitMs))
        << uncoveredShare(grabRoot());

    // The full-screen button twice: a window of the design size, then the whole screen again.
    window.AlternarTelaCheia();
    EXPECT_TRUE(waitUntil(windowed, kWaitMs)) << describe();
    EXPECT_TRUE(waitUntil([] { return uncoveredShare(grabRoot()) > 0.99; }, kWaitMs))
        << uncoveredShare(grabRoot());
    window.AlternarTelaCheia();
    EXPECT_TRUE(waitUntil(covered, kWaitMs)) << describe();
}

TEST(FullScreenOnBareX, TerminalProgramCoversTheRootWindow)
{
    REQUIRE_KIOSK_DISPLAY();
    TerminalRun terminal;
    QProcessEnvironment environment;
    environment.insert(QStringLiteral("DISPLAY"), kioskDisplay().display);
    environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb"));
    terminal.start(environment, {QStringLiteral("--broker-port"), QString::number(freeLoopbackPort())});

    // Its first frame has been painted.
    ASSERT_TRUE(terminal.notify.waitFor("READY=1", kWaitMs)) << terminal.errors().toStdString();
    const QString title = QStringLiteral("ZOQ Panora - 0.5.5.8");
    if (!findProgram({QStringLiteral("xwininfo")}).isEmpty()) {
        EXPECT_TRUE(waitUntil([&] { return windowGeometry(title) == kScreen; }, kWaitMs))
            << "xwininfo: " << windowGeometry(title).width() << "x" << windowGeometry(title).height();
    }
    const bool covered = waitUntil([] { return uncoveredShare(grabRoot()) < 0.01; }, kWaitMs);
    const QImage shot = grabRoot();
    EXPECT_TRUE(covered) << "root window still showing outside 1040 x 664: " << uncoveredShare(shot);
    EXPECT_EQ(shot.size(), kScreen.size());
}

} // namespace
