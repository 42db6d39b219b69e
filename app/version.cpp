/*
 * Builds the version texts: the four numbers joined by dots with an optional suffix, that text
 * with spaces removed, and the caption text.
 */
#include "app/version.h"

namespace panora {

QString TVersaoBuild::Texto() const
{
    QString text = QStringLiteral("%1.%2.%3.%4").arg(Major).arg(Minor).arg(Release).arg(Build);
    if (!Sufixo.trimmed().isEmpty())
        text += QLatin1Char('.') + Sufixo;
    return text;
}

QString VersaoBuild()
{
    QString text = TVersaoBuild{}.Texto();
    text.remove(QLatin1Char(' '));
    return text;
}

QString GetVersaoDescritiva()
{
    return QStringLiteral("Panora - ") + VersaoBuild();
}

} // namespace panora
