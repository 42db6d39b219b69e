/*
 * Connects widgets to the docking geometry. Each added child is stored with its DockItem. realign
 * passes the panel size, padding and each child's current visibility to dockChildren, then sets
 * the geometry of each visible child from the rounded result. Setting padding, adding a child,
 * changing a dock, resizing the panel, and a watched child being shown or hidden all call realign
 * again.
 */
#include "ui/shell/dock_panel.h"

#include <QEvent>

namespace panora {

DockPanel::DockPanel(QWidget* parent)
    : QWidget(parent)
{
}

void DockPanel::setPadding(const QMarginsF& value)
{
    m_padding = value;
    realign();
}

void DockPanel::addChild(QWidget* child, const DockItem& item)
{
    child->setParent(this);
    child->installEventFilter(this);
    m_entries.push_back({child, item});
    child->show();
    realign();
}

void DockPanel::setDock(QWidget* child, const DockItem& item)
{
    for (Entry& e : m_entries) {
        if (e.widget == child)
            e.dock = item;
    }
    realign();
}

void DockPanel::realign()
{
    std::vector<DockItem> items;
    items.reserve(m_entries.size());
    for (const Entry& e : m_entries) {
        DockItem item = e.dock;
        // A widget deleted since it was added reads as null through QPointer and counts as hidden,
        // so the setGeometry loop below skips it.
        item.visible = e.widget && !e.widget->isHidden();
        items.push_back(item);
    }
    const std::vector<QRectF> rects = dockChildren(size(), m_padding, items);
    for (std::size_t i = 0; i < m_entries.size(); ++i) {
        if (items[i].visible)
            m_entries[i].widget->setGeometry(toPixels(rects[i]));
    }
}

void DockPanel::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    realign();
}

bool DockPanel::eventFilter(QObject* watched, QEvent* event)
{
    if (event->type() == QEvent::ShowToParent || event->type() == QEvent::HideToParent) {
        for (const Entry& e : m_entries) {
            if (e.widget == watched) {
                realign();
                break;
            }
        }
    }
    return QWidget::eventFilter(watched, event);
}

} // namespace panora
