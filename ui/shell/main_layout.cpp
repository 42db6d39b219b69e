#include "ui/shell/main_layout.h"

#include <QEasingCurve>
#include <QParallelAnimationGroup>
#include <QPropertyAnimation>
#include <QVBoxLayout>

namespace panora {

TZOQFMXMainLayout::TZOQFMXMainLayout(QWidget* AOwner)
    : QWidget(AOwner)
    , FMainLayoutName(QString::fromLatin1(kMainLayoutNameInicial))
{
}

TZOQFMXMainLayout::~TZOQFMXMainLayout()
{
    delete FAnimacao;
    FAnimacao = nullptr;
    for (auto& [tipo, controle] : FLista)
        delete controle.TabItem;
    FLista.clear();
    FForms.clear();
}

void TZOQFMXMainLayout::SetMainLayoutName(const QString& value)
{
    if (value.trimmed().isEmpty())
        throw EFormHostError("Nome inválido!");
    FMainLayoutName = value;
}

bool TZOQFMXMainLayout::FormIsInMemory(std::type_index AClassType) const
{
    return FLista.count(AClassType) != 0;
}

TFormBase* TZOQFMXMainLayout::GetFormInMemory(std::type_index AClassType) const
{
    const auto it = FLista.find(AClassType);
    return it == FLista.end() ? nullptr : it->second.Objeto;
}

TFormBase* TZOQFMXMainLayout::OpenForm(const TFormClass& AClassType)
{
    auto it = FLista.find(AClassType.Tipo);
    if (it == FLista.end()) {
        std::unique_ptr<TFormBase> form = AClassType.Criar();
        QWidget* conteudo = form->findChild<QWidget*>(FMainLayoutName);
        if (!conteudo) {
            throw EFormHostError(
                QStringLiteral("Formulário não contem um \"%1\"").arg(FMainLayoutName).toStdString());
        }
        auto* pagina = new QWidget(this);
        pagina->setObjectName(QStringLiteral("tab") + FMainLayoutName);
        pagina->hide();
        auto* box = new QVBoxLayout(pagina);
        box->setContentsMargins(0, 0, 0, 0);
        box->addWidget(conteudo);
        conteudo->show();
        TFormBase* objeto = form.get();
        FForms.push_back(std::move(form));
        it = FLista.emplace(AClassType.Tipo, TControleTela{objeto, pagina, AClassType.Tipo}).first;
    }
    FActualForm = it->second.Objeto;
    FActualClass = AClassType.Tipo;
    MostrarPagina(it->second.TabItem);
    Q_EMIT FormAberto(FActualForm);
    return FActualForm;
}

void TZOQFMXMainLayout::MostrarPagina(QWidget* pagina)
{
    ConcluirTransicao();
    QWidget* anterior = FPaginaAtual;
    FPaginaAtual = pagina;
    const bool instantaneo = !anterior || anterior == pagina || FTransicaoMs <= 0 || !isVisible() || width() <= 0;
    if (instantaneo) {
        if (anterior && anterior != pagina)
            anterior->hide();
        pagina->setGeometry(rect());
        pagina->show();
        pagina->raise();
        Q_EMIT TransicaoConcluida();
        return;
    }

    // The new page slides in from the right while the old one leaves to the left.
    const int largura = width();
    pagina->setGeometry(rect().translated(largura, 0));
    pagina->show();
    pagina->raise();
    FPaginaSaindo = anterior;

    FAnimacao = new QParallelAnimationGroup(this);
    auto* sai = new QPropertyAnimation(anterior, "pos", FAnimacao);
    sai->setStartValue(QPoint(0, 0));
    sai->setEndValue(QPoint(-largura, 0));
    auto* entra = new QPropertyAnimation(pagina, "pos", FAnimacao);
    entra->setStartValue(QPoint(largura, 0));
    entra->setEndValue(QPoint(0, 0));
    for (QPropertyAnimation* a : {sai, entra}) {
        a->setDuration(FTransicaoMs);
        a->setEasingCurve(QEasingCurve::OutCubic);
    }
    connect(FAnimacao, &QAbstractAnimation::finished, this, &TZOQFMXMainLayout::ConcluirTransicao);
    FAnimacao->start();
}

void TZOQFMXMainLayout::ConcluirTransicao()
{
    if (!FAnimacao)
        return;
    QParallelAnimationGroup* animacao = FAnimacao;
    FAnimacao = nullptr;
    animacao->stop();
    animacao->deleteLater();
    if (FPaginaSaindo) {
        FPaginaSaindo->hide();
        FPaginaSaindo->move(0, 0);
        FPaginaSaindo = nullptr;
    }
    if (FPaginaAtual)
        FPaginaAtual->setGeometry(rect());
    Q_EMIT TransicaoConcluida();
}

void TZOQFMXMainLayout::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    ConcluirTransicao();
    if (FPaginaAtual)
        FPaginaAtual->setGeometry(rect());
}

} // namespace panora
