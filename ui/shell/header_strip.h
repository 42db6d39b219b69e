#pragma once
// The main window's header strip: logo, page box, title, clock, and the home, full-screen and
// close buttons; its timers keep the clock and the home button's connection colour up to date.
// The parts carry the names of the window's layout (ui/shell/shell_layout.h), so tests and the
// window find them by objectName.
#include "app/screen_interfaces.h"
#include "ui/shell/docking.h"
#include "ui/shell/widgets.h"

class QLabel;
class QTimer;

namespace panora {

class HeaderStrip : public RoundedRect {
    Q_OBJECT
public:
    static constexpr int kClockIntervalMs = 1000;
    static constexpr int kStatusIntervalMs = 333;
    // The home button turns orange-red from this many minutes without server messages.
    static constexpr int kIdleMinutesAlert = 6;

    explicit HeaderStrip(QWidget* parent = nullptr);

    void setTitle(const QString& text);
    // Page label := "<current> de <total>".
    void setPages(int current, int total);
    bool pageBoxVisible() const;
    void setPageBoxVisible(bool visible);
    // Places the parts at their rectangles in a layout of the main window (mainWindowLayout).
    void place(const DockResult& layout);
    // Where the home button's colour comes from (not owned); null stops the status timer.
    void setController(const IShellController* controller);

    // Clock tick ("TimerRelogio"): the clock shows Clock::now() as "hh:mm:ss".
    void updateClock();
    // Status tick ("TimerStatus"): home button grey when not connected, green up to 5 idle
    // minutes, orange-red from 6.
    void updateConnectionState();

Q_SIGNALS:
    void homeReleased();
    void fullScreenReleased();
    void closeReleased();
    void nextPageReleased();
    void previousPageReleased();

private:
    RoundedRect* addButton(QWidget* group, const QString& name, quint32 colour, const QString& icon,
                           const QString& iconName, SvgImage*& image);

    const IShellController* m_controller = nullptr;
    SvgImage* m_logo;
    QWidget* m_pageBox;
    SvgImage* m_previousPage;
    QLabel* m_pages;
    SvgImage* m_nextPage;
    QLabel* m_title;
    QWidget* m_rightGroup;
    RoundedRect* m_clockBox;
    QLabel* m_clock;
    RoundedRect* m_home = nullptr;
    SvgImage* m_homeIcon = nullptr;
    RoundedRect* m_fullScreen = nullptr;
    SvgImage* m_fullScreenIcon = nullptr;
    RoundedRect* m_close = nullptr;
    SvgImage* m_closeIcon = nullptr;
    QTimer* m_clockTimer;
    QTimer* m_statusTimer;
};

} // namespace panora
