#pragma once
// What the controller calls on the relevant-facts screen (TFormFatosRelevantes). UI thread only.
#include "app/screens/fact_list_view.h"

namespace panora {

class IFactsScreen {
public:
    virtual ~IFactsScreen() = default;

    virtual IFactListView& ListaFatos() = 0;
};

} // namespace panora
