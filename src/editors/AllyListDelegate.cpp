#include "AllyListDelegate.h"

#include "AllyList.h"
#include "views/GameListView.h"

#include <QHeaderView>
#include <QPainter>

AllyListDelegate::AllyListDelegate(AllyLookup lookup, const QHeaderView& header, QObject* parent)
    : QStyledItemDelegate(parent), m_lookup(std::move(lookup)), m_header(header) {}

void AllyListDelegate::paint(QPainter* painter, const QStyleOptionViewItem& option,
                             const QModelIndex& index) const {
    const bool selected = option.state & QStyle::State_Selected;
    painter->save();
    painter->fillRect(option.rect,
                      option.palette.color(selected ? QPalette::Highlight : QPalette::Base));
    bool ok = false;
    const int slot = index.data().toString().toInt(&ok);
    if (const TAllies* ally = ok ? m_lookup(slot) : nullptr) {
        painter->setFont(option.font);
        painter->setPen(qColorOf(allyTextColor(*ally, selected), option.palette));
        const AllyRowTexts texts = allyRowTexts(*ally);
        const std::string* columns[4] = {&texts.ally, &texts.file, &texts.subject, &texts.forward};
        const int baseline = option.rect.top() + QFontMetrics(option.font).ascent();
        for (int section = 0; section < 4; ++section)
            if (!columns[section]->empty())
                painter->drawText(option.rect.left() + m_header.sectionPosition(section), baseline,
                                  QString::fromStdString(*columns[section]));
    }
    if (option.state & QStyle::State_HasFocus) {
        QStyleOptionFocusRect focus;
        focus.rect = option.rect;
        focus.state = option.state;
        focus.backgroundColor = option.palette.color(QPalette::Highlight);
        option.widget->style()->drawPrimitive(QStyle::PE_FrameFocusRect, &focus, painter,
                                              option.widget);
    }
    painter->restore();
}

QSize AllyListDelegate::sizeHint(const QStyleOptionViewItem& option, const QModelIndex&) const {
    return {option.rect.width(), rowHeight};
}
