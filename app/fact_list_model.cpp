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
    return parent.isValid() ? 0 : Count();
}

QVariant TFatosRelevantesModel::data(const QModelIndex& index, int role) const
{
    if (!index.isValid() || index.row() < 0 || index.row() >= Count())
        return {};
    const TFatoRelevante& fato = At(index.row());
    switch (role) {
    case Qt::DisplayRole:
    case MensagemRole:
        return fato.MENSAGEM;
    case Qt::DecorationRole:
    case ImagemRole:
        return fato.IMAGEM;
    case DataHoraRole:
        return fato.DATA_HORA;
    case CodMaquinaRole:
        return fato.COD_MAQUINA;
    default:
        return {};
    }
}

QHash<int, QByteArray> TFatosRelevantesModel::roleNames() const
{
    QHash<int, QByteArray> nomes = QAbstractListModel::roleNames();
    nomes.insert(MensagemRole, "MENSAGEM");
    nomes.insert(ImagemRole, "IMAGEM");
    nomes.insert(DataHoraRole, "DATA_HORA");
    nomes.insert(CodMaquinaRole, "COD_MAQUINA");
    return nomes;
}

void TFatosRelevantesModel::Adicionar(std::unique_ptr<TFatoRelevante> fato)
{
    const int linha = Count();
    beginInsertRows({}, linha, linha);
    m_fatos.push_back(std::move(fato));
    endInsertRows();
}

void TFatosRelevantesModel::Ordenar()
{
    const auto porData = [](const auto& a, const auto& b) { return a->DATA_HORA < b->DATA_HORA; };
    if (std::is_sorted(m_fatos.begin(), m_fatos.end(), porData))
        return;
    Q_EMIT layoutAboutToBeChanged({}, QAbstractItemModel::VerticalSortHint);
    std::stable_sort(m_fatos.begin(), m_fatos.end(), porData);
    Q_EMIT layoutChanged({}, QAbstractItemModel::VerticalSortHint);
}

void TFatosRelevantesModel::RemoverPrimeiro()
{
    if (m_fatos.empty())
        return;
    beginRemoveRows({}, 0, 0);
    m_fatos.erase(m_fatos.begin());
    endRemoveRows();
}

void TFatosRelevantesModel::Limpar()
{
    beginResetModel();
    m_fatos.clear();
    endResetModel();
}

} // namespace panora
