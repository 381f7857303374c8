/*
 * Paints the rows of the game list: the fill, the texts placed under the header's sections, and
 * the focus frame on top. paint() finds the entry and its state by slot, gets weight and colour
 * from rowLookFor and leaves the drawing to free functions that keep no state of their own.
 * Section positions are read from the header at every painting, so the header must outlive the
 * delegate.
 */
#include "GameListDelegate.h"

#include "GameListModel.h"
#include "ReadableColor.h"
#include "RowLook.h"
#include "RowStates.h"
#include "gamelist/GameList.h"

#include <QHeaderView>
#include <QPainter>

GameListDelegate::GameListDelegate(const GameList& list, const RowStates& states,
                                   const QHeaderView& header, QObject* parent)
    : QStyledItemDelegate(parent), m_list(list), m_states(states), m_header(header) {}

// System colours are looked up in the palette and so follow the desktop's theme; any other value
// is split into its red, green and blue parts.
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
// A cut text keeps this much room before the next section's text.
constexpr int columnGap = 4;
} // namespace

QColor fillColor(const QStyleOptionViewItem& option) {
    const bool selected = option.state & QStyle::State_Selected;
    return option.palette.color(selected ? QPalette::Highlight : QPalette::Base);
}

// Judged against the same fill that fillRow paints, so a selected row's text is fitted to the
// highlight colour.
QColor readableTextColor(unsigned color, const QStyleOptionViewItem& option) {
    return readableOn(qColorOf(color, option.palette), fillColor(option));
}

void fillRow(QPainter* painter, const QStyleOptionViewItem& option) {
    painter->fillRect(option.rect, fillColor(option));
}

// Uses the painter's current font and pen, so both must be set before the call. Text number n
// belongs to section n.
void drawSectionTexts(QPainter* painter, const QStyleOptionViewItem& option,
                      const QHeaderView& header, const std::vector<std::string>& texts) {
    const QFontMetrics metrics = painter->fontMetrics();
    // drawText takes the baseline, not the top: a row at 40 with an ascent of 12 draws at 52.
    const int baseline = option.rect.top() + metrics.ascent();
    const int count = int(texts.size());
    for (int section = 0; section < count; ++section) {
        // An empty text is skipped but keeps its section, so the later ones stay in their columns.
        if (texts[size_t(section)].empty())
            continue;
        const int x = option.rect.left() + header.sectionPosition(section);
        // Each text keeps to its section (the last one to the row's end), cut with "…".
        const int end = section + 1 < count
                            ? option.rect.left() + header.sectionPosition(section + 1)
                            : option.rect.right() + 1;
        // With sections starting at 0 and 150, the first text has 150 - 0 - 4 = 146 pixels. A
        // section narrower than the gap gives 0, not a negative width.
        const int room = std::max(0, end - x - columnGap);
        const QString text = metrics.elidedText(QString::fromStdString(texts[size_t(section)]),
                                                Qt::ElideRight, room);
        painter->drawText(x, baseline, text);
    }
}

// The frame is drawn by the widget's style, so option.widget must be set when the row has the
// focus.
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
    // Keeps this row's font and pen from reaching whatever the painter draws next.
    painter->save();
    fillRow(painter, option);
    const int slot = slotOfRow(index);
    // A slot without an entry gives null; the row then shows only its fill and focus frame.
    if (const GameEntry* entry = m_list.slot(slot)) {
        const RowLook look =
            rowLookFor(m_states.stateOf(slot), option.state & QStyle::State_Selected);
        QFont font = option.font;
        font.setBold(look.bold);
        painter->setFont(font);
        painter->setPen(readableTextColor(look.color, option));
        const RowTexts texts = rowTextsFor(*entry);
        drawSectionTexts(painter, option, m_header,
                         {texts.game, texts.file, texts.issue, texts.lastSent});
    }
    drawFocusFrame(painter, option);
    painter->restore();
}

// No width of its own: the list makes each row as wide as its viewport, and the header above
// does not scroll, so neither may the rows.
QSize GameListDelegate::sizeHint(const QStyleOptionViewItem& option, const QModelIndex&) const {
    // A font 15 pixels high asks for 17, unless leastRowHeight is more.
    return {0, std::max(leastRowHeight, QFontMetrics(option.font).height() + 2)};
}
