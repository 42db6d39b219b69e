#pragma once
// The form host: creates each screen form on first use, lifts its content layout onto a page of
// its own and from then on switches between those pages with a slide.
#include "ui/shell/form_base.h"

#include <QPointer>
#include <QString>
#include <QWidget>
#include <functional>
#include <memory>
#include <optional>
#include <stdexcept>
#include <typeindex>
#include <unordered_map>
#include <vector>

class QParallelAnimationGroup;

namespace panora {

// A blank layout name, or a form without the configured content layout.
class EFormHostError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

struct TControleTela {
    TFormBase* Objeto = nullptr; // the screen form
    QWidget* TabItem = nullptr;  // the page created for it
    std::type_index ClassType = typeid(void);
};

class TZOQFMXMainLayout : public QWidget {
    Q_OBJECT
public:
    using TFormFactory = std::function<std::unique_ptr<TFormBase>()>;
    // A form class: its identity and how to create one.
    struct TFormClass {
        std::type_index Tipo;
        TFormFactory Criar;
    };
    // The class T, created with copies of `args`.
    template <class T, class... Args>
    static TFormClass Classe(Args... args)
    {
        return {std::type_index(typeid(T)),
                [args...]() -> std::unique_ptr<TFormBase> { return std::make_unique<T>(args...); }};
    }

    // Duration of the slide between pages.
    static constexpr int kSlideMs = 250;
    // Name of the content layout after construction.
    static constexpr const char* kInitialMainLayoutName = "layConteudo";

    explicit TZOQFMXMainLayout(QWidget* AOwner = nullptr);
    ~TZOQFMXMainLayout() override;

    // Makes the screen of that class current, creating it on first use. Throws EFormHostError
    // when the new form has no child named MainLayoutName; nothing is kept then.
    TFormBase* OpenForm(const TFormClass& AClassType);
    template <class T>
    T* OpenForm()
    {
        return static_cast<T*>(OpenForm(Classe<T>()));
    }
    bool FormIsInMemory(std::type_index AClassType) const;
    template <class T>
    bool FormIsInMemory() const
    {
        return FormIsInMemory(typeid(T));
    }
    TFormBase* GetFormInMemory(std::type_index AClassType) const;
    template <class T>
    T* GetFormInMemory() const
    {
        return static_cast<T*>(GetFormInMemory(typeid(T)));
    }

    TFormBase* ActualForm() const { return FActualForm; }
    std::optional<std::type_index> ActualClass() const { return FActualClass; }
    void SetActualForm(TFormBase* AForm) { FActualForm = AForm; }
    void SetActualClass(std::optional<std::type_index> AClass) { FActualClass = AClass; }

    QString MainLayoutName() const { return FMainLayoutName; }
    // Throws EFormHostError("Nome inválido!") for a name that is blank after trimming.
    void SetMainLayoutName(const QString& value);

    // 0 switches pages at once (also done while the host is not visible).
    int SlideMs() const { return FSlideMs; }
    void SetSlideMs(int value) { FSlideMs = value; }

    int PageCount() const { return static_cast<int>(FLista.size()); }
    // The page in front (or coming to the front during a slide).
    QWidget* CurrentPage() const { return FCurrentPage; }
    bool Sliding() const { return FSlide != nullptr; }

Q_SIGNALS:
    // After every OpenForm, the form being current.
    void FormOpened(panora::TFormBase* form);
    // The current page has reached its place.
    void SlideFinished();

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    void ShowPage(QWidget* page);
    void FinishSlide();

    std::unordered_map<std::type_index, TControleTela> FLista;
    TFormBase* FActualForm = nullptr;
    QString FMainLayoutName;
    std::optional<std::type_index> FActualClass;
    // The host releases the forms after their pages.
    std::vector<std::unique_ptr<TFormBase>> FForms;
    int FSlideMs = kSlideMs;
    QPointer<QWidget> FCurrentPage;
    QPointer<QWidget> FLeavingPage;
    QParallelAnimationGroup* FSlide = nullptr;
};

} // namespace panora
