#pragma once
// Makes the floor-plan screen known to the main window.
#include "app/screen_interfaces.h"

namespace panora {

class TFormPrincipal;

// `controller` outlives the window.
void RegistrarPlantaFabrica(TFormPrincipal& mainWindow, IShellController& controller);

} // namespace panora
