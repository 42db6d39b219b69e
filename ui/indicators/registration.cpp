/*
 * Registers the OEE overview and the relevant-facts screen with the main window, each as a form
 * class bound to the controller or to its FatosRelevantes part, plus callbacks that act on the
 * form.
 */
#include "ui/indicators/registration.h"

#include "ui/indicators/form_fatos_relevantes.h"
#include "ui/indicators/form_geral.h"
#include "ui/shell/form_principal.h"

namespace panora {

void RegistrarTelasIndicadores(TFormPrincipal& mainWindow, IShellController& controller)
{
    TFormPrincipal::TTelaRegistro geral{TZOQFMXMainLayout::Classe<TFormGeral>(&controller), {}, {}, {}, {}};
    // Callbacks receive a TFormBase and cast it back to the class this entry was built with; only
    // the overview gets a resize callback.
    geral.AoAbrir = [](TFormBase& form) { static_cast<TFormGeral&>(form).Inicializar(); };
    geral.AoRedimensionar = [](TFormBase& form) { static_cast<TFormGeral&>(form).FormResize(); };
    mainWindow.RegistrarTela(ETelaAtual::Geral, std::move(geral));

    TFormPrincipal::TTelaRegistro fatos{
        TZOQFMXMainLayout::Classe<TFormFatosRelevantes>(&controller.FatosRelevantes()), {}, {}, {}, {}};
    fatos.AoAbrir = [](TFormBase& form) { static_cast<TFormFatosRelevantes&>(form).Inicializar(); };
    mainWindow.RegistrarTela(ETelaAtual::FatosRelevantes, std::move(fatos));
}

} // namespace panora
