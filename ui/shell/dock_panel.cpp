#include "ui/shell/dock_panel.h"

#include <QEvent>

namespace panora {

TDockPanel::TDockPanel(QWidget* parent)
    : QWidget(parent)
{
}

void TDockPanel::SetPadding(const QMarginsF& value)
{
    FPadding = value;
    Realinhar();
}

void TDockPanel::AddChild(QWidget* child, const TDockItem& item)
{
    child->setParent(this);
    child->installEventFilter(this);
    FEntries.push_back({child, item});
    child->show();
    Realinhar();
}

void TDockPanel::SetDock(QWidget* child, const TDockItem& item)
{
    for (Entry& e : FEntries) {
        if (e.Widget == child)
            e.Dock = item;
    }
    Realinhar();
}

void TDockPanel::Realinhar()
{
    std::vector<TDockItem> items;
    items.reserve(FEntries.size());
    for (const Entry& e : FEntries) {
        TDockItem item = e.Dock;
        item.Visible = e.Widget && !e.Widget->isHidden();
        items.push_back(item);
    }
    const std::vector<QRectF> rects = DockChildren(size(), FPadding, items);
    for (std::size_t i = 0; i < FEntries.size(); ++i) {
        if (items[i].Visible)
            FEntries[i].Widget->setGeometry(ToPixels(rects[i]));
    }
}

void TDockPanel::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    Realinhar();
}

bool TDockPanel::eventFilter(QObject* watched, QEvent* event)
{
    if (event->type() == QEvent::ShowToParent || event->type() == QEvent::HideToParent) {
        for (const Entry& e : FEntries) {
            if (e.Widget == watched) {
                Realinhar();
                break;
            }
        }
    }
    return QWidget::eventFilter(watched, event);
}

} // namespace panora
