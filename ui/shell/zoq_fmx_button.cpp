/*
 * Implements the styled button. buttonScheme maps type and selection to fill, border and caption
 * colours. ApplyScheme stores the scheme and recolours the caption, and paintEvent draws the
 * rounded frame from it. The caption is a mouse-transparent QLabel inside a padded layout, so
 * presses reach the button. The button uses the same press-and-release check as the other shell
 * controls and emits clicked() through runGuarded.
 */
#include "ui/shell/zoq_fmx_button.h"

#include "app/error_boundary.h"
#include "ui/shell/style.h"
#include "ui/shell/widgets.h"

#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QVBoxLayout>

namespace panora {

ButtonScheme buttonScheme(ETipoBotao pTipo, bool pSelecionado)
{
    // The trailing return is reached only by a value outside the enumerators; it yields three
    // invalid colours.
    switch (pTipo) {
    case ETipoBotao::Confirmacao: return {argb(0xFF5E9F76), argb(0xFFBAE0BD), argb(0xFFFFFFFF)};
    case ETipoBotao::Cancelamento: return {argb(0xFFC74343), argb(0xFFF78F8F), argb(0xFFFFFFFF)};
    case ETipoBotao::Acao: return {argb(0xFF0000FF), argb(0xFF87CEEB), argb(0xFFFFFFFF)};
    case ETipoBotao::AcaoClara: return {argb(0xFF3495F2), argb(0xFF075097), argb(0xFFFFFFFF)};
    case ETipoBotao::Atencao: return {argb(0xFFFFC49C), argb(0xFFB08159), argb(0xFFFFFFFF)};
    case ETipoBotao::FundoClaro: return {argb(0xFFFFFFFF), argb(0xFF98CCFD), argb(0xFF98CCFD)};
    case ETipoBotao::Black: {
        ButtonScheme scheme{argb(0xFF696969), argb(0xFFF5F5F5), argb(0xFFF5F5F5)};
        // Black is the only scheme that depends on selection.
        if (pSelecionado)
            scheme.fill = argb(0xFF969696);
        return scheme;
    }
    }
    return {};
}

TZOQFMXButton::TZOQFMXButton(QWidget* AOwner)
    : QWidget(AOwner)
    , FTexto(new QLabel(this))
{
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(kPadding, kPadding, kPadding, kPadding);
    layout->setSpacing(0);
    FTexto->setObjectName(QStringLiteral("FTexto"));
    FTexto->setAlignment(Qt::AlignCenter);
    FTexto->setFont(robotoFont(13, true));
    // The label lets mouse events through, so the button's own press and release handlers see
    // them.
    FTexto->setAttribute(Qt::WA_TransparentForMouseEvents);
    layout->addWidget(FTexto);
    // ApplyScheme uses FTexto, which the initialiser list has already created.
    SetTipo(ETipoBotao::Confirmacao);
}

TZOQFMXButton::~TZOQFMXButton() = default;

void TZOQFMXButton::SetTipo(ETipoBotao value)
{
    FTipo = value;
    ApplyScheme();
}

void TZOQFMXButton::SetSelecionado(bool value)
{
    FSelecionado = value;
    ApplyScheme();
}

void TZOQFMXButton::SetTitulo(const QString& value)
{
    FTitulo = value;
    // Example: title " Salvar " with shortcut "F2" shows "Salvar (F2)". Only the emptiness test
    // trims the shortcut, so " F2" shows "Salvar ( F2)".
    QString text = value.trimmed();
    const QString atalho = FAtalho.trimmed();
    if (!atalho.isEmpty())
        text += QStringLiteral(" (") + FAtalho + QLatin1Char(')');
    FTexto->setText(text);
}

void TZOQFMXButton::SetAtalho(const QString& value)
{
    FAtalho = value;
    // The caption is rebuilt from the stored title, so title and shortcut can be set in either
    // order.
    SetTitulo(FTitulo);
}

void TZOQFMXButton::ApplyScheme()
{
    FScheme = buttonScheme(FTipo, FSelecionado);
    // HexRgb drops the alpha. A style sheet set on the label itself decides its text colour over
    // the one inherited from the window's sheet.
    FTexto->setStyleSheet(QStringLiteral("color: %1;").arg(FScheme.text.name(QColor::HexRgb)));
    update();
}

void TZOQFMXButton::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    // As in RoundedRect, the frame is inset by half the border width so the 2-pixel stroke stays
    // inside the widget.
    const qreal half = kBorderWidth / 2;
    painter.setPen(QPen(FScheme.stroke, kBorderWidth));
    painter.setBrush(FScheme.fill);
    painter.drawRoundedRect(QRectF(rect()).adjusted(half, half, -half, -half), kRadius, kRadius);
}

void TZOQFMXButton::mousePressEvent(QMouseEvent* event)
{
    FPressed = event->button() == Qt::LeftButton;
    event->accept();
}

void TZOQFMXButton::mouseReleaseEvent(QMouseEvent* event)
{
    const bool fire = completesPress(*this, FPressed, *event);
    FPressed = false;
    event->accept();
    // The flag is already cleared, so a receiver that reacts to the click starts from a released
    // state.
    if (fire)
        runGuarded("TZOQFMXButton::clicked", [this] { Q_EMIT clicked(); });
}

} // namespace panora
