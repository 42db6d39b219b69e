/*
 * Lets the operator edit the terminal's configuration on three tabs and write it back.
 * SetConfiguracao copies a TConfigPanora into the fields. btnOKClick checks the ID and MQTT port
 * before changing anything, then stores every field, logs it, saves, and asks the controller to
 * disconnect and reconnect messaging. OK, Cancel and Escape all end with IrParaPrincipal on the
 * main window, if one was given; OK returns early, without navigating, when no configuration is
 * set.
 */
#include "ui/shell/form_setup.h"

#include "app/register_log.h"
#include "ui/shell/style.h"
#include "ui/shell/zoq_fmx_button.h"

#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QRegularExpression>
#include <QTabWidget>

namespace panora {
namespace {

// Optional sign and decimal digits only, in 32-bit range.
bool toWholeNumber(const QString& text, int& value)
{
    // The pattern rejects blanks, spaces and anything but digits before toInt runs. toInt then
    // rejects values outside int range, such as "99999999999".
    static const QRegularExpression wholeNumber(QStringLiteral("^[+-]?[0-9]+$"));
    if (!wholeNumber.match(text).hasMatch())
        return false;
    bool ok = false;
    const int v = text.toInt(&ok);
    // On failure `value` is left untouched, so callers can preload a default.
    if (ok)
        value = v;
    return ok;
}

void log(const QString& line)
{
    TRegisterLog::i().Log(line);
}

} // namespace

TFormSetup::TFormSetup(IMainWindow* pMainWindow)
    : FMainWindow(pMainWindow)
    , FtbcSetup(new QTabWidget)
{
    setWindowTitle(QStringLiteral("Setup"));
    resize(kDesignSize);

    auto* buttons = new DockPanel;
    buttons->setObjectName(QStringLiteral("layBotoes"));
    FbtnOK = new TZOQFMXButton;
    FbtnOK->setObjectName(QStringLiteral("btnOK"));
    FbtnOK->SetTipo(ETipoBotao::Confirmacao);
    FbtnOK->SetTitulo(QStringLiteral("OK"));
    FbtnCancelar = new TZOQFMXButton;
    FbtnCancelar->setObjectName(QStringLiteral("btnCancelar"));
    FbtnCancelar->SetTipo(ETipoBotao::Cancelamento);
    FbtnCancelar->SetTitulo(QStringLiteral("CANCELAR"));
    // Right-docked: the first added is the rightmost.
    buttons->addChild(FbtnOK, {DockAlign::Right, {110, 66}, {0, 3, 0, 3}});
    buttons->addChild(FbtnCancelar, {DockAlign::Right, {110, 66}, {0, 3, 10, 3}});
    layGeral()->addChild(buttons, {DockAlign::Bottom, {0, 72}, {15, 0, 15, 15}});

    FtbcSetup->setObjectName(QStringLiteral("tbcSetup"));
    layGeral()->addChild(FtbcSetup, {DockAlign::Client, {}, {15, 15, 15, 15}});

    auto* cnc = new QWidget;
    FedtDashBoardCodigo = NewField(cnc, QStringLiteral("edtDashBoardCodigo"), QStringLiteral("CÓDIGO"), 16, 16, 184);
    FedtDashBoardCodigo->setClearButtonEnabled(true);

    auto* mensageria = new QWidget;
    FedtEmpresaID = NewField(mensageria, QStringLiteral("edtEmpresaID"), QStringLiteral("IDENTIFICAÇÃO EMPRESA"), 16,
                              16, 567);
    // The broker host, its MQTT port beside it, and the server port at the right edge, in the
    // row's 567 units with gaps of 19.
    FedtServidorNome = NewField(mensageria, QStringLiteral("edtServidorNome"), QStringLiteral("SERVIDOR"), 16, 106, 280);
    FedtMqttPort = NewField(mensageria, QStringLiteral("edtMqttPort"), QStringLiteral("PORTA MQTT"), 315, 106, 130);
    FedtServidorPorta = NewField(mensageria, QStringLiteral("edtServidorPorta"), QStringLiteral("PORTA"), 464, 106, 119);
    for (QLineEdit* e : {FedtEmpresaID, FedtServidorNome, FedtMqttPort, FedtServidorPorta})
        e->setClearButtonEnabled(true);

    auto* identificacao = new QWidget;
    FedtID = NewField(identificacao, QStringLiteral("edtID"), QStringLiteral("ID"), 16, 16, 184);
    // The ID can only be shown, not typed. Its placeholder "0" appears while no configuration has
    // filled it.
    FedtID->setReadOnly(true);
    FedtID->setPlaceholderText(QStringLiteral("0"));
    FedtNOME = NewField(identificacao, QStringLiteral("edtNOME"), QStringLiteral("NOME"), 16, 106, 564);

    FtbcSetup->addTab(cnc, QStringLiteral("CNC MONITOR"));
    FtbcSetup->addTab(mensageria, QStringLiteral("MENSAGERIA"));
    FtbcSetup->addTab(identificacao, QStringLiteral("IDENTIFICAÇÃO"));
    // The identification tab is the one in front when the screen opens.
    FtbcSetup->setCurrentWidget(identificacao);

    connect(FbtnOK, &TZOQFMXButton::clicked, this, &TFormSetup::btnOKClick);
    connect(FbtnCancelar, &TZOQFMXButton::clicked, this, &TFormSetup::btnCancelarClick);
}

QLineEdit* TFormSetup::NewField(QWidget* page, const QString& name, const QString& caption, int x, int y, int width)
{
    auto* label = new QLabel(caption, page);
    // The label's name swaps the three-letter prefix, so "edtNOME" gets "lblNOME".
    label->setObjectName(QStringLiteral("lbl") + name.mid(3));
    label->setFont(robotoFont(20));
    // The caption is 30 units high. The edit starts 4 units below it and is 44 high, so a field
    // whose caption is at y 106 has its edit from 140 to 184.
    label->setGeometry(x, y, width, 30);
    auto* edit = new QLineEdit(page);
    edit->setObjectName(name);
    edit->setGeometry(x, y + 34, width, 44);
    return edit;
}

void TFormSetup::SetConfiguracao(TConfigPanora* value)
{
    FConfiguracao = value;
    // A null configuration is stored, but the fields keep whatever they showed before.
    if (!FConfiguracao)
        return;
    FedtDashBoardCodigo->setText(FConfiguracao->DASHBOARD_CODIGO());
    FedtID->setText(QString::number(FConfiguracao->ID()));
    log(QStringLiteral("onde le o ID do aqr .zoq =") + QString::number(FConfiguracao->ID()));
    FedtNOME->setText(FConfiguracao->Nome());
    FedtEmpresaID->setText(FConfiguracao->Mensageria().Chave());
    FedtServidorNome->setText(FConfiguracao->Mensageria().IP());
    FedtServidorPorta->setText(QString::number(FConfiguracao->Mensageria().Porta()));
    FedtMqttPort->setText(QString::number(FConfiguracao->Mensageria().MqttPort()));
}

void TFormSetup::btnOKClick()
{
    if (!FConfiguracao)
        return;
    TConfigPanora& config = *FConfiguracao;

    // Both checks come before the first setter. A bad ID or MQTT port throws with the
    // configuration still unchanged and nothing saved.
    int id = 0;
    if (!toWholeNumber(FedtID->text(), id))
        throw EConvertError(QStringLiteral("'%1' não é um valor inteiro válido").arg(FedtID->text()).toStdString());
    int mqttPort = 0;
    if (!ParseMqttPort(FedtMqttPort->text(), mqttPort))
        throw EInvalidMqttPort(
            QStringLiteral("Porta MQTT inválida: '%1'. Informe um número de 1 a 65535.").arg(FedtMqttPort->text()).toStdString());
    config.SetID(id);
    log(QStringLiteral("Onde salva o ID da tela no .zoq =") + QString::number(id));

    config.SetNome(FedtNOME->text());
    log(QStringLiteral("Nome =") + config.Nome());

    log(QStringLiteral("DASHBOARD_CODIGO =") + config.DASHBOARD_CODIGO());
    // The dashboard code is written only when the text differs from the stored value.
    if (FedtDashBoardCodigo->text() != config.DASHBOARD_CODIGO())
        config.SetDASHBOARD_CODIGO(FedtDashBoardCodigo->text());

    config.Mensageria().SetChave(FedtEmpresaID->text());
    log(QStringLiteral("Chave =") + config.Mensageria().Chave());

    config.Mensageria().SetIP(FedtServidorNome->text());
    log(QStringLiteral("IP =") + config.Mensageria().IP());

    // An unreadable server port falls back to kDefaultPort (5040) instead of throwing, because
    // toWholeNumber leaves `port` as it is on failure.
    int port = kDefaultPort;
    toWholeNumber(FedtServidorPorta->text(), port);
    config.Mensageria().SetPorta(port);
    log(QStringLiteral("Porta =") + QString::number(port));

    config.Mensageria().SetMqttPort(mqttPort);
    log(QStringLiteral("Porta MQTT =") + QString::number(mqttPort));

    // Everything is saved before reconnecting, so the new connection uses the stored values.
    config.SalvarConfiguracao();

    if (FController) {
        FController->MensageriaDesconectar();
        // A failure to connect is only logged. The screen still goes back to the menu with the new
        // settings saved.
        try {
            FController->MensageriaConectar();
        } catch (const std::exception& e) {
            TRegisterLog::i().Log(QStringLiteral("Erro ao conectar: ") + QString::fromUtf8(e.what()));
        }
    }
    if (FMainWindow)
        FMainWindow->IrParaPrincipal();
}

void TFormSetup::btnCancelarClick()
{
    if (FMainWindow)
        FMainWindow->IrParaPrincipal();
}

bool TFormSetup::FormKeyDown(QKeyEvent* event)
{
    if (event->key() != Qt::Key_Escape)
        return false;
    btnCancelarClick();
    // Returning true marks Escape as handled; every other key returns false.
    return true;
}

} // namespace panora
