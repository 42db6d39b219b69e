#pragma once
// Writes PNG pictures of a widget into a folder: on request and periodically.
#include <QObject>
#include <QPointer>
#include <QString>

class QTimer;
class QWidget;

namespace panora {

class TScreenshotWriter : public QObject {
    Q_OBJECT
public:
    static constexpr int kIntervaloMs = 30000;

    // Creates the folder when missing; `intervaloMs` <= 0 disables the periodic pictures.
    TScreenshotWriter(QWidget* alvo, const QString& pasta, int intervaloMs = kIntervaloMs, QObject* parent = nullptr);

    // Writes "<pasta>/panora_<n>_<yyyyMMdd-HHmmss>_<rotulo>.png"; the path, or empty on failure.
    QString Gravar(const QString& rotulo);
    int Gravadas() const { return FGravadas; }
    QString Pasta() const { return FPasta; }

private:
    QPointer<QWidget> FAlvo;
    QString FPasta;
    QTimer* FTimer;
    int FGravadas = 0;
};

} // namespace panora
