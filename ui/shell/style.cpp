/*
 * Supplies the shell's font helper and dark palette with its style sheet. It also registers the
 * compiled-in resource file once, however often it is asked.
 */
#include "ui/shell/style.h"

#include <QPalette>
#include <QWidget>

// Resource initialisation must live outside any namespace.
static void initShellResources()
{
    // This wrapper lets initResources, inside panora, reach the macro expanded at file scope.
    Q_INIT_RESOURCE(shell);
}

namespace panora {

QFont robotoFont(qreal pixelSize, bool bold)
{
    QFont font(QStringLiteral("Roboto"));
    // The size is rounded to whole pixels, so 12.5 becomes 13.
    font.setPixelSize(qRound(pixelSize));
    font.setBold(bold);
    return font;
}

void applyDarkStyle(QWidget* window)
{
    // The current palette is copied, so roles not set below keep their values.
    QPalette p = window->palette();
    p.setColor(QPalette::Window, argb(kBackgroundColor));
    p.setColor(QPalette::WindowText, Qt::white);
    p.setColor(QPalette::Base, argb(0xFF3A3A3A));
    p.setColor(QPalette::AlternateBase, argb(0xFF444444));
    p.setColor(QPalette::Text, Qt::white);
    p.setColor(QPalette::PlaceholderText, argb(0xFF9A9A9A));
    p.setColor(QPalette::Button, argb(kHeaderColor));
    p.setColor(QPalette::ButtonText, Qt::white);
    p.setColor(QPalette::Highlight, argb(kGreenColor));
    p.setColor(QPalette::HighlightedText, Qt::black);
    p.setColor(QPalette::ToolTipBase, argb(kHeaderColor));
    p.setColor(QPalette::ToolTipText, Qt::white);
    window->setPalette(p);
    // Without auto-fill, the Window colour would not paint this widget's background.
    window->setAutoFillBackground(true);
    // A style sheet set on the window also applies to its descendants. Tabs, line edits and labels
    // get their look here rather than from the palette.
    window->setStyleSheet(QStringLiteral(
        "QTabWidget::pane { border: 1px solid #5a5a5a; background: #353535; }"
        "QTabBar::tab { background: #484747; color: white; height: 49px; padding: 0 18px;"
        "  font-family: Roboto; font-size: 16px; border: 1px solid #5a5a5a; }"
        "QTabBar::tab:selected { background: #656565; border-bottom: 3px solid #6FB084; }"
        "QLineEdit { background: #3a3a3a; color: white; border: 1px solid #6a6a6a; border-radius: 3px;"
        "  padding: 2px 6px; font-family: Roboto; font-size: 20px; }"
        "QLineEdit:read-only { background: #303030; color: #c8c8c8; }"
        "QLineEdit:focus { border: 1px solid #6FB084; }"
        "QLabel { color: white; }"));
}

void initResources()
{
    // The function-local static is initialised exactly once, even with concurrent callers.
    // Repeated calls therefore never register the resources again.
    static const bool done = [] {
        initShellResources();
        return true;
    }();
    // The flag is kept only for its one-time initialisation.
    Q_UNUSED(done);
}

} // namespace panora
