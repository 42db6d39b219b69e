/*
 * Builds the "layGeral" DockPanel, sizes the form to its design size, and keeps the panel covering
 * the form on every resize while the panel is still its child.
 */
#include "ui/shell/form_base.h"

namespace panora {

TFormBase::TFormBase(QWidget* parent)
    : QWidget(parent)
    , FlayGeral(new DockPanel(this))
{
    FlayGeral->setObjectName(QStringLiteral("layGeral"));
    resize(kDesignSize);
    FlayGeral->setGeometry(rect());
}

TFormBase::~TFormBase() = default;

void TFormBase::OnReceiveMessage(const TProtMsg&)
{
    // Screens that do not override this get an exception instead of a silently dropped message.
    throw EAbstractError("TFormBase::OnReceiveMessage: abstract operation");
}

bool TFormBase::FormKeyDown(QKeyEvent*)
{
    return false;
}

void TFormBase::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    // Only while the content is still in the form.
    if (FlayGeral && FlayGeral->parentWidget() == this)
        FlayGeral->setGeometry(rect());
}

} // namespace panora
