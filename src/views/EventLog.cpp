/*
 * Queues log lines in m_pending and moves them to the text view in batches. logEvent only queues a
 * line and starts the single-shot timer; flushPending, run by the timer or called directly,
 * inserts all that is queued. Each inserted text carries its designed colour as a property beside
 * the colour drawn, and lines() reads that back for saveTo, then adds what is still queued.
 * Emptying the log means clearing the queue as well as the view.
 */
#include "EventLog.h"

#include "GameListDelegate.h"
#include "ReadableColor.h"

#include <QHeaderView>
#include <QPushButton>
#include <QStandardItemModel>
#include <QStyle>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextEdit>
#include <QTimer>
#include <QVBoxLayout>

#include <utility>

namespace {
// How long logged lines may wait before they reach the view.
constexpr int flushIntervalMs = 100;

// The designed colour of a line's text, for the saved log: the view draws a readable variant.
constexpr int designedColorProperty = QTextFormat::UserProperty;

// Red goes in the lowest byte and blue in the third: red 255, green 128, blue 0 gives 255 + 128 *
// 256 = 33023.
Color tcolorOf(const QColor& c) {
    return Color(unsigned(c.red()) | unsigned(c.green()) << 8 | unsigned(c.blue()) << 16);
}

// Reads back the styles that flushPending sets; a weight below Bold counts as regular.
FontStyles stylesOf(const QTextCharFormat& format) {
    FontStyles style = fontRegular;
    if (format.fontWeight() >= QFont::Bold)
        style |= fontBold;
    if (format.fontItalic())
        style |= fontItalic;
    if (format.fontUnderline())
        style |= fontUnderline;
    if (format.fontStrikeOut())
        style |= fontStrikeOut;
    return style;
}

} // namespace

EventLog::EventLog(QWidget* parent) : QFrame(parent) {
    setObjectName(QStringLiteral("Panel1"));
    setFrameStyle(QFrame::Panel | QFrame::Raised);
    setAutoFillBackground(true);
    setGeometry(64, 64, 521, 217);

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(1, 1, 1, 1);
    layout->setSpacing(0);

    // A header view takes its caption from a model and does not own it, so the panel is made the
    // model's parent.
    auto* section = new QStandardItemModel(0, 1, this);
    section->setHeaderData(0, Qt::Horizontal, QStringLiteral("Event Log"));
    logHeader = new QHeaderView(Qt::Horizontal, this);
    logHeader->setObjectName(QStringLiteral("HeaderControl1"));
    logHeader->setModel(section);
    logHeader->setSectionsClickable(false);
    logHeader->setStretchLastSection(false);
    logHeader->setDefaultAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    logHeader->resizeSection(0, 550);
    QFont headerFont = logHeader->font();
    headerFont.setBold(true);
    logHeader->setFont(headerFont);
    // Measured after the bold font is set, so a large font gets more than the 17 pixels.
    logHeader->setFixedHeight(std::max(17, logHeader->sizeHint().height()));

    reCheckEvent = new QTextEdit(this);
    reCheckEvent->setObjectName(QStringLiteral("reCheckEvent"));
    reCheckEvent->setAcceptRichText(false);
    reCheckEvent->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    reCheckEvent->setLineWrapMode(QTextEdit::WidgetWidth);
    reCheckEvent->setReadOnly(false);

    bottomStrip = new QFrame(this);
    bottomStrip->setObjectName(QStringLiteral("bottomStrip"));
    bottomStrip->setFrameStyle(QFrame::NoFrame);
    bottomStrip->setFixedHeight(32);
    closeButton = new QPushButton(QStringLiteral("&Close"), bottomStrip);
    closeButton->setObjectName(QStringLiteral("BitBtn1"));
    closeButton->setIcon(style()->standardIcon(QStyle::SP_DialogCloseButton));
    closeButton->setGeometry(432, 2, 75, 25);
    connect(closeButton, &QPushButton::clicked, this, &EventLog::onCloseClicked);

    m_flushTimer = new QTimer(this);
    m_flushTimer->setSingleShot(true);
    m_flushTimer->setInterval(flushIntervalMs);
    connect(m_flushTimer, &QTimer::timeout, this, &EventLog::flushPending);

    layout->addWidget(logHeader);
    layout->addWidget(reCheckEvent, 1);
    layout->addWidget(bottomStrip);
    // Hidden explicitly, so that showing the parent does not show the panel with it; showEmpty()
    // does that.
    hide();
}

void EventLog::logEvent(const std::string& text, FontStyles style, Color color) {
    m_pending.push_back({text, style, color});
    // A running timer is not started again, or a steady stream of lines would put the flush off
    // without end. Lines logged at 0, 60 and 90 ms all go out at about 100 ms.
    if (!m_flushTimer->isActive())
        m_flushTimer->start();
}

void EventLog::flushPending() {
    // A direct call may come before the timer fires; the lines go out now, so its turn is no
    // longer needed.
    m_flushTimer->stop();
    if (m_pending.empty())
        return;
    const QPalette& palette = reCheckEvent->palette();
    QTextCursor cursor(reCheckEvent->document());
    cursor.movePosition(QTextCursor::End);
    // The edit block joins all insertions into one change of the document, so the view is laid out
    // once for the batch.
    cursor.beginEditBlock();
    QTextCharFormat format;
    // The queue is emptied before the first insertion, and the loop runs over the lines taken out
    // of it. A line logged meanwhile would land in the new queue and not disturb the loop.
    for (const PendingLine& line : std::exchange(m_pending, {})) {
        format = QTextCharFormat();
        const QColor designed = qColorOf(line.color, palette);
        format.setForeground(readableOn(designed, palette.color(QPalette::Base)));
        format.setProperty(designedColorProperty, designed);
        format.setFontWeight((line.style & fontBold) ? QFont::Bold : QFont::Normal);
        format.setFontItalic(line.style & fontItalic);
        format.setFontUnderline(line.style & fontUnderline);
        format.setFontStrikeOut(line.style & fontStrikeOut);
        // An empty document already has one block, which the first text fills; a new block there
        // would leave a blank line at the top.
        if (!reCheckEvent->document()->isEmpty())
            cursor.insertBlock(QTextBlockFormat(), format);
        cursor.insertText(QString::fromStdString(line.text), format);
    }
    cursor.endEditBlock();
    // The view's own cursor moves to the end, which scrolls the newest line into sight.
    reCheckEvent->setTextCursor(cursor);
    reCheckEvent->setCurrentCharFormat(format);
}

// Without this, a flush still due would bring old lines into a log that has just been cleared.
void EventLog::clearPending() {
    m_flushTimer->stop();
    m_pending.clear();
}

void EventLog::showEmpty() {
    clearPending();
    reCheckEvent->clear();
    show();
    raise();
}

void EventLog::onCloseClicked() {
    clearPending();
    reCheckEvent->clear();
    hide();
}

// Each text block becomes a paragraph and each stretch of equal format in it a run. An empty
// document still has one block, so it is tested for separately and gives no line.
std::vector<RtfParagraph> EventLog::lines() const {
    std::vector<RtfParagraph> lines;
    const QTextDocument* document = reCheckEvent->document();
    const QColor defaultColor = reCheckEvent->palette().color(QPalette::Text);
    for (QTextBlock block = document->begin(); !document->isEmpty() && block.isValid();
         block = block.next()) {
        RtfParagraph& line = lines.emplace_back();
        for (auto it = block.begin(); !it.atEnd(); ++it) {
            const QTextFragment fragment = it.fragment();
            const QTextCharFormat format = fragment.charFormat();
            // Text without the property yields an invalid colour here and is saved in the view's
            // text colour.
            const QColor designed = format.colorProperty(designedColorProperty);
            line.push_back({fragment.text().toStdString(), stylesOf(format),
                            tcolorOf(designed.isValid() ? designed : defaultColor)});
        }
    }
    // The lines the view has not shown yet are saved as they will be shown.
    const QPalette& palette = reCheckEvent->palette();
    // An empty line becomes a paragraph without runs, just as an empty block does above.
    for (const PendingLine& pending : m_pending) {
        RtfParagraph& line = lines.emplace_back();
        if (!pending.text.empty())
            line.push_back(
                {pending.text, pending.style, tcolorOf(qColorOf(pending.color, palette))});
    }
    return lines;
}

// Written from the lines themselves: the view need not be laid out first.
void EventLog::saveTo(const std::string& path) const {
    writeRtfFile(path, lines());
}
