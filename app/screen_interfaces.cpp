/*
 * Gives each ETelaAtual value its short lowercase name; a value outside the listed enumerators
 * gives an empty string.
 */
#include "app/screen_interfaces.h"

namespace panora {

QString screenName(ETelaAtual screen)
{
    switch (screen) {
    case ETelaAtual::Nenhuma: return QStringLiteral("nenhuma");
    case ETelaAtual::Menu: return QStringLiteral("menu");
    case ETelaAtual::Setup: return QStringLiteral("setup");
    case ETelaAtual::Geral: return QStringLiteral("geral");
    case ETelaAtual::ProgramacaoFabrica: return QStringLiteral("programacao");
    case ETelaAtual::FatosRelevantes: return QStringLiteral("fatos");
    case ETelaAtual::PlantaFabrica: return QStringLiteral("planta");
    }
    return QString();
}

} // namespace panora
