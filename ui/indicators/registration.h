#pragma once
// Makes the OEE overview and the relevant-facts screen known to the main window.
#include "app/screen_interfaces.h"

namespace panora {

class TFormPrincipal;

// `controller` outlives the window.
void RegistrarTelasIndicadores(TFormPrincipal& mainWindow, IShellController& controller);

} // namespace panora
