#include "ui/shell/form_setup.h"

#include "app/register_log.h"
#include "ui/shell/estilo.h"
#include "ui/shell/zoq_fmx_button.h"

#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QRegularExpression>
#include <QTabWidget>

namespace panora {
namespace {

// Optional sign and decimal digits only, in 32-bit range.
bool paraInteiro(const QString& texto, int& valor)
{
    static const QRegularExpression inteiro(QStringLiteral("^[+-]?[0-9]+$"));
    if (!inteiro.match(texto).hasMatch())
        return false;
    bool ok = false;
    const int v = texto.toInt(&ok);
    if (ok)
        valor = v;
    return ok;
}

void log(const QString& linha)
{
    TRegisterLog::i().Log(linha);
}

} // namespace

TFormSetup::TFormSetup(IMainWindow* principal)
    : FPrincipal(principal)
    , FtbcSetup(new QTabWidget)
{
    setWindowTitle(QStringLiteral("Setup"));
    resize(kTamanhoProjeto);

    auto* botoes = new TDockPanel;
    botoes->setObjectName(QStringLiteral("layBotoes"));
    FbtnOK = new TZOQFMXButton;
    FbtnOK->setObjectName(QStringLiteral("btnOK"));
    FbtnOK->SetTipo(ETipoBotao::Confirmacao);
    FbtnOK->SetTitulo(QStringLiteral("OK"));
    FbtnCancelar = new TZOQFMXButton;
    FbtnCancelar->setObjectName(QStringLiteral("btnCancelar"));
    FbtnCancelar->SetTipo(ETipoBotao::Cancelamento);
    FbtnCancelar->SetTitulo(QStringLiteral("CANCELAR"));
    // Right-docked: the first added is the rightmost.
    botoes->AddChild(FbtnOK, {EDockAlign::Right, {110, 66}, {0, 3, 0, 3}});
    botoes->AddChild(FbtnCancelar, {EDockAlign::Right, {110, 66}, {0, 3, 10, 3}});
    layGeral()->AddChild(botoes, {EDockAlign::Bottom, {0, 72}, {15, 0, 15, 15}});

    FtbcSetup->setObjectName(QStringLiteral("tbcSetup"));
    layGeral()->AddChild(FtbcSetup, {EDockAlign::Client, {}, {15, 15, 15, 15}});

    auto* cnc = new QWidget;
    FedtDashBoardCodigo = NovoCampo(cnc, QStringLiteral("edtDashBoardCodigo"), QStringLiteral("CÓDIGO"), 16, 16, 184);
    FedtDashBoardCodigo->setClearButtonEnabled(true);

    auto* mensageria = new QWidget;
    FedtEmpresaID = NovoCampo(mensageria, QStringLiteral("edtEmpresaID"), QStringLiteral("IDENTIFICAÇÃO EMPRESA"), 16,
                              16, 567);
    FedtServidorNome = NovoCampo(mensageria, QStringLiteral("edtServidorNome"), QStringLiteral("SERVIDOR"), 16, 106, 307);
    FedtServidorPorta = NovoCampo(mensageria, QStringLiteral("edtServidorPorta"), QStringLiteral("PORTA"), 342, 106, 241);
    for (QLineEdit* e : {FedtEmpresaID, FedtServidorNome, FedtServidorPorta})
        e->setClearButtonEnabled(true);

    auto* identificacao = new QWidget;
    FedtID = NovoCampo(identificacao, QStringLiteral("edtID"), QStringLiteral("ID"), 16, 16, 184);
    FedtID->setReadOnly(true);
    FedtID->setPlaceholderText(QStringLiteral("0"));
    FedtNOME = NovoCampo(identificacao, QStringLiteral("edtNOME"), QStringLiteral("NOME"), 16, 106, 564);

    FtbcSetup->addTab(cnc, QStringLiteral("CNC MONITOR"));
    FtbcSetup->addTab(mensageria, QStringLiteral("MENSAGERIA"));
    FtbcSetup->addTab(identificacao, QStringLiteral("IDENTIFICAÇÃO"));
    FtbcSetup->setCurrentWidget(identificacao);

    connect(FbtnOK, &TZOQFMXButton::Clicado, this, &TFormSetup::AoClicarOK);
    connect(FbtnCancelar, &TZOQFMXButton::Clicado, this, &TFormSetup::btnCancelarClick);
}

QLineEdit* TFormSetup::NovoCampo(QWidget* pagina, const QString& nome, const QString& rotulo, int x, int y,
                                 int largura)
{
    auto* label = new QLabel(rotulo, pagina);
    label->setObjectName(QStringLiteral("lbl") + nome.mid(3));
    label->setFont(FonteRoboto(20));
    label->setGeometry(x, y, largura, 30);
    auto* edit = new QLineEdit(pagina);
    edit->setObjectName(nome);
    edit->setGeometry(x, y + 34, largura, 44);
    return edit;
}

void TFormSetup::SetConfiguracao(TConfigPanora* value)
{
    FConfiguracao = value;
    if (!FConfiguracao)
        return;
    FedtDashBoardCodigo->setText(FConfiguracao->DASHBOARD_CODIGO());
    FedtID->setText(QString::number(FConfiguracao->ID()));
    log(QStringLiteral("onde le o ID do aqr .zoq =") + QString::number(FConfiguracao->ID()));
    FedtNOME->setText(FConfiguracao->Nome());
    FedtEmpresaID->setText(FConfiguracao->Mensageria().Chave());
    FedtServidorNome->setText(FConfiguracao->Mensageria().IP());
    FedtServidorPorta->setText(QString::number(FConfiguracao->Mensageria().Porta()));
}

void TFormSetup::btnOKClick()
{
    if (!FConfiguracao)
        return;
    TConfigPanora& config = *FConfiguracao;

    int id = 0;
    if (!paraInteiro(FedtID->text(), id))
        throw EConvertError(QStringLiteral("'%1' não é um valor inteiro válido").arg(FedtID->text()).toStdString());
    config.SetID(id);
    log(QStringLiteral("Onde salva o ID da tela no .zoq =") + QString::number(id));

    config.SetNome(FedtNOME->text());
    log(QStringLiteral("Nome =") + config.Nome());

    log(QStringLiteral("DASHBOARD_CODIGO =") + config.DASHBOARD_CODIGO());
    if (FedtDashBoardCodigo->text() != config.DASHBOARD_CODIGO())
        config.SetDASHBOARD_CODIGO(FedtDashBoardCodigo->text());

    config.Mensageria().SetChave(FedtEmpresaID->text());
    log(QStringLiteral("Chave =") + config.Mensageria().Chave());

    config.Mensageria().SetIP(FedtServidorNome->text());
    log(QStringLiteral("IP =") + config.Mensageria().IP());

    int porta = kPortaPadrao;
    paraInteiro(FedtServidorPorta->text(), porta);
    config.Mensageria().SetPorta(porta);
    log(QStringLiteral("Porta =") + QString::number(porta));

    config.SalvarConfiguracao();

    if (FControlador) {
        FControlador->MensageriaDesconectar();
        try {
            FControlador->MensageriaConectar();
        } catch (const std::exception& e) {
            TRegisterLog::i().Log(QStringLiteral("Erro ao conectar: ") + QString::fromUtf8(e.what()));
        }
    }
    if (FPrincipal)
        FPrincipal->IrParaPrincipal();
}

void TFormSetup::btnCancelarClick()
{
    if (FPrincipal)
        FPrincipal->IrParaPrincipal();
}

bool TFormSetup::FormKeyDown(QKeyEvent* event)
{
    if (event->key() != Qt::Key_Escape)
        return false;
    btnCancelarClick();
    return true;
}

void TFormSetup::AoClicarOK()
{
    // Errors end the confirmation and are reported to the person at the terminal.
    try {
        btnOKClick();
    } catch (const std::exception& e) {
        if (FPrincipal)
            FPrincipal->MostrarMensagem(QString::fromUtf8(e.what()));
    }
}

} // namespace panora
