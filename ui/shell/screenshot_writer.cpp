#include "ui/shell/screenshot_writer.h"

#include "messaging/clock.h"

#include <QDir>
#include <QPixmap>
#include <QTimer>
#include <QWidget>

namespace panora {

TScreenshotWriter::TScreenshotWriter(QWidget* alvo, const QString& pasta, int intervaloMs, QObject* parent)
    : QObject(parent)
    , FAlvo(alvo)
    , FPasta(QDir(pasta).absolutePath())
    , FTimer(new QTimer(this))
{
    QDir().mkpath(FPasta);
    if (intervaloMs > 0) {
        FTimer->setInterval(intervaloMs);
        connect(FTimer, &QTimer::timeout, this, [this] { Gravar(QStringLiteral("periodica")); });
        FTimer->start();
    }
}

QString TScreenshotWriter::Gravar(const QString& rotulo)
{
    if (!FAlvo)
        return QString();
    const QString nome = QStringLiteral("panora_%1_%2_%3.png")
                             .arg(FGravadas + 1, 4, 10, QLatin1Char('0'))
                             .arg(Clock::now().toString(QStringLiteral("yyyyMMdd-HHmmss")), rotulo);
    const QString caminho = QDir(FPasta).filePath(nome);
    if (!FAlvo->grab().save(caminho, "PNG"))
        return QString();
    ++FGravadas;
    return caminho;
}

} // namespace panora
