/*
 * Shell styling helpers: a font builder sized in pixels, a dark palette plus a style sheet applied
 * to one top-level widget, and a one-time registration of the compiled resource file.
 */
#include "ui/shell/estilo.h"

#include <QPalette>
#include <QWidget>

// Resource initialisation must live outside any namespace.
static void initShellResources()
{
    Q_INIT_RESOURCE(shell);
}

namespace panora {

QFont FonteRoboto(qreal pixelSize, bool bold)
{
    QFont font(QStringLiteral("Roboto"));
    // The pixel size is rounded to a whole pixel, so 14.6 becomes 15.
    font.setPixelSize(qRound(pixelSize));
    font.setBold(bold);
    return font;
}

void AplicarEstiloEscuro(QWidget* janela)
{
    // Starts from the widget's current palette, so roles not set here keep their values. The style
    // sheet set below replaces any sheet the widget already had.
    QPalette p = janela->palette();
    p.setColor(QPalette::Window, Argb(kCorFundo));
    p.setColor(QPalette::WindowText, Qt::white);
    p.setColor(QPalette::Base, Argb(0xFF3A3A3A));
    p.setColor(QPalette::AlternateBase, Argb(0xFF444444));
    p.setColor(QPalette::Text, Qt::white);
    p.setColor(QPalette::PlaceholderText, Argb(0xFF9A9A9A));
    p.setColor(QPalette::Button, Argb(kCorCabecalho));
    p.setColor(QPalette::ButtonText, Qt::white);
    p.setColor(QPalette::Highlight, Argb(kCorVerde));
    p.setColor(QPalette::HighlightedText, Qt::black);
    p.setColor(QPalette::ToolTipBase, Argb(kCorCabecalho));
    p.setColor(QPalette::ToolTipText, Qt::white);
    janela->setPalette(p);
    // Without auto-fill, the Window colour set above would not be painted behind the widget's
    // children.
    janela->setAutoFillBackground(true);
    janela->setStyleSheet(QStringLiteral(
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

void InicializarRecursos()
{
    // A function-local static initialiser runs exactly once, even with concurrent callers, so
    // calls after the first do nothing.
    static const bool done = [] {
        initShellResources();
        return true;
    }();
    Q_UNUSED(done);
}

} // namespace panora
