#include "ui/shell/zoq_fmx_button.h"

#include "ui/shell/estilo.h"

#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QVBoxLayout>

namespace panora {

TEsquemaBotao EsquemaBotao(ETipoBotao pTipo, bool pSelecionado)
{
    switch (pTipo) {
    case ETipoBotao::Confirmacao: return {Argb(0xFF5E9F76), Argb(0xFFBAE0BD), Argb(0xFFFFFFFF)};
    case ETipoBotao::Cancelamento: return {Argb(0xFFC74343), Argb(0xFFF78F8F), Argb(0xFFFFFFFF)};
    case ETipoBotao::Acao: return {Argb(0xFF0000FF), Argb(0xFF87CEEB), Argb(0xFFFFFFFF)};
    case ETipoBotao::AcaoClara: return {Argb(0xFF3495F2), Argb(0xFF075097), Argb(0xFFFFFFFF)};
    case ETipoBotao::Atencao: return {Argb(0xFFFFC49C), Argb(0xFFB08159), Argb(0xFFFFFFFF)};
    case ETipoBotao::FundoClaro: return {Argb(0xFFFFFFFF), Argb(0xFF98CCFD), Argb(0xFF98CCFD)};
    case ETipoBotao::Black: {
        TEsquemaBotao esquema{Argb(0xFF696969), Argb(0xFFF5F5F5), Argb(0xFFF5F5F5)};
        if (pSelecionado)
            esquema.Fill = Argb(0xFF969696);
        return esquema;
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
    FTexto->setAlignment(Qt::AlignCenter);
    FTexto->setFont(FonteRoboto(13, true));
    FTexto->setAttribute(Qt::WA_TransparentForMouseEvents);
    layout->addWidget(FTexto);
    SetTipo(ETipoBotao::Confirmacao);
}

TZOQFMXButton::~TZOQFMXButton() = default;

void TZOQFMXButton::SetTipo(ETipoBotao value)
{
    FTipo = value;
    AplicarEsquema();
}

void TZOQFMXButton::SetSelecionado(bool value)
{
    FSelecionado = value;
    AplicarEsquema();
}

void TZOQFMXButton::SetTitulo(const QString& value)
{
    FTitulo = value;
    QString texto = value.trimmed();
    const QString atalho = FAtalho.trimmed();
    if (!atalho.isEmpty())
        texto += QStringLiteral(" (") + FAtalho + QLatin1Char(')');
    FTexto->setText(texto);
}

void TZOQFMXButton::SetAtalho(const QString& value)
{
    FAtalho = value;
    SetTitulo(FTitulo);
}

void TZOQFMXButton::AplicarEsquema()
{
    FEsquema = EsquemaBotao(FTipo, FSelecionado);
    FTexto->setStyleSheet(QStringLiteral("color: %1;").arg(FEsquema.Texto.name(QColor::HexRgb)));
    update();
}

void TZOQFMXButton::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const qreal meio = kBorda / 2;
    painter.setPen(QPen(FEsquema.Stroke, kBorda));
    painter.setBrush(FEsquema.Fill);
    painter.drawRoundedRect(QRectF(rect()).adjusted(meio, meio, -meio, -meio), kRaio, kRaio);
}

void TZOQFMXButton::mousePressEvent(QMouseEvent* event)
{
    FPressionado = event->button() == Qt::LeftButton;
    event->accept();
}

void TZOQFMXButton::mouseReleaseEvent(QMouseEvent* event)
{
    const bool disparar =
        FPressionado && event->button() == Qt::LeftButton && rect().contains(event->position().toPoint());
    FPressionado = false;
    event->accept();
    if (disparar)
        Q_EMIT Clicado();
}

} // namespace panora
