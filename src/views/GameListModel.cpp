/*
 * Keeps a flat vector of slot numbers and tells attached views about each change to it. Every
 * change of the vector sits between the matching begin and end calls, without which views would
 * hold stale rows. Slots come back out through data, which slotOfRow wraps for callers.
 */
#include "GameListModel.h"

GameListModel::GameListModel(QObject* parent) : QAbstractListModel(parent) {}

void GameListModel::appendSlots(const std::vector<std::int32_t>& slots) {
    if (slots.empty())
        return;
    const int first = int(m_slots.size());
    // The last row is inclusive: two slots added to three rows announce rows 3 to 4. An empty
    // batch returned earlier, as it has no such range.
    beginInsertRows(QModelIndex(), first, first + int(slots.size()) - 1);
    m_slots.insert(m_slots.end(), slots.begin(), slots.end());
    endInsertRows();
}

void GameListModel::clear() {
    beginResetModel();
    m_slots.clear();
    endResetModel();
}

int GameListModel::rowCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : int(m_slots.size());
}

QVariant GameListModel::data(const QModelIndex& index, int role) const {
    if (!checkIndex(index, CheckIndexOption::IndexIsValid | CheckIndexOption::ParentIsInvalid))
        return {};
    const std::int32_t slot = m_slots[size_t(index.row())];
    switch (role) {
    case Qt::DisplayRole:
        return QString::number(slot);
    case SlotRole:
        return slot;
    default:
        return {};
    }
}

bool GameListModel::removeRows(int row, int count, const QModelIndex& parent) {
    if (parent.isValid() || row < 0 || count < 1 || row + count > int(m_slots.size()))
        return false;
    beginRemoveRows(QModelIndex(), row, row + count - 1);
    m_slots.erase(m_slots.begin() + row, m_slots.begin() + row + count);
    endRemoveRows();
    return true;
}

// An invalid index yields an empty variant, whose conversion fails and gives -1.
int slotOfRow(const QModelIndex& index) {
    bool ok = false;
    const int slot = index.data(GameListModel::SlotRole).toInt(&ok);
    return ok ? slot : -1;
}
