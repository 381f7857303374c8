/*
 * Paints a game row straight from its entry: the row's display text is read as a slot number, the
 * list supplies the entry, and the look is worked out from that entry at each paint. Background,
 * texts and focus frame follow in that order, with the texts placed by the header's section
 * positions. The list and header are held by reference and must outlive the delegate.
 */
#include "GameListView.h"

#include "RowLook.h"
#include "gamelist/GameList.h"

#include <QHeaderView>
#include <QPainter>

GameListDelegate::GameListDelegate(const TGameList& list, const QHeaderView& header,
                                   QObject* parent)
    : QStyledItemDelegate(parent), m_list(list), m_header(header) {}

// The system constants are tested before the value is split into red, green and blue, since they
// select a palette role. A palette change therefore shows at the next paint.
QColor qColorOf(unsigned color, const QPalette& palette) {
    switch (color) {
    case clWindow:
        return palette.color(QPalette::Base);
    case clWindowText:
        return palette.color(QPalette::Text);
    case clHighlight:
        return palette.color(QPalette::Highlight);
    case clHighlightText:
        return palette.color(QPalette::HighlightedText);
    case clBtnFace:
        return palette.color(QPalette::Button);
    default:
        break;
    }
    const TColor c = TColor(color);
    return QColor(redOf(c), greenOf(c), blueOf(c));
}

// No item, or a text that is no number, gives -1; the text "12" gives 12.
int slotOfRow(const QListWidgetItem* item) {
    if (!item)
        return -1;
    bool ok = false;
    const int slot = item->text().toInt(&ok);
    return ok ? slot : -1;
}

void GameListDelegate::paint(QPainter* painter, const QStyleOptionViewItem& option,
                             const QModelIndex& index) const {
    const bool selected = option.state & QStyle::State_Selected;
    // Paired with the restore at the end, so one row's font and pen do not carry over to the next.
    painter->save();
    painter->fillRect(option.rect,
                      option.palette.color(selected ? QPalette::Highlight : QPalette::Base));
    const TTRNData* entry = m_list.slot(index.data().toString().toInt());
    if (entry) {
        const RowLook look = rowLookFor(*entry, selected);
        QFont font = option.font;
        font.setBold(look.bold);
        painter->setFont(font);
        painter->setPen(qColorOf(look.color, option.palette));
        const RowTexts texts = rowTextsFor(*entry);
        const QString columns[4] = {
            QString::fromStdString(texts.game), QString::fromStdString(texts.file),
            QString::fromStdString(texts.issue), QString::fromStdString(texts.lastSent)};
        // Taken from the font after its weight is set, so the ascent fits the text really drawn.
        const int baseline = option.rect.top() + QFontMetrics(font).ascent();
        for (int section = 0; section < 4; ++section)
            if (!columns[section].isEmpty())
                painter->drawText(option.rect.left() + m_header.sectionPosition(section), baseline,
                                  columns[section]);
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

// The row is never lower than 16 pixels; larger fonts get their height plus 2.
QSize GameListDelegate::sizeHint(const QStyleOptionViewItem& option, const QModelIndex&) const {
    return {option.rect.width(), std::max(16, QFontMetrics(option.font).height() + 2)};
}
