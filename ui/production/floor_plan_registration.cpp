/*
 * Registers the floor-plan screen under ETelaAtual::PlantaFabrica, with a factory bound to the
 * controller and an opening hook that casts the form and calls its Inicializar.
 */
#include "ui/production/floor_plan_registration.h"

#include "ui/production/floor_plan_screen.h"
#include "ui/shell/form_principal.h"

namespace panora {

void RegistrarPlantaFabrica(TFormPrincipal& mainWindow, IShellController& controller)
{
    TFormPrincipal::TTelaRegistro planta{
        TZOQFMXMainLayout::Classe<TFormPlantaFabrica>(&controller), {}, {}, {}, {}};
    planta.AoAbrir = [](TFormBase& form) { static_cast<TFormPlantaFabrica&>(form).Inicializar(); };
    mainWindow.RegistrarTela(ETelaAtual::PlantaFabrica, std::move(planta));
}

} // namespace panora
