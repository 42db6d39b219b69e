#pragma once
// A widget that places its children by the docking rules (align, margins, padding).
#include "ui/shell/docking.h"

#include <QPointer>
#include <QWidget>
#include <vector>

namespace panora {

class TDockPanel : public QWidget {
    Q_OBJECT
public:
    explicit TDockPanel(QWidget* parent = nullptr);

    QMarginsF Padding() const { return FPadding; }
    void SetPadding(const QMarginsF& value);
    // Makes `child` a child of this panel, placed by `item`; children are docked in the order
    // they are added (creation order). A hidden child takes no room.
    void AddChild(QWidget* child, const TDockItem& item);
    void SetDock(QWidget* child, const TDockItem& item);
    // Lays the children out again (done on every resize and on every change of a child's visibility).
    void Realinhar();

protected:
    void resizeEvent(QResizeEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    struct Entry {
        QPointer<QWidget> Widget;
        TDockItem Dock;
    };
    QMarginsF FPadding;
    std::vector<Entry> FEntries;
};

} // namespace panora
