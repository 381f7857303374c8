/*
 * Paints an ally row from an item that holds just a slot number: the ally is looked up again on
 * every paint, so a changed ally or flag needs a repaint, not new item text.
 */
#include "AllyListDelegate.h"

#include "AllyList.h"
#include "views/GameListDelegate.h"

#include <QHeaderView>
#include <QPainter>

#include <algorithm>

// The header is held by reference, so it must outlive all painting done here.
AllyListDelegate::AllyListDelegate(AllyLookup lookup, const QHeaderView& header, QObject* parent)
    : QStyledItemDelegate(parent), m_lookup(std::move(lookup)), m_header(header) {}

void AllyListDelegate::paint(QPainter* painter, const QStyleOptionViewItem& option,
                             const QModelIndex& index) const {
    const bool selected = option.state & QStyle::State_Selected;
    painter->save();
    fillRow(painter, option);
    bool ok = false;
    const int slot = index.data().toString().toInt(&ok);
    // Text that is no number, or a slot without an ally, still gets its background and focus
    // frame.
    if (const Ally* ally = ok ? m_lookup(slot) : nullptr) {
        painter->setFont(option.font);
        painter->setPen(readableTextColor(allyTextColor(*ally, selected), option));
        const AllyRowTexts texts = allyRowTexts(*ally);
        drawSectionTexts(painter, option, m_header,
                         {texts.ally, texts.file, texts.subject, texts.forward});
    }
    drawFocusFrame(painter, option);
    painter->restore();
}

int AllyListDelegate::rowHeight(const QFont& font) {
    constexpr int designedRowHeight = 16;
    // A font height of 13 gives 16, one of 20 gives 20.
    return std::max(designedRowHeight, QFontMetrics(font).height());
}

QSize AllyListDelegate::sizeHint(const QStyleOptionViewItem& option, const QModelIndex&) const {
    return {option.rect.width(), rowHeight(option.font)};
}
