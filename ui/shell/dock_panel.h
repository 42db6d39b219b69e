#pragma once
// A widget that places its children by the docking rules (align, margins, padding).
#include "ui/shell/docking.h"

#include <QPointer>
#include <QWidget>
#include <vector>

namespace panora {

class DockPanel : public QWidget {
    Q_OBJECT
public:
    explicit DockPanel(QWidget* parent = nullptr);

    QMarginsF padding() const { return m_padding; }
    void setPadding(const QMarginsF& value);
    // Makes `child` a child of this panel, placed by `item`; children are docked in the order
    // they are added (creation order). A hidden child takes no room.
    void addChild(QWidget* child, const DockItem& item);
    void setDock(QWidget* child, const DockItem& item);
    // Lays the children out again (done on every resize and on every change of a child's visibility).
    void realign();

protected:
    void resizeEvent(QResizeEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    struct Entry {
        QPointer<QWidget> widget;
        DockItem dock;
    };
    QMarginsF m_padding;
    std::vector<Entry> m_entries;
};

} // namespace panora
