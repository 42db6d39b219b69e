#pragma once
// Small pieces for drawn screens: a view that shows a fixed logical scene scaled to fit, keeping
// its proportions, and text items that draw into a rectangle of the scene.
#include <QColor>
#include <QFont>
#include <QGraphicsItem>
#include <QGraphicsView>
#include <QString>

namespace panora {

// A view that only shows: no frame, no scroll bars, no interaction or focus, centred, smooth.
void prepareStaticView(QGraphicsView& view);

// Shows its scene rectangle scaled to the view, proportions kept, centred; no scroll bars, no
// frame, transparent, not interactive.
class ScaledSceneView : public QGraphicsView {
    Q_OBJECT
public:
    ScaledSceneView(QGraphicsScene* scene, QWidget* parent = nullptr);
    // View units per logical unit.
    qreal scale() const { return transform().m11(); }

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    void fit();
};

// A text drawn into a fixed rectangle with the given alignment; it may overflow the rectangle.
class TextBoxItem : public QGraphicsItem {
public:
    TextBoxItem(const QRectF& rect, const QFont& font, Qt::Alignment alignment,
                QGraphicsItem* parent = nullptr);

    QString text() const { return m_text; }
    void setText(const QString& text);
    void setColor(const QColor& color);
    QRectF rect() const { return m_rect; }

    QRectF boundingRect() const override;
    void paint(QPainter* painter, const QStyleOptionGraphicsItem* option, QWidget* widget) override;

private:
    QRectF m_rect;
    QFont m_font;
    Qt::Alignment m_alignment;
    QString m_text;
    QColor m_color = Qt::white;
};

// A caption followed by one blank and a value in another font, centred in a rectangle.
class CaptionValueItem : public QGraphicsItem {
public:
    CaptionValueItem(const QRectF& rect, const QFont& captionFont, const QFont& valueFont,
                     QGraphicsItem* parent = nullptr);

    void setTexts(const QString& caption, const QString& value);
    QString caption() const { return m_caption; }
    QString value() const { return m_value; }

    QRectF boundingRect() const override;
    void paint(QPainter* painter, const QStyleOptionGraphicsItem* option, QWidget* widget) override;

private:
    QRectF m_rect;
    QFont m_captionFont;
    QFont m_valueFont;
    QString m_caption;
    QString m_value;
};

} // namespace panora
