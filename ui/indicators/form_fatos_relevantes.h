#pragma once
// The relevant-facts screen: the fact list alone, in a layout designed at 1600 x 800 and scaled
// to fit the screen keeping its proportions.
#include "app/screen_interfaces.h"
#include "ui/indicators/fact_list_view.h"
#include "ui/shell/form_base.h"
#include "ui/shell/shell_layout.h"

namespace panora {

inline constexpr QSizeF kFactsScreenSize{1600, 800};

class TFormFatosRelevantes : public TFormBase, public IFactsScreen {
    Q_OBJECT
public:
    // `fatos` is the controller's fact list (may be null in tests of the frame alone).
    explicit TFormFatosRelevantes(TFatosRelevantesModel* fatos);

    // The list is always bound: nothing to do when shown.
    void Inicializar() {}

    IFactListView& ListaFatos() override { return *FlswFatosRelevantes; }
    FactListView* lswFatosRelevantes() const { return FlswFatosRelevantes; }
    FitScale Escala() const { return FEscala; }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void Reposicionar();

    FactListView* FlswFatosRelevantes;
    FitScale FEscala;
};

} // namespace panora
