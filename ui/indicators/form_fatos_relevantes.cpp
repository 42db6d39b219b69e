/*
 * Builds the relevant-facts screen: one fact list inside layGeral, refitted from the 1600 x 800
 * design whenever layGeral is resized.
 */
#include "ui/indicators/form_fatos_relevantes.h"

#include "ui/indicators/oee_layout.h"
#include "ui/shell/docking.h"

#include <QEvent>

namespace panora {

TFormFatosRelevantes::TFormFatosRelevantes(TFatosRelevantesModel* fatos)
    : FlswFatosRelevantes(new FactListView(fatos, layGeral()))
{
    SetTipoTela(ETelaPanora::tvFatosRelevantes);
    setWindowTitle(QStringLiteral("Fatos Relevantes"));
    layGeral()->installEventFilter(this);
    // Places the list once here, since the filter only sees later resizes.
    Reposicionar();
}

bool TFormFatosRelevantes::eventFilter(QObject* watched, QEvent* event)
{
    // The type first: while the panel is destroyed, layGeral() would cast a half-destroyed object.
    if (event->type() == QEvent::Resize && watched == layGeral())
        Reposicionar();
    return TFormBase::eventFilter(watched, event);
}

void TFormFatosRelevantes::Reposicionar()
{
    // The list's rectangle is the design rectangle inset by the margin on every side, mapped
    // through the fit. The delegate gets the same factor, so row heights and fonts shrink or grow
    // with the geometry.
    FEscala = fitScale(kFactsScreenSize, layGeral()->size());
    const qreal m = kFactListMargin;
    const QRectF lista = QRectF(QPointF(0, 0), kFactsScreenSize).adjusted(m, m, -m, -m);
    FlswFatosRelevantes->setGeometry(toPixels(FEscala.map(lista)));
    FlswFatosRelevantes->setScale(FEscala.factor);
}

} // namespace panora
