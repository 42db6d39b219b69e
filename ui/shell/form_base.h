#pragma once
// Base of every screen form. A form is never shown as a window: the form host lifts its content
// layout (the child named "layGeral") onto a page of its own.
#include "app/config_panora.h"
#include "messaging/prot_msg.h"
#include "ui/shell/dock_panel.h"

#include <QPointer>
#include <QWidget>
#include <stdexcept>

class QKeyEvent;

namespace panora {

// Calling an operation a screen does not provide.
class EAbstractError : public std::logic_error {
public:
    using std::logic_error::logic_error;
};

class TFormBase : public QWidget {
    Q_OBJECT
public:
    static constexpr QSize kDesignSize{640, 480};

    explicit TFormBase(QWidget* parent = nullptr);
    ~TFormBase() override;

    // The content layout; everything visible of a screen lives inside it.
    DockPanel* layGeral() const { return FlayGeral; }
    ETelaPanora TipoTela() const { return FTipoTela; }
    void SetTipoTela(ETelaPanora value) { FTipoTela = value; }

    // Nothing calls it: screens receive data through the controller's direct calls. Screens that
    // do not override it raise EAbstractError.
    virtual void OnReceiveMessage(const TProtMsg& pMessage);
    // A key the main window passes on while this screen is current; true when handled.
    virtual bool FormKeyDown(QKeyEvent* event);

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    QPointer<DockPanel> FlayGeral;
    ETelaPanora FTipoTela = ETelaPanora::tvGeral;
};

} // namespace panora
