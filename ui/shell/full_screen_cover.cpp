/*
 * Makes a top-level widget cover its screen while it is full screen. The event filter watches the
 * window's state changes. On entering full screen it records the normal geometry, follows the
 * window's screen and its geometry changes, and sets the window's geometry to the screen's. On
 * leaving it drops those connections and puts the recorded geometry back.
 */
#include "ui/shell/full_screen_cover.h"

#include "app/error_boundary.h"

#include <QEvent>
#include <QScreen>
#include <QWidget>
#include <QWindow>

namespace panora {

FullScreenCover::FullScreenCover(QWidget* window)
    : QObject(window)
    , m_window(window)
{
    window->installEventFilter(this);
}

bool FullScreenCover::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == m_window && event->type() == QEvent::WindowStateChange)
        runGuarded("FullScreenCover::stateChanged", [this] { stateChanged(); });
    // The event is never consumed; the window still gets its state change.
    return QObject::eventFilter(watched, event);
}

void FullScreenCover::stateChanged()
{
    if (m_window->isFullScreen()) {
        // Only the first entry records the geometry. A repeated full-screen change while covering
        // would otherwise record the screen's own geometry as the normal one.
        if (!m_covering)
            m_normalGeometry = m_window->geometry();
        m_covering = true;
        followScreen();
        cover();
        return;
    }
    if (!m_covering)
        return;
    m_covering = false;
    disconnect(m_screenChanged);
    disconnect(m_screenResized);
    // Maximised or minimised: the window manager places it.
    if (m_window->windowState() == Qt::WindowNoState && m_normalGeometry.isValid())
        m_window->setGeometry(m_normalGeometry);
}

void FullScreenCover::cover()
{
    const QScreen* screen = m_window->screen();
    // Returning when the geometry already matches stops setGeometry from running again for no
    // change.
    if (!m_covering || !screen || m_window->geometry() == screen->geometry())
        return;
    m_window->setGeometry(screen->geometry());
    // A widget that is given a geometry forgets that it is full screen; the native window is
    // still full screen, so tell the widget again (the platform is not asked anything new).
    if (!m_window->isFullScreen())
        m_window->setWindowState(m_window->windowState() | Qt::WindowFullScreen);
}

void FullScreenCover::followScreen()
{
    // The old connections are dropped first. After a move to another screen, the previous screen's
    // resizes then no longer reach cover().
    disconnect(m_screenChanged);
    disconnect(m_screenResized);
    QWindow* handle = m_window->windowHandle();
    if (handle) {
        m_screenChanged = connect(handle, &QWindow::screenChanged, this,
                                  guarded("FullScreenCover::screenChanged", [this] {
                                      followScreen();
                                      cover();
                                  }));
    }
    if (QScreen* screen = m_window->screen())
        m_screenResized = connect(screen, &QScreen::geometryChanged, this,
                                  guarded("FullScreenCover::screenResized", [this] { cover(); }));
}

} // namespace panora
