/*
 * Tests TZOQFMXMainLayout, a host that builds each screen from a class object, moves the screen's
 * named content layout onto a page of its own, and shows one page at a time. Opening a class a
 * second time reuses the instance and page it already made, and the host keeps the current form
 * and class up to date. A blank layout name, or a screen without a layout of that name, throws
 * EFormHostError and leaves the pages and current form as they were. When the host is visible, a
 * switch slides the new page in, and the old page is hidden once SlideFinished fires.
 */
#include "shell_fixture.h"
#include "tests/support/wait.h"
#include "ui/shell/main_layout.h"

#include <QSignalSpy>

#include <gtest/gtest.h>

using namespace panora;
using namespace panora::test;

namespace {

// A screen whose content layout carries another name than the host expects.
class WrongLayoutScreen : public TFormBase {
public:
    // The content layout gets a different name, so the host cannot find "layGeral" in this screen
    // and the opening fails.
    WrongLayoutScreen() { layGeral()->setObjectName(QStringLiteral("layConteudoErrado")); }
};

// A screen that counts its creations and has something inside its content.
class CountingScreen : public TFormBase {
public:
    // Each construction adds one to the caller's counter, so a test can prove that the host builds
    // the screen only once; the "campo" child shows that the content's children move along with
    // it.
    explicit CountingScreen(int* created)
    {
        ++*created;
        auto* field = new QWidget;
        field->setObjectName(QStringLiteral("campo"));
        layGeral()->addChild(field, {DockAlign::Client});
    }
};

// Returns the message of the EFormHostError that the action throws, or "<no error>" if it throws
// nothing; other exception types are not caught here.
std::string errorOf(const std::function<void()>& action)
{
    try {
        action();
    } catch (const EFormHostError& e) {
        return e.what();
    }
    return "<no error>";
}

} // namespace

TEST(FormHost, CreatesOnceReusesThePageAndTracksTheCurrentForm)
{
    TZOQFMXMainLayout host;
    host.resize(400, 300);
    // The host starts out looking for "layConteudo", but the test screens name their content
    // "layGeral".
    host.SetMainLayoutName(QStringLiteral("layGeral"));
    EXPECT_EQ(host.ActualForm(), nullptr);
    EXPECT_FALSE(host.ActualClass().has_value());

    int createdA = 0;
    // The same class object is kept so that every later OpenForm call names this one class.
    const auto classeA = TZOQFMXMainLayout::Classe<CountingScreen>(&createdA);
    TFormBase* a = host.OpenForm(classeA);
    QWidget* pageA = host.CurrentPage();
    ASSERT_NE(a, nullptr);
    // The content moved onto the host's page, with everything inside it.
    EXPECT_EQ(a->layGeral()->parentWidget(), pageA);
    EXPECT_EQ(pageA->parentWidget(), &host);
    EXPECT_NE(pageA->findChild<QWidget*>(QStringLiteral("campo")), nullptr);

    TFormBase* b = host.OpenForm<OtherFakeScreen>();
    EXPECT_TRUE(host.FormIsInMemory(typeid(CountingScreen)));
    EXPECT_TRUE(host.FormIsInMemory<OtherFakeScreen>());
    EXPECT_FALSE(host.FormIsInMemory<FakeScreen>());
    EXPECT_EQ(host.GetFormInMemory<FakeScreen>(), nullptr);
    EXPECT_EQ(host.ActualForm(), b);
    // Opening another class leaves the earlier instance in memory but hides its page.
    EXPECT_TRUE(pageA->isHidden());

    EXPECT_EQ(host.OpenForm(classeA), a);
    // Opening the form that is already current returns the same instance without making another
    // page.
    EXPECT_EQ(host.OpenForm(classeA), a); // the current one again
    EXPECT_EQ(createdA, 1);
    EXPECT_EQ(host.PageCount(), 2);
    EXPECT_EQ(host.CurrentPage(), pageA);
    EXPECT_FALSE(pageA->isHidden());
    // The page that is brought back fills the whole host rectangle.
    EXPECT_EQ(pageA->geometry(), host.rect());
    EXPECT_EQ(host.ActualForm(), a);
    EXPECT_EQ(host.ActualClass(), std::type_index(typeid(CountingScreen)));
    EXPECT_EQ(host.GetFormInMemory(typeid(CountingScreen)), a);
}

TEST(FormHost, RejectsBlankNamesAndFormsWithoutTheContentLayout)
{
    TZOQFMXMainLayout host;
    EXPECT_EQ(host.MainLayoutName(), u"layConteudo");
    for (const QString& name : {QString(), QStringLiteral("   ")})
        EXPECT_EQ(errorOf([&] { host.SetMainLayoutName(name); }), "Nome inválido!");
    EXPECT_EQ(host.MainLayoutName(), u"layConteudo");

    // Every screen names its content "layGeral"; the host still looks for "layConteudo".
    EXPECT_EQ(errorOf([&] { host.OpenForm<FakeScreen>(); }), "Formulário não contem um \"layConteudo\"");
    // A failed opening leaves no page, no direct child widget and no instance behind.
    EXPECT_EQ(host.PageCount(), 0);
    EXPECT_TRUE(host.findChildren<QWidget*>(QString(), Qt::FindDirectChildrenOnly).isEmpty());
    EXPECT_FALSE(host.FormIsInMemory<FakeScreen>());

    host.SetMainLayoutName(QStringLiteral("layGeral"));
    TFormBase* current = host.OpenForm<FakeScreen>();
    // A failure after a good opening keeps the earlier form current and adds nothing to the host.
    EXPECT_EQ(errorOf([&] { host.OpenForm<WrongLayoutScreen>(); }), "Formulário não contem um \"layGeral\"");
    EXPECT_EQ(host.ActualForm(), current);
    EXPECT_EQ(host.PageCount(), 1);
    EXPECT_EQ(host.findChildren<QWidget*>(QString(), Qt::FindDirectChildrenOnly).size(), 1);
}

TEST(FormHost, SlidesTheNewPageInAndHidesTheOldOne)
{
    QWidget window;
    window.resize(300, 200);
    // The host sits inside a shown window, so the switch really animates, here over 60.
    auto* host = new TZOQFMXMainLayout(&window);
    host->setGeometry(window.rect());
    host->SetMainLayoutName(QStringLiteral("layGeral"));
    host->SetSlideMs(60);
    window.show();

    host->OpenForm<FakeScreen>();
    QWidget* first = host->CurrentPage();
    // The first page has no earlier page to slide away from, so it simply appears.
    EXPECT_FALSE(host->Sliding()); // nothing to slide from

    QSignalSpy finished(host, &TZOQFMXMainLayout::SlideFinished);
    host->OpenForm<OtherFakeScreen>();
    QWidget* second = host->CurrentPage();
    EXPECT_TRUE(host->Sliding());
    // While the slide runs, the old page stays visible.
    EXPECT_FALSE(first->isHidden());
    ASSERT_TRUE(waitUntil([&] { return finished.count() == 1; }, 5000));
    EXPECT_FALSE(host->Sliding());
    EXPECT_TRUE(first->isHidden());
    EXPECT_EQ(second->geometry(), host->rect());

    // A switch during a slide ends the running one first.
    host->OpenForm<FakeScreen>();
    host->OpenForm<OtherFakeScreen>();
    ASSERT_TRUE(waitUntil([&] { return !host->Sliding(); }, 5000));
    EXPECT_TRUE(first->isHidden());
    EXPECT_FALSE(second->isHidden());
    EXPECT_EQ(second->geometry(), host->rect());
    // The interrupted slide has moved the first page, but it ends with the page back at the
    // origin.
    EXPECT_EQ(first->pos(), QPoint(0, 0));
}
