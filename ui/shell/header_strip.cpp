/*
 * Builds the header strip's parts and turns clicks on them into its signals. The clock timer
 * starts at construction. The status timer runs only while a controller is set, recolouring the
 * home button from the controller's connection state. Widget names equal the layout's names, which
 * is how place() finds the rectangle for each part.
 */
#include "ui/shell/header_strip.h"

#include "app/error_boundary.h"
#include "messaging/clock.h"
#include "ui/shell/style.h"

#include <QLabel>
#include <QTimer>

namespace panora {
namespace {

QLabel* whiteLabel(const QString& name, const QString& text, qreal fontSize, Qt::Alignment alignment, QWidget* parent)
{
    auto* label = new QLabel(text, parent);
    label->setObjectName(name);
    label->setAlignment(alignment);
    label->setFont(robotoFont(fontSize));
    label->setStyleSheet(QStringLiteral("color: white;"));
    return label;
}

} // namespace

HeaderStrip::HeaderStrip(QWidget* parent)
    : RoundedRect(parent)
    , m_logo(new SvgImage(QStringLiteral(":/panora/logo.svg"), this))
    , m_pageBox(new QWidget(this))
    , m_previousPage(new SvgImage(QStringLiteral(":/panora/seta_anterior.svg"), m_pageBox))
    , m_pages(whiteLabel(QStringLiteral("lblQtdePaginas"), QStringLiteral("0 de 0"), 16, Qt::AlignCenter, m_pageBox))
    , m_nextPage(new SvgImage(QStringLiteral(":/panora/seta_proxima.svg"), m_pageBox))
    , m_title(whiteLabel(QStringLiteral("TitleLabel1"), QString(), 25, Qt::AlignRight | Qt::AlignVCenter, this))
    , m_rightGroup(new QWidget(this))
    , m_clockBox(new RoundedRect(m_rightGroup))
    , m_clock(whiteLabel(QStringLiteral("txtRelogio"), QStringLiteral("00:00:00"), 22, Qt::AlignCenter, m_clockBox))
    , m_clockTimer(new QTimer(this))
    , m_statusTimer(new QTimer(this))
{
    setObjectName(QStringLiteral("HeaderStrip"));
    setFill(argb(kHeaderColor));

    m_logo->setObjectName(QStringLiteral("imgLogo"));
    // The logo does not take clicks, so they go to whatever lies under it.
    m_logo->setTakesClicks(false);
    m_pageBox->setObjectName(QStringLiteral("layPaginacao"));
    m_previousPage->setObjectName(QStringLiteral("btnPagPrior"));
    m_nextPage->setObjectName(QStringLiteral("btnPagNext"));
    connect(m_previousPage, &SvgImage::released, this, &HeaderStrip::previousPageReleased);
    connect(m_nextPage, &SvgImage::released, this, &HeaderStrip::nextPageReleased);

    m_rightGroup->setObjectName(QStringLiteral("LayoutRodape"));
    m_clockBox->setObjectName(QStringLiteral("rtgRelogio"));
    m_clockBox->setFill(argb(kGreyColor));
    m_clockBox->setRadius(3);
    m_home = addButton(m_rightGroup, QStringLiteral("rtgInicio"), kGreenColor, QStringLiteral(":/panora/home.svg"),
                       QStringLiteral("imgInicio"), m_homeIcon);
    m_fullScreen = addButton(m_rightGroup, QStringLiteral("rtgTelaCheia"), kGreyColor,
                             QStringLiteral(":/panora/tela_cheia.svg"), QStringLiteral("imgTelaCheia"), m_fullScreenIcon);
    m_close = addButton(m_rightGroup, QStringLiteral("rtgFechar"), kGreyColor, QStringLiteral(":/panora/cancelar.svg"),
                        QStringLiteral("imgFechar"), m_closeIcon);
    // The home icon lets clicks through to its button; the other two icons are the targets.
    m_homeIcon->setTakesClicks(false);
    // The home signal comes from the button rectangle, while full screen and close come from their
    // icons, matching which parts take clicks.
    connect(m_home, &RoundedRect::released, this, &HeaderStrip::homeReleased);
    connect(m_fullScreenIcon, &SvgImage::released, this, &HeaderStrip::fullScreenReleased);
    connect(m_closeIcon, &SvgImage::released, this, &HeaderStrip::closeReleased);

    m_clockTimer->setObjectName(QStringLiteral("TimerRelogio"));
    m_clockTimer->setInterval(kClockIntervalMs);
    // Each tick runs inside the error boundary, so an exception in a tick is handled there instead
    // of escaping into the event loop.
    connect(m_clockTimer, &QTimer::timeout, this, guarded("TimerRelogio", [this] { updateClock(); }));
    m_clockTimer->start();
    m_statusTimer->setObjectName(QStringLiteral("TimerStatus"));
    m_statusTimer->setInterval(kStatusIntervalMs);
    // The status timer is only set up here; setController starts it once there is a controller to
    // ask.
    connect(m_statusTimer, &QTimer::timeout, this, guarded("TimerStatus", [this] { updateConnectionState(); }));
}

RoundedRect* HeaderStrip::addButton(QWidget* group, const QString& name, quint32 colour, const QString& icon,
                                    const QString& iconName, SvgImage*& image)
{
    // The icon is handed back through `image`, so the caller keeps both the button and its icon.
    auto* button = new RoundedRect(group);
    button->setObjectName(name);
    button->setFill(argb(colour));
    button->setStroke(argb(kButtonBorderColor));
    button->setStrokeThickness(2);
    button->setRadius(3);
    image = new SvgImage(icon, button);
    image->setObjectName(iconName);
    return button;
}

void HeaderStrip::setTitle(const QString& text)
{
    m_title->setText(text);
}

void HeaderStrip::setPages(int current, int total)
{
    // setPages(2, 5) shows "2 de 5".
    m_pages->setText(QString::number(current) + QStringLiteral(" de ") + QString::number(total));
}

bool HeaderStrip::pageBoxVisible() const
{
    // isHidden reads the box's own flag, so the answer holds even before the strip itself is
    // shown.
    return !m_pageBox->isHidden();
}

void HeaderStrip::setPageBoxVisible(bool visible)
{
    m_pageBox->setVisible(visible);
}

void HeaderStrip::place(const DockResult& layout)
{
    // Each name must match a rectangle name in the layout passed to place().
    const std::pair<const char*, QWidget*> parts[] = {
        {"imgLogo", m_logo},         {"layPaginacao", m_pageBox},     {"btnPagPrior", m_previousPage},
        {"lblQtdePaginas", m_pages}, {"btnPagNext", m_nextPage},      {"TitleLabel1", m_title},
        {"LayoutRodape", m_rightGroup}, {"rtgRelogio", m_clockBox},  {"txtRelogio", m_clock},
        {"rtgInicio", m_home},       {"imgInicio", m_homeIcon},       {"rtgTelaCheia", m_fullScreen},
        {"imgTelaCheia", m_fullScreenIcon}, {"rtgFechar", m_close},  {"imgFechar", m_closeIcon},
    };
    for (const auto& [name, widget] : parts) {
        // Hidden parts keep their old geometry. The check is on each widget's own flag, so the
        // page arrows are still placed while their box is hidden.
        if (!widget->isHidden())
            widget->setGeometry(toPixels(layout.local(QString::fromLatin1(name))));
    }
}

void HeaderStrip::setController(const IShellController* controller)
{
    m_controller = controller;
    if (m_controller) {
        // The colour is set at once instead of waiting up to 333 ms for the first tick.
        updateConnectionState();
        m_statusTimer->start();
    } else {
        m_statusTimer->stop();
    }
}

void HeaderStrip::updateClock()
{
    m_clock->setText(Clock::now().toString(QStringLiteral("HH:mm:ss")));
}

void HeaderStrip::updateConnectionState()
{
    // Without a controller the button keeps its current fill, at first the green given at
    // construction.
    if (!m_controller)
        return;
    quint32 colour = kGreyColor;
    if (m_controller->IsConnected())
        colour = m_controller->MinutosInativos() < kIdleMinutesAlert ? kGreenColor : kOrangeRedColor;
    m_home->setFill(argb(colour));
}

} // namespace panora
