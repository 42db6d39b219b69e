/*
 * Saves PNG grabs of one widget into a folder, on request or on a timer the writer owns, naming
 * each file from a counter that grows only after a successful save.
 */
#include "ui/shell/screenshot_writer.h"

#include "app/error_boundary.h"
#include "messaging/clock.h"

#include <QDir>
#include <QPixmap>
#include <QTimer>
#include <QWidget>

namespace panora {

ScreenshotWriter::ScreenshotWriter(QWidget* target, const QString& folder, int intervalMs, QObject* parent)
    : QObject(parent)
    , m_target(target)
    , m_folder(QDir(folder).absolutePath())
    , m_timer(new QTimer(this))
{
    // The folder is made absolute before this, so mkpath and every later filePath refer to the
    // same place.
    QDir().mkpath(m_folder);
    if (intervalMs > 0) {
        m_timer->setInterval(intervalMs);
        connect(m_timer, &QTimer::timeout, this,
                guarded("ScreenshotWriter", [this] { write(QStringLiteral("periodica")); }));
        m_timer->start();
    }
}

QString ScreenshotWriter::write(const QString& label)
{
    if (!m_target)
        return QString();
    // The number is m_count + 1 padded to four digits, so after four saved pictures the next is
    // panora_0005_...; a failed save reuses it.
    const QString name = QStringLiteral("panora_%1_%2_%3.png")
                             .arg(m_count + 1, 4, 10, QLatin1Char('0'))
                             .arg(Clock::now().toString(QStringLiteral("yyyyMMdd-HHmmss")), label);
    const QString path = QDir(m_folder).filePath(name);
    // m_target is a QPointer, so a widget destroyed meanwhile was already turned away above with
    // an empty path.
    if (!m_target->grab().save(path, "PNG"))
        return QString();
    ++m_count;
    return path;
}

} // namespace panora
