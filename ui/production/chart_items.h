#pragma once
// Small graphics items of the drawn production screens. Each paints only what it was given;
// setters repaint only when a value changes.
#include <QFont>
#include <QGraphicsItem>
#include <QImage>
#include <QString>

namespace panora {

// ARGB value to QColor; 0 is "no colour".
QColor CorArgb(quint32 argb);
// Font of the drawn screens at a size in logical units.
QFont FonteGrafico(qreal size, bool negrito = false);

// A rectangle with an optional fill and border and an optional text inside it.
class BoxItem : public QGraphicsItem {
public:
    explicit BoxItem(QGraphicsItem* parent = nullptr);

    QRectF boundingRect() const override;
    void paint(QPainter* painter, const QStyleOptionGraphicsItem* option, QWidget* widget) override;

    QRectF rect() const { return m_rect; }
    void setRect(const QRectF& rect);
    quint32 fill() const { return m_fill; }
    void setFill(quint32 argb);
    void setBorder(quint32 argb, qreal width, Qt::PenStyle style = Qt::SolidLine);
    QString text() const { return m_text; }
    void setText(const QString& text);
    // Where the text goes, in item coordinates; empty: the whole rectangle.
    void setTextRect(const QRectF& rect);
    quint32 textColor() const { return m_textColor; }
    void setTextColor(quint32 argb);
    void setFont(const QFont& font);
    QFont font() const { return m_font; }
    void setTextFlags(int flags);

private:
    QRectF m_rect;
    QRectF m_textRect;
    quint32 m_fill = 0;
    quint32 m_border = 0;
    qreal m_borderWidth = 0;
    Qt::PenStyle m_borderStyle = Qt::SolidLine;
    QString m_text;
    quint32 m_textColor = 0xFFFFFFFF;
    QFont m_font;
    int m_textFlags = Qt::AlignLeft | Qt::AlignTop;
};

// A picture stretched into a rectangle.
class ImageItem : public QGraphicsItem {
public:
    explicit ImageItem(QGraphicsItem* parent = nullptr);

    QRectF boundingRect() const override { return m_rect; }
    void paint(QPainter* painter, const QStyleOptionGraphicsItem* option, QWidget* widget) override;

    void setRect(const QRectF& rect);
    // The item keeps its own copy (implicitly shared).
    void setImage(const QImage& image);
    const QImage& image() const { return m_image; }

private:
    QRectF m_rect;
    QImage m_image;
};

} // namespace panora
