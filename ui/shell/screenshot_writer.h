#pragma once
// Writes PNG pictures of a widget into a folder: on request and periodically.
#include <QObject>
#include <QPointer>
#include <QString>

class QTimer;
class QWidget;

namespace panora {

class ScreenshotWriter : public QObject {
    Q_OBJECT
public:
    static constexpr int kIntervalMs = 30000;

    // Creates the folder when missing; `intervalMs` <= 0 disables the periodic pictures.
    ScreenshotWriter(QWidget* target, const QString& folder, int intervalMs = kIntervalMs, QObject* parent = nullptr);

    // Writes "<folder>/panora_<n>_<yyyyMMdd-HHmmss>_<label>.png"; the path, or empty on failure.
    QString write(const QString& label);
    int count() const { return m_count; }
    QString folder() const { return m_folder; }

private:
    QPointer<QWidget> m_target;
    QString m_folder;
    QTimer* m_timer;
    int m_count = 0;
};

} // namespace panora
