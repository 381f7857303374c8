#pragma once

#include <QAbstractListModel>

#include <cstdint>
#include <vector>

// The game list's rows as the window shows them: row r carries the slot of the entry it
// shows, nothing more, so a list of any length costs one number per row. The row's text
// is the slot number; SlotRole gives it as a number.
class GameListModel : public QAbstractListModel {
public:
    static constexpr int SlotRole = Qt::UserRole;

    explicit GameListModel(QObject* parent = nullptr);

    // Adds rows for the slots after the last row, in one insertion.
    void appendSlots(const std::vector<std::int32_t>& slots);
    void clear();

    int rowCount(const QModelIndex& parent = QModelIndex()) const override;
    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
    bool removeRows(int row, int count, const QModelIndex& parent = QModelIndex()) override;

private:
    std::vector<std::int32_t> m_slots;
};

// The slot index a row carries, or -1 for no row.
int slotOfRow(const QModelIndex& index);
