#pragma once
// A list view of the controller's relevant-fact list (the OEE overview's and the relevant-facts
// screen's). The view observes the controller's fact list model by itself; the fact handler only
// brackets a batch of new facts. UI thread only.
namespace panora {

class IFactListView {
public:
    virtual ~IFactListView() = default;

    // Starts an update batch: the view does not repaint until FinalizarAtualizacao.
    virtual void IniciarAtualizacao() = 0;
    // Ends the batch and makes the last (newest) item the current one.
    virtual void FinalizarAtualizacao() = 0;
};

} // namespace panora
