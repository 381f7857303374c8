#pragma once

#include "gamelist/GameEntry.h"

#include <QStyledItemDelegate>

#include <functional>

class QHeaderView;

// Paints one row of the ally list: the row's text is an ally slot; the four texts start
// at the left edges of the header's sections, unclipped, in the colour allyTextColor
// decides.
class AllyListDelegate : public QStyledItemDelegate {
public:
    using AllyLookup = std::function<const Ally*(int slot)>;
    AllyListDelegate(AllyLookup lookup, const QHeaderView& header, QObject* parent);
    void paint(QPainter* painter, const QStyleOptionViewItem& option,
               const QModelIndex& index) const override;
    QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override;

    // The designed row height, or the font's line height when that is taller.
    static int rowHeight(const QFont& font);

private:
    AllyLookup m_lookup;
    const QHeaderView& m_header;
};
