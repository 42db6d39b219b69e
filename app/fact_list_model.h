#pragma once
// The controller's relevant-fact list as a Qt list model: the fact list views observe it. The
// model owns its facts. Roles: Qt::DisplayRole and "MENSAGEM" give the text, Qt::DecorationRole
// and "IMAGEM" the picture (a QImage, null when the fact has none). UI thread only.
#include "domain/fato_relevante.h"

#include <QAbstractListModel>

#include <memory>
#include <vector>

namespace panora {

class TFatosRelevantesModel : public QAbstractListModel {
    Q_OBJECT
public:
    enum Papel { MensagemRole = Qt::UserRole + 1, ImagemRole, DataHoraRole, CodMaquinaRole };

    explicit TFatosRelevantesModel(QObject* parent = nullptr);
    ~TFatosRelevantesModel() override;

    int rowCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role) const override;
    QHash<int, QByteArray> roleNames() const override;

    int Count() const { return int(m_facts.size()); }
    const TFatoRelevante& At(int index) const { return *m_facts.at(std::size_t(index)); }

    // Appends the fact at the end.
    void Adicionar(std::unique_ptr<TFatoRelevante> fact);
    // Orders the facts by DATA_HORA, oldest first; equal times keep their order.
    void Ordenar();
    // Removes (and releases) the first fact.
    void RemoverPrimeiro();
    void Limpar();

private:
    std::vector<std::unique_ptr<TFatoRelevante>> m_facts;
};

} // namespace panora
