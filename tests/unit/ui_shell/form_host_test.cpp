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
    WrongLayoutScreen() { layGeral()->setObjectName(QStringLiteral("layConteudoErrado")); }
};

// A screen that counts its creations and has something inside its content.
class CountingScreen : public TFormBase {
public:
    explicit CountingScreen(int* criadas)
    {
        ++*criadas;
        auto* campo = new QWidget;
        campo->setObjectName(QStringLiteral("campo"));
        layGeral()->AddChild(campo, {EDockAlign::Client});
    }
};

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
    host.SetMainLayoutName(QStringLiteral("layGeral"));
    EXPECT_EQ(host.ActualForm(), nullptr);
    EXPECT_FALSE(host.ActualClass().has_value());

    int criadasA = 0;
    const auto classeA = TZOQFMXMainLayout::Classe<CountingScreen>(&criadasA);
    TFormBase* a = host.OpenForm(classeA);
    QWidget* paginaA = host.PaginaAtual();
    ASSERT_NE(a, nullptr);
    // The content moved onto the host's page, with everything inside it.
    EXPECT_EQ(a->layGeral()->parentWidget(), paginaA);
    EXPECT_EQ(paginaA->parentWidget(), &host);
    EXPECT_NE(paginaA->findChild<QWidget*>(QStringLiteral("campo")), nullptr);

    TFormBase* b = host.OpenForm<OtherFakeScreen>();
    EXPECT_TRUE(host.FormIsInMemory(typeid(CountingScreen)));
    EXPECT_TRUE(host.FormIsInMemory<OtherFakeScreen>());
    EXPECT_FALSE(host.FormIsInMemory<FakeScreen>());
    EXPECT_EQ(host.GetFormInMemory<FakeScreen>(), nullptr);
    EXPECT_EQ(host.ActualForm(), b);
    EXPECT_TRUE(paginaA->isHidden());

    EXPECT_EQ(host.OpenForm(classeA), a);
    EXPECT_EQ(host.OpenForm(classeA), a); // the current one again
    EXPECT_EQ(criadasA, 1);
    EXPECT_EQ(host.QtdePaginas(), 2);
    EXPECT_EQ(host.PaginaAtual(), paginaA);
    EXPECT_FALSE(paginaA->isHidden());
    EXPECT_EQ(paginaA->geometry(), host.rect());
    EXPECT_EQ(host.ActualForm(), a);
    EXPECT_EQ(host.ActualClass(), std::type_index(typeid(CountingScreen)));
    EXPECT_EQ(host.GetFormInMemory(typeid(CountingScreen)), a);
}

TEST(FormHost, RejectsBlankNamesAndFormsWithoutTheContentLayout)
{
    TZOQFMXMainLayout host;
    EXPECT_EQ(host.MainLayoutName(), u"layConteudo");
    for (const QString& nome : {QString(), QStringLiteral("   ")})
        EXPECT_EQ(errorOf([&] { host.SetMainLayoutName(nome); }), "Nome inválido!");
    EXPECT_EQ(host.MainLayoutName(), u"layConteudo");

    // Every screen names its content "layGeral"; the host still looks for "layConteudo".
    EXPECT_EQ(errorOf([&] { host.OpenForm<FakeScreen>(); }), "Formulário não contem um \"layConteudo\"");
    EXPECT_EQ(host.QtdePaginas(), 0);
    EXPECT_TRUE(host.findChildren<QWidget*>(QString(), Qt::FindDirectChildrenOnly).isEmpty());
    EXPECT_FALSE(host.FormIsInMemory<FakeScreen>());

    host.SetMainLayoutName(QStringLiteral("layGeral"));
    TFormBase* atual = host.OpenForm<FakeScreen>();
    EXPECT_EQ(errorOf([&] { host.OpenForm<WrongLayoutScreen>(); }), "Formulário não contem um \"layGeral\"");
    EXPECT_EQ(host.ActualForm(), atual);
    EXPECT_EQ(host.QtdePaginas(), 1);
    EXPECT_EQ(host.findChildren<QWidget*>(QString(), Qt::FindDirectChildrenOnly).size(), 1);
}

TEST(FormHost, SlidesTheNewPageInAndHidesTheOldOne)
{
    QWidget janela;
    janela.resize(300, 200);
    auto* host = new TZOQFMXMainLayout(&janela);
    host->setGeometry(janela.rect());
    host->SetMainLayoutName(QStringLiteral("layGeral"));
    host->SetTransicaoMs(60);
    janela.show();

    host->OpenForm<FakeScreen>();
    QWidget* primeira = host->PaginaAtual();
    EXPECT_FALSE(host->EmTransicao()); // nothing to slide from

    QSignalSpy concluida(host, &TZOQFMXMainLayout::TransicaoConcluida);
    host->OpenForm<OtherFakeScreen>();
    QWidget* segunda = host->PaginaAtual();
    EXPECT_TRUE(host->EmTransicao());
    EXPECT_FALSE(primeira->isHidden());
    ASSERT_TRUE(waitUntil([&] { return concluida.count() == 1; }, 5000));
    EXPECT_FALSE(host->EmTransicao());
    EXPECT_TRUE(primeira->isHidden());
    EXPECT_EQ(segunda->geometry(), host->rect());

    // A switch during a slide ends the running one first.
    host->OpenForm<FakeScreen>();
    host->OpenForm<OtherFakeScreen>();
    ASSERT_TRUE(waitUntil([&] { return !host->EmTransicao(); }, 5000));
    EXPECT_TRUE(primeira->isHidden());
    EXPECT_FALSE(segunda->isHidden());
    EXPECT_EQ(segunda->geometry(), host->rect());
    EXPECT_EQ(primeira->pos(), QPoint(0, 0));
}
