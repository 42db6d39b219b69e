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
    Reposicionar();
}

bool TFormFatosRelevantes::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == layGeral() && event->type() == QEvent::Resize)
        Reposicionar();
    return TFormBase::eventFilter(watched, event);
}

void TFormFatosRelevantes::Reposicionar()
{
    FEscala = fitScale(kTamanhoFatosRelevantes, layGeral()->size());
    const qreal m = kMargemListaFatos;
    const QRectF lista = QRectF(QPointF(0, 0), kTamanhoFatosRelevantes).adjusted(m, m, -m, -m);
    FlswFatosRelevantes->setGeometry(toPixels(FEscala.map(lista)));
    FlswFatosRelevantes->setScale(FEscala.factor);
}

} // namespace panora
