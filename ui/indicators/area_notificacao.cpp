/*
 * Shows a strip of short notices that scroll right to left. Adicionar queues each notice in
 * FLista. Three TFMXFato items take turns showing queued notices, and each item paints its notice
 * into a pixmap once, when loaded. A timer moves every visible item left by kPasso per tick and
 * scrolls the widget's picture instead of repainting all of it. When an item is fully in view and
 * the next item in the ring of three is idle, that next item takes the queue's head, which moves
 * to the back with its display count raised; entries shown more than once are dropped before the
 * next pick. POSICAO also changes state: it hides items that have left on the left and clears
 * FPRONTO.
 */
#include "ui/indicators/area_notificacao.h"

#include <QFontMetricsF>
#include <QPainter>
#include <QTimer>
#include <algorithm>
#include <cmath>

namespace panora {

namespace {
constexpr quint32 kBackground = 0xFF1E1E1E;
}

void TFatoRelevanteInfo::SetIMAGEM(const QImage* pImagem)
{
    // A null image leaves IMAGEM as it was.
    if (pImagem)
        IMAGEM = pImagem->copy();
}

TFMXFato::TFMXFato(const TZOQFMXAreaNotificacao& strip) : m_strip(strip) {}

void TFMXFato::SetMENSAGEM(const QString& text)
{
    FMENSAGEM = text;
    m_textWidth = QFontMetricsF(m_strip.Fonte()).horizontalAdvance(text);
    // The slot is wider than the painted picture, which is kPictureWidth + text + 2. For text 100
    // px wide, the item occupies kPictureWidth + 176, leaving empty space after the text before
    // the next item may enter.
    m_width = kPictureWidth + 1 + 1.75 * m_textWidth;

    // Painted once here; scrolling only moves it.
    const double height = TZOQFMXAreaNotificacao::kHeight;
    const qreal dpr = m_strip.devicePixelRatioF();
    m_drawing = QPixmap(QSize(int(std::ceil(kPictureWidth + m_textWidth + 2) * dpr), int(height * dpr)));
    m_drawing.setDevicePixelRatio(dpr);
    m_drawing.fill(Qt::transparent);
    QPainter p(&m_drawing);
    if (!FIMAGEM.isNull()) {
        p.setRenderHint(QPainter::SmoothPixmapTransform);
        const QSizeF size =
            QSizeF(FIMAGEM.size()).scaled(QSizeF(kPictureWidth, height), Qt::KeepAspectRatio);
        p.drawImage(
            QRectF(QPointF((kPictureWidth - size.width()) / 2, (height - size.height()) / 2), size),
            FIMAGEM);
    }
    p.setFont(m_strip.Fonte());
    p.setPen(QColor::fromRgba(0xFFFFFFFF));
    p.drawText(QRectF(kPictureWidth, 0, m_textWidth + 2, height),
               Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine, text);
}

// Returns psFim for a hidden item or one that has just gone past the left edge, psInicio while its
// right end is still beyond the right edge, and psMeio otherwise. Every call on a visible item
// clears FPRONTO.
TPosicaoTela TFMXFato::POSICAO()
{
    if (!m_visivel)
        return TPosicaoTela::psFim;
    const double w = m_strip.LarguraFaixa();
    if (m_x < -m_width) {
        m_visivel = false;
        m_x = -w;
        FPRONTO = false;
        return TPosicaoTela::psFim;
    }
    FPRONTO = false;
    return m_x > w - m_width ? TPosicaoTela::psInicio : TPosicaoTela::psMeio;
}

void TFMXFato::Iniciar()
{
    m_visivel = true;
    // Starts just beyond the right edge, entirely out of view.
    m_x = m_strip.LarguraFaixa();
}

void TFMXFato::Andar()
{
    m_x -= kPasso;
}

void TFMXFato::Carregar(const TFatoRelevanteInfo& entry)
{
    FIMAGEM = entry.IMAGEM.copy();
    SetMENSAGEM(entry.DESCRICAO);
    FPRONTO = true;
}

TZOQFMXAreaNotificacao::TZOQFMXAreaNotificacao(QWidget* parent) : QWidget(parent), m_timer(new QTimer(this))
{
    m_font.setFamily(QStringLiteral("Roboto"));
    m_font.setPixelSize(int(TFMXFato::kFontSize));
    for (auto& item : m_items)
        item = std::make_unique<TFMXFato>(*this);
    // paintEvent fills the whole rectangle, so Qt need not clear the background first.
    setAttribute(Qt::WA_OpaquePaintEvent);
    m_timer->setInterval(kIntervalMs);
    connect(m_timer, &QTimer::timeout, this, &TZOQFMXAreaNotificacao::TimerTick);
    m_timer->start();
}

TZOQFMXAreaNotificacao::~TZOQFMXAreaNotificacao() = default;

void TZOQFMXAreaNotificacao::Adicionar(const QImage* pBitmap, const QString& pMensagem)
{
    auto entry = std::make_unique<TFatoRelevanteInfo>();
    entry->DESCRICAO = pMensagem;
    entry->SetIMAGEM(pBitmap);
    // Pushed to the front, so the newest notice is the next one taken.
    FLista.push_front(std::move(entry));

    bool ocioso = true;
    for (auto& item : m_items)
        ocioso = (item->POSICAO() == TPosicaoTela::psFim) && ocioso;
    if (ocioso) {
        // Only when all three items are idle is item 0 started here; otherwise the timer picks the
        // notice up.
        m_items[0]->Carregar(*FLista.front());
        m_items[0]->Iniciar();
        update();
    }
}

void TZOQFMXAreaNotificacao::TomarProximo(TFMXFato& item)
{
    // Entries shown more than once are dropped before the pick, so an empty queue leaves item
    // unchanged.
    FLista.erase(
        std::remove_if(FLista.begin(), FLista.end(), [](const auto& e) { return e->QtdeExibicao > 1; }),
        FLista.end());
    if (FLista.empty())
        return;
    std::unique_ptr<TFatoRelevanteInfo> cabeca = std::move(FLista.front());
    FLista.pop_front();
    ++cabeca->QtdeExibicao;
    item.Carregar(*cabeca);
    FLista.push_back(std::move(cabeca));
}

void TZOQFMXAreaNotificacao::TimerTick()
{
    try {
        // Positions are read once, before any item moves, so every decision in this tick uses the
        // states at its start.
        const TPosicaoTela p[3] = {m_items[0]->POSICAO(), m_items[1]->POSICAO(), m_items[2]->POSICAO()};
        bool mudou = false;
        for (int k = 0; k < 3; ++k) {
            if (p[k] == TPosicaoTela::psFim)
                continue;
            // s is the next item in the ring of three and t the one after it.
            const int s = (k + 1) % 3;
            const int t = (k + 2) % 3;
            m_items[std::size_t(k)]->Andar();
            mudou = true;
            // An item fully in view hands over to its idle successor. The successor is started
            // only when it was loaded and the third item is not still entering.
            if (p[k] == TPosicaoTela::psMeio && p[s] == TPosicaoTela::psFim) {
                TFMXFato& seguinte = *m_items[std::size_t(s)];
                TomarProximo(seguinte);
                if (seguinte.PRONTO() && p[t] != TPosicaoTela::psInicio)
                    seguinte.Iniciar();
            }
        }
        // Every visible item moved by one step: the strip's picture scrolls as a whole, and only the
        // column that enters on the right is painted anew.
        if (mudou)
            scroll(-int(TFMXFato::kPasso), 0);
    } catch (...) {
        // A tick never lets an error out of the timer.
    }
}

void TZOQFMXAreaNotificacao::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    p.fillRect(rect(), QColor::fromRgba(kBackground));
    for (const auto& item : m_items) {
        if (!item->Visivel())
            continue;
        p.save();
        // The clip keeps each item inside its own slot width; the picture is centred vertically in
        // the widget.
        p.setClipRect(QRectF(item->X(), 0, item->Largura(), height()));
        p.drawPixmap(QPointF(item->X(), (height() - kHeight) / 2.0), item->Desenho());
        p.restore();
    }
}

} // namespace panora
