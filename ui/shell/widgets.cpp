#include "ui/shell/widgets.h"

#include "ui/shell/estilo.h"

#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QSvgRenderer>

namespace panora {

TRetangulo::TRetangulo(QWidget* parent)
    : QWidget(parent)
{
}

void TRetangulo::SetFill(const QColor& value)
{
    FFill = value;
    update();
}

void TRetangulo::SetStroke(const QColor& value)
{
    FStroke = value;
    update();
}

void TRetangulo::SetStrokeThickness(qreal value)
{
    FStrokeThickness = value;
    update();
}

void TRetangulo::SetRaio(qreal value)
{
    FRaio = value;
    update();
}

void TRetangulo::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const bool borda = FStroke.isValid() && FStrokeThickness > 0;
    // The border is drawn inside the rectangle, centred on a line half its width in.
    const qreal meio = borda ? FStrokeThickness / 2 : 0;
    const QRectF r = QRectF(rect()).adjusted(meio, meio, -meio, -meio);
    painter.setPen(borda ? QPen(FStroke, FStrokeThickness) : QPen(Qt::NoPen));
    painter.setBrush(FFill.isValid() ? QBrush(FFill) : QBrush(Qt::NoBrush));
    painter.drawRoundedRect(r, FRaio, FRaio);
}

void TRetangulo::mousePressEvent(QMouseEvent* event)
{
    FPressionado = event->button() == Qt::LeftButton;
    event->accept();
}

void TRetangulo::mouseReleaseEvent(QMouseEvent* event)
{
    const bool dentro = rect().contains(event->position().toPoint());
    const bool disparar = FPressionado && event->button() == Qt::LeftButton && dentro;
    FPressionado = false;
    event->accept();
    if (disparar)
        Q_EMIT Liberado();
}

TImagemSvg::TImagemSvg(const QString& recurso, QWidget* parent)
    : QWidget(parent)
    , FRecurso(recurso)
    , FRenderer(std::make_unique<QSvgRenderer>(recurso))
{
    setAttribute(Qt::WA_TranslucentBackground);
}

TImagemSvg::~TImagemSvg() = default;

bool TImagemSvg::Valida() const
{
    return FRenderer->isValid();
}

void TImagemSvg::SetRecebeCliques(bool value)
{
    setAttribute(Qt::WA_TransparentForMouseEvents, !value);
}

void TImagemSvg::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    DesenharSvg(painter, *FRenderer, rect());
}

void TImagemSvg::mousePressEvent(QMouseEvent* event)
{
    FPressionado = event->button() == Qt::LeftButton;
    event->accept();
}

void TImagemSvg::mouseReleaseEvent(QMouseEvent* event)
{
    const bool disparar =
        FPressionado && event->button() == Qt::LeftButton && rect().contains(event->position().toPoint());
    FPressionado = false;
    event->accept();
    if (disparar)
        Q_EMIT Liberado();
}

void DesenharSvg(QPainter& painter, QSvgRenderer& renderer, const QRectF& destino)
{
    if (!renderer.isValid() || destino.isEmpty())
        return;
    QSizeF tamanho = renderer.viewBoxF().size();
    if (tamanho.isEmpty())
        tamanho = destino.size();
    tamanho.scale(destino.size(), Qt::KeepAspectRatio);
    const QRectF alvo(destino.center().x() - tamanho.width() / 2, destino.center().y() - tamanho.height() / 2,
                      tamanho.width(), tamanho.height());
    painter.setRenderHint(QPainter::Antialiasing);
    renderer.render(&painter, alvo);
}

} // namespace panora
