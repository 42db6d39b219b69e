#pragma once
// A one-line summary of what the current screen shows, for people and tests following a
// terminal that runs without a display (--report-screens).
#include <QString>

namespace panora {

class TFormPrincipal;

// "<screen>: <what it shows>", e.g. "planta: 3 setores, 13 maquinas"; the screen's name alone
// for screens without data.
QString ResumoTelaAtual(TFormPrincipal& mainWindow);

} // namespace panora
