/*
 * Keeps the relevant facts in a vector of owned pointers and reports every change through Qt's
 * insert, remove, layout or reset notifications, so attached views stay in step. data() serves the
 * text and the picture under both the Qt role and the named role, and the time and the machine
 * code under their own roles only.
 */
#include "app/fact_list_model.h"

#include <algorithm>

namespace panora {

TFatosRelevantesModel::TFatosRelevantesModel(QObject* parent)
    : QAbstractListModel(parent)
{
}

TFatosRelevantesModel::~TFatosRelevantesModel() = default;

int TFatosRelevantesModel::rowCount(const QModelIndex& parent) const
{
    // A flat list: only the invisible root has rows, so any valid parent reports zero children.
    return parent.isValid() ? 0 : Count();
}

QVariant TFatosRelevantesModel::data(const QModelIndex& index, int role) const
{
    if (!index.isValid() || index.row() < 0 || index.row() >= Count())
        return {};
    const TFatoRelevante& fact = At(index.row());
    switch (role) {
    case Qt::DisplayRole:
    case MensagemRole:
        return fact.MENSAGEM;
    case Qt::DecorationRole:
    case ImagemRole:
        return fact.IMAGEM;
    case DataHoraRole:
        return fact.DATA_HORA;
    case CodMaquinaRole:
        return fact.COD_MAQUINA;
    default:
        return {};
    }
}

QHash<int, QByteArray> TFatosRelevantesModel::roleNames() const
{
    QHash<int, QByteArray> names = QAbstractListModel::roleNames();
    names.insert(MensagemRole, "MENSAGEM");
    names.insert(ImagemRole, "IMAGEM");
    names.insert(DataHoraRole, "DATA_HORA");
    names.insert(CodMaquinaRole, "COD_MAQUINA");
    return names;
}

void TFatosRelevantesModel::Adicionar(std::unique_ptr<TFatoRelevante> fact)
{
    const int row = Count();
    beginInsertRows({}, row, row);
    m_facts.push_back(std::move(fact));
    endInsertRows();
}

void TFatosRelevantesModel::Ordenar()
{
    const auto porData = [](const auto& a, const auto& b) { return a->DATA_HORA < b->DATA_HORA; };
    // The already-sorted case returns early, so no layout signals are emitted and views keep their
    // state.
    if (std::is_sorted(m_facts.begin(), m_facts.end(), porData))
        return;
    Q_EMIT layoutAboutToBeChanged({}, QAbstractItemModel::VerticalSortHint);
    std::stable_sort(m_facts.begin(), m_facts.end(), porData);
    Q_EMIT layoutChanged({}, QAbstractItemModel::VerticalSortHint);
}

void TFatosRelevantesModel::RemoverPrimeiro()
{
    // Removing from an empty list does nothing and emits no signals.
    if (m_facts.empty())
        return;
    beginRemoveRows({}, 0, 0);
    m_facts.erase(m_facts.begin());
    endRemoveRows();
}

void TFatosRelevantesModel::Limpar()
{
    beginResetModel();
    m_facts.clear();
    endResetModel();
}

} // namespace panora
