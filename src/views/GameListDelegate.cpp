/*
 * Draws one game row in a fixed order: background, texts, then the focus frame on top. The painted
 * index yields a slot, and the slot fetches both the entry from the list and its stored state from
 * RowStates, which together decide colour, weight and texts. The drawing steps are free functions
 * that share nothing but the painter and the style option, so the font and pen have to be on the
 * painter before the texts are drawn. The list, states and header are held by reference and must
 * outlive the delegate.
 */
#include "GameListDelegate.h"

#include "GameListModel.h"
#include "RowLook.h"
#include "RowStates.h"
#include "gamelist/GameList.h"

#include <QHeaderView>
#include <QPainter>

GameListDelegate::GameListDelegate(const GameList& list, const RowStates& states,
                                   const QHeaderView& header, QObject* parent)
    : QStyledItemDelegate(parent), m_list(list), m_states(states), m_header(header) {}

// The system constants are matched first because they stand for a palette role, not for a mix of
// red, green and blue. What falls through is read as 0x00BBGGRR, so 0x000000FF becomes pure red.
QColor qColorOf(unsigned color, const QPalette& palette) {
    switch (color) {
    case colorWindow:
        return palette.color(QPalette::Base);
    case colorWindowText:
        return palette.color(QPalette::Text);
    case colorHighlight:
        return palette.color(QPalette::Highlight);
    case colorHighlightText:
        return palette.color(QPalette::HighlightedText);
    case colorBtnFace:
        return palette.color(QPalette::Button);
    default:
        break;
    }
    const Color c = Color(color);
    return QColor(redOf(c), greenOf(c), blueOf(c));
}

namespace {
QColor fillColor(const QStyleOptionViewItem& option) {
    const bool selected = option.state & QStyle::State_Selected;
    return option.palette.color(selected ? QPalette::Highlight : QPalette::Base);
}
} // namespace

void fillRow(QPainter* painter, const QStyleOptionViewItem& option) {
    painter->fillRect(option.rect, fillColor(option));
}

void drawSectionTexts(QPainter* painter, const QStyleOptionViewItem& option,
                      const QHeaderView& header, const std::vector<std::string>& texts) {
    // Measured with the painter's current font, so a bold row gets strips wide enough for bold
    // text.
    const QFontMetrics metrics = painter->fontMetrics();
    // drawText takes a baseline, not a top edge: a row at y 40 with an ascent of 12 draws at 52.
    const int baseline = option.rect.top() + metrics.ascent();
    for (int section = 0; section < int(texts.size()); ++section) {
        if (texts[size_t(section)].empty())
            continue;
        const QString text = QString::fromStdString(texts[size_t(section)]);
        const int x = option.rect.left() + header.sectionPosition(section);
        // Each text lies on its own strip of the fill colour: a later text covers what an
        // earlier one ran into, instead of being drawn through it.
        painter->fillRect(
            QRect(x, option.rect.top(), metrics.horizontalAdvance(text), option.rect.height()),
            fillColor(option));
        painter->drawText(x, baseline, text);
    }
}

void drawFocusFrame(QPainter* painter, const QStyleOptionViewItem& option) {
    if (!(option.state & QStyle::State_HasFocus))
        return;
    QStyleOptionFocusRect focus;
    focus.rect = option.rect;
    focus.state = option.state;
    focus.backgroundColor = option.palette.color(QPalette::Highlight);
    option.widget->style()->drawPrimitive(QStyle::PE_FrameFocusRect, &focus, painter,
                                          option.widget);
}

void GameListDelegate::paint(QPainter* painter, const QStyleOptionViewItem& option,
                             const QModelIndex& index) const {
    // The view paints its rows with one painter, so the bold font and pen set here must not leak
    // into the next row.
    painter->save();
    fillRow(painter, option);
    const int slot = slotOfRow(index);
    // Without an entry for the slot, the row still gets its background and focus frame.
    if (const GameEntry* entry = m_list.slot(slot)) {
        const RowLook look =
            rowLookFor(m_states.stateOf(slot), option.state & QStyle::State_Selected);
        QFont font = option.font;
        font.setBold(look.bold);
        painter->setFont(font);
        painter->setPen(qColorOf(look.color, option.palette));
        const RowTexts texts = rowTextsFor(*entry);
        // The position in this list is the header section number, so its order must match the
        // header's columns.
        drawSectionTexts(painter, option, m_header,
                         {texts.game, texts.file, texts.issue, texts.lastSent});
    }
    drawFocusFrame(painter, option);
    painter->restore();
}

// At least 16 pixels, else the font height plus 2: a height of 13 gives 16, one of 17 gives 19.
QSize GameListDelegate::sizeHint(const QStyleOptionViewItem& option, const QModelIndex&) const {
    return {option.rect.width(), std::max(16, QFontMetrics(option.font).height() + 2)};
}
