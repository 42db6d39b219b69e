#pragma once
// Full screen without a window manager. showFullScreen() only asks a window manager to cover the
// screen; on a bare X server (a kiosk where xinit starts only the terminal) nobody answers and the
// window keeps its size in the corner. While the watched window is full screen this keeps its
// geometry at its screen's, also when it moves to another screen or the screen is resized, and
// gives back the earlier geometry when it leaves full screen. Under a window manager or a kiosk
// compositor the geometry asked for is the one they give anyway.
#include <QMetaObject>
#include <QObject>
#include <QRect>

class QWidget;

namespace panora {

class FullScreenCover : public QObject {
public:
    // Watches `window` (a top-level widget) and is owned by it.
    explicit FullScreenCover(QWidget* window);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void stateChanged();
    void cover();
    void followScreen();

    QWidget* m_window;
    bool m_covering = false;
    // The window's geometry before it went full screen.
    QRect m_normalGeometry;
    QMetaObject::Connection m_screenChanged;
    QMetaObject::Connection m_screenResized;
};

} // namespace panora
