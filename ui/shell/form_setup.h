#pragma once
// Setup screen: terminal name, company key, broker host and ports, dashboard code.
#include "app/config_panora.h"
#include "app/screen_interfaces.h"
#include "ui/shell/form_base.h"

#include <stdexcept>

class QLabel;
class QLineEdit;
class QTabWidget;

namespace panora {

class TZOQFMXButton;

// A text that must be a whole number is not one.
class EConvertError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// The MQTT port field does not hold a port number; shown as it is.
class EInvalidMqttPort : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

class TFormSetup : public TFormBase {
    Q_OBJECT
public:
    static constexpr QSize kDesignSize{636, 432};
    static constexpr int kDefaultPort = 5040;

    // `pMainWindow` receives IrParaPrincipal; it may be null.
    explicit TFormSetup(IMainWindow* pMainWindow = nullptr);

    TConfigPanora* Configuracao() const { return FConfiguracao; }
    // Stores the reference (not owned) and fills the fields from it; logs the ID read.
    void SetConfiguracao(TConfigPanora* value);
    // Where the reconnection after confirming goes; not owned, may be null.
    void SetController(IShellController* value) { FController = value; }

    // Confirm: store the fields, log them, save, reconnect, back to the menu. Throws
    // EConvertError when the ID field is not a whole number, and EInvalidMqttPort when the MQTT
    // port field is not 1..65535; nothing is changed then. Errors of the OK button end the
    // confirmation at the error boundary, which shows them.
    void btnOKClick();
    // Back to the menu; nothing is changed.
    void btnCancelarClick();
    // Escape cancels; other keys are not handled.
    bool FormKeyDown(QKeyEvent* event) override;

private:
    QLineEdit* NewField(QWidget* page, const QString& name, const QString& caption, int x, int y, int width);

    IMainWindow* FMainWindow;
    IShellController* FController = nullptr;
    TConfigPanora* FConfiguracao = nullptr;
    QTabWidget* FtbcSetup;
    QLineEdit* FedtDashBoardCodigo;
    QLineEdit* FedtEmpresaID;
    QLineEdit* FedtServidorNome;
    QLineEdit* FedtServidorPorta;
    QLineEdit* FedtMqttPort;
    QLineEdit* FedtID;
    QLineEdit* FedtNOME;
    TZOQFMXButton* FbtnCancelar;
    TZOQFMXButton* FbtnOK;
};

} // namespace panora
