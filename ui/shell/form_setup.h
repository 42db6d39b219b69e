#pragma once
// Setup screen: terminal name, company key, broker host and port, dashboard code.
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

class TFormSetup : public TFormBase {
    Q_OBJECT
public:
    static constexpr QSize kTamanhoProjeto{636, 432};
    static constexpr int kPortaPadrao = 5040;

    // `principal` receives IrParaPrincipal; it may be null.
    explicit TFormSetup(IMainWindow* principal = nullptr);

    TConfigPanora* Configuracao() const { return FConfiguracao; }
    // Stores the reference (not owned) and fills the fields from it; logs the ID read.
    void SetConfiguracao(TConfigPanora* value);
    // Where the reconnection after confirming goes; not owned, may be null.
    void SetControlador(IShellController* value) { FControlador = value; }

    // Confirm: store the fields, log them, save, reconnect, back to the menu. Throws
    // EConvertError when the ID field is not a whole number; nothing is changed then.
    void btnOKClick();
    // Back to the menu; nothing is changed.
    void btnCancelarClick();
    // Escape cancels; other keys are not handled.
    bool FormKeyDown(QKeyEvent* event) override;

    QTabWidget* tbcSetup() const { return FtbcSetup; }
    QLineEdit* edtDashBoardCodigo() const { return FedtDashBoardCodigo; }
    QLineEdit* edtEmpresaID() const { return FedtEmpresaID; }
    QLineEdit* edtServidorNome() const { return FedtServidorNome; }
    QLineEdit* edtServidorPorta() const { return FedtServidorPorta; }
    QLineEdit* edtID() const { return FedtID; }
    QLineEdit* edtNOME() const { return FedtNOME; }
    TZOQFMXButton* btnOK() const { return FbtnOK; }
    TZOQFMXButton* btnCancelar() const { return FbtnCancelar; }

private:
    QLineEdit* NovoCampo(QWidget* pagina, const QString& nome, const QString& rotulo, int x, int y, int largura);
    void AoClicarOK();

    IMainWindow* FPrincipal;
    IShellController* FControlador = nullptr;
    TConfigPanora* FConfiguracao = nullptr;
    QTabWidget* FtbcSetup;
    QLineEdit* FedtDashBoardCodigo;
    QLineEdit* FedtEmpresaID;
    QLineEdit* FedtServidorNome;
    QLineEdit* FedtServidorPorta;
    QLineEdit* FedtID;
    QLineEdit* FedtNOME;
    TZOQFMXButton* FbtnCancelar;
    TZOQFMXButton* FbtnOK;
};

} // namespace panora
