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

void TDockPanel::AddChild(QWidget* child, const TDockSpec& spec)
{
    child->setParent(this);
    child->installEventFilter(this);
    FEntries.push_back({child, spec});
    child->show();
    Realinhar();
}

void TDockPanel::SetSpec(QWidget* child, const TDockSpec& spec)
{
    for (Entry& e : FEntries) {
        if (e.Widget == child)
            e.Spec = spec;
    }
    Realinhar();
}

void TDockPanel::Realinhar()
{
    std::vector<TDockSpec> specs;
    specs.reserve(FEntries.size());
    for (const Entry& e : FEntries) {
        TDockSpec spec = e.Spec;
        spec.Visible = e.Widget && !e.Widget->isHidden();
        specs.push_back(spec);
    }
    const std::vector<QRectF> rects = DockChildren(size(), FPadding, specs);
    for (std::size_t i = 0; i < FEntries.size(); ++i) {
        if (specs[i].Visible)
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
