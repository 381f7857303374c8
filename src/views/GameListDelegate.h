#pragma once

#include <QStyledItemDelegate>

#include <string>
#include <vector>

class QHeaderView;
class RowStates;
class GameList;

// Paints one row of the game list from the slot the row carries (GameListModel): the look
// comes from the row's state as last worked out (it touches no file) and the texts start
// at the left edges of the header's sections, each kept to its section.
class GameListDelegate : public QStyledItemDelegate {
public:
    GameListDelegate(const GameList& list, const RowStates& states, const QHeaderView& header,
                     QObject* parent);
    void paint(QPainter* painter, const QStyleOptionViewItem& option,
               const QModelIndex& index) const override;
    QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override;

private:
    const GameList& m_list;
    const RowStates& m_states;
    const QHeaderView& m_header;
};

// No row of the list is lower than this, whatever the font.
inline constexpr int leastRowHeight = 16;

// The standard colours as Qt colours; system colours from the widget's palette.
QColor qColorOf(unsigned color, const QPalette& palette);

// Painting steps shared by the owner-drawn lists whose texts follow a header.
// The row's background: the highlight when selected, else the list's base colour.
void fillRow(QPainter* painter, const QStyleOptionViewItem& option);
// A designed text colour as drawn on the row's fill colour: readable whatever the theme.
QColor readableTextColor(unsigned color, const QStyleOptionViewItem& option);
// One text per header section, each starting at its section's left edge at the top of the
// row and cut with "…" where the next section begins (the last at the row's end); empty
// texts are skipped.
void drawSectionTexts(QPainter* painter, const QStyleOptionViewItem& option,
                      const QHeaderView& header, const std::vector<std::string>& texts);
// The focus frame around the row that has the keyboard focus.
void drawFocusFrame(QPainter* painter, const QStyleOptionViewItem& option);
