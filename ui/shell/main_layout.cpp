/*
 * Hosts forms by type, one page in front at a time. OpenForm creates a form the first time its
 * type is asked for and moves the form's child named FMainLayoutName into a new hidden page. Later
 * calls reuse that form and page. ShowPage switches pages at once or with a slide; FinishSlide and
 * resizes end any running slide.
 */
#include "ui/shell/main_layout.h"

#include "app/error_boundary.h"

#include <QEasingCurve>
#include <QParallelAnimationGroup>
#include <QPropertyAnimation>
#include <QVBoxLayout>

namespace panora {

TZOQFMXMainLayout::TZOQFMXMainLayout(QWidget* AOwner)
    : QWidget(AOwner)
    , FMainLayoutName(QString::fromLatin1(kInitialMainLayoutName))
{
}

TZOQFMXMainLayout::~TZOQFMXMainLayout()
{
    // The running animation goes first. The pages are then deleted with the content moved into
    // them, before the forms in FForms are released.
    delete FSlide;
    FSlide = nullptr;
    for (auto& [tipo, control] : FLista)
        delete control.TabItem;
    FLista.clear();
    FForms.clear();
}

void TZOQFMXMainLayout::SetMainLayoutName(const QString& value)
{
    // A blank or whitespace-only name throws and the current name stays.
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
        QWidget* content = form->findChild<QWidget*>(FMainLayoutName);
        // A form without the named child throws here; the unique_ptr destroys it and nothing is
        // registered.
        if (!content) {
            throw EFormHostError(
                QStringLiteral("Formulário não contem um \"%1\"").arg(FMainLayoutName).toStdString());
        }
        auto* page = new QWidget(this);
        page->setObjectName(QStringLiteral("tab") + FMainLayoutName);
        page->hide();
        auto* box = new QVBoxLayout(page);
        box->setContentsMargins(0, 0, 0, 0);
        box->addWidget(content);
        content->show();
        TFormBase* created = form.get();
        FForms.push_back(std::move(form));
        it = FLista.emplace(AClassType.Tipo, TControleTela{created, page, AClassType.Tipo}).first;
    }
    // Whether new or reused, the form becomes current and FormOpened is emitted on every call.
    FActualForm = it->second.Objeto;
    FActualClass = AClassType.Tipo;
    ShowPage(it->second.TabItem);
    Q_EMIT FormOpened(FActualForm);
    return FActualForm;
}

void TZOQFMXMainLayout::ShowPage(QWidget* page)
{
    // Any running slide is ended first, so only one animation ever runs and the page that was
    // leaving is hidden.
    FinishSlide();
    QWidget* previous = FCurrentPage;
    FCurrentPage = page;
    // The switch is immediate for the first page, for the same page again, with no slide time, or
    // while the host is hidden or has no width.
    const bool atOnce = !previous || previous == page || FSlideMs <= 0 || !isVisible() || width() <= 0;
    if (atOnce) {
        if (previous && previous != page)
            previous->hide();
        page->setGeometry(rect());
        page->show();
        page->raise();
        Q_EMIT SlideFinished();
        return;
    }

    // The new page slides in from the right while the old one leaves to the left.
    const int width = this->width();
    // With a width of 800, the new page starts at x 800 and the old one moves to -800.
    page->setGeometry(rect().translated(width, 0));
    page->show();
    page->raise();
    FLeavingPage = previous;

    FSlide = new QParallelAnimationGroup(this);
    auto* leaving = new QPropertyAnimation(previous, "pos", FSlide);
    leaving->setStartValue(QPoint(0, 0));
    leaving->setEndValue(QPoint(-width, 0));
    auto* coming = new QPropertyAnimation(page, "pos", FSlide);
    coming->setStartValue(QPoint(width, 0));
    coming->setEndValue(QPoint(0, 0));
    for (QPropertyAnimation* a : {leaving, coming}) {
        a->setDuration(FSlideMs);
        a->setEasingCurve(QEasingCurve::OutCubic);
    }
    connect(FSlide, &QAbstractAnimation::finished, this,
            guarded("TZOQFMXMainLayout::FinishSlide", [this] { FinishSlide(); }));
    FSlide->start();
}

void TZOQFMXMainLayout::FinishSlide()
{
    if (!FSlide)
        return;
    QParallelAnimationGroup* slide = FSlide;
    // FSlide is cleared before stopping, so any call back into FinishSlide returns at once. The
    // group is deleted later because this may run from its own finished signal.
    FSlide = nullptr;
    slide->stop();
    slide->deleteLater();
    if (FLeavingPage) {
        FLeavingPage->hide();
        // The leaving page is moved back to the origin so it sits in place the next time it is
        // shown.
        FLeavingPage->move(0, 0);
        FLeavingPage = nullptr;
    }
    if (FCurrentPage)
        FCurrentPage->setGeometry(rect());
    Q_EMIT SlideFinished();
}

void TZOQFMXMainLayout::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    // A resize cancels a slide and fits the current page to the new size.
    FinishSlide();
    if (FCurrentPage)
        FCurrentPage->setGeometry(rect());
}

} // namespace panora
