#include "EventLog.h"

#include "GameListView.h"

#include <QHeaderView>
#include <QPushButton>
#include <QStandardItemModel>
#include <QStyle>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextEdit>
#include <QVBoxLayout>

namespace {

TColor tcolorOf(const QColor& c) {
    return TColor(unsigned(c.red()) | unsigned(c.green()) << 8 | unsigned(c.blue()) << 16);
}

TFontStyles stylesOf(const QTextCharFormat& format) {
    TFontStyles style = fsRegular;
    if (format.fontWeight() >= QFont::Bold)
        style |= fsBold;
    if (format.fontItalic())
        style |= fsItalic;
    if (format.fontUnderline())
        style |= fsUnderline;
    if (format.fontStrikeOut())
        style |= fsStrikeOut;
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

    auto* section = new QStandardItemModel(0, 1, this);
    section->setHeaderData(0, Qt::Horizontal, QStringLiteral("Event Log"));
    HeaderControl1 = new QHeaderView(Qt::Horizontal, this);
    HeaderControl1->setObjectName(QStringLiteral("HeaderControl1"));
    HeaderControl1->setModel(section);
    HeaderControl1->setSectionsClickable(false);
    HeaderControl1->setStretchLastSection(false);
    HeaderControl1->setDefaultAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    HeaderControl1->resizeSection(0, 550);
    QFont headerFont = HeaderControl1->font();
    headerFont.setBold(true);
    HeaderControl1->setFont(headerFont);
    HeaderControl1->setFixedHeight(std::max(17, HeaderControl1->sizeHint().height()));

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
    BitBtn1 = new QPushButton(QStringLiteral("&Close"), bottomStrip);
    BitBtn1->setObjectName(QStringLiteral("BitBtn1"));
    BitBtn1->setIcon(style()->standardIcon(QStyle::SP_DialogCloseButton));
    BitBtn1->setGeometry(432, 2, 75, 25);
    connect(BitBtn1, &QPushButton::clicked, this, &EventLog::BitBtn1Click);

    layout->addWidget(HeaderControl1);
    layout->addWidget(reCheckEvent, 1);
    layout->addWidget(bottomStrip);
    hide();
}

void EventLog::LogEvent(const std::string& text, TFontStyles style, TColor color) {
    QTextCharFormat format;
    format.setForeground(qColorOf(color, reCheckEvent->palette()));
    format.setFontWeight((style & fsBold) ? QFont::Bold : QFont::Normal);
    format.setFontItalic(style & fsItalic);
    format.setFontUnderline(style & fsUnderline);
    format.setFontStrikeOut(style & fsStrikeOut);

    QTextCursor cursor(reCheckEvent->document());
    cursor.movePosition(QTextCursor::End);
    if (!reCheckEvent->document()->isEmpty())
        cursor.insertBlock(QTextBlockFormat(), format);
    cursor.insertText(QString::fromStdString(text), format);
    reCheckEvent->setTextCursor(cursor);
    reCheckEvent->setCurrentCharFormat(format);
}

void EventLog::showEmpty() {
    reCheckEvent->clear();
    show();
    raise();
}

void EventLog::BitBtn1Click() {
    reCheckEvent->clear();
    hide();
}

std::vector<RtfParagraph> EventLog::lines() const {
    std::vector<RtfParagraph> lines;
    const QTextDocument* document = reCheckEvent->document();
    if (document->isEmpty())
        return lines;
    const QColor defaultColor = reCheckEvent->palette().color(QPalette::Text);
    for (QTextBlock block = document->begin(); block.isValid(); block = block.next()) {
        RtfParagraph& line = lines.emplace_back();
        for (auto it = block.begin(); !it.atEnd(); ++it) {
            const QTextFragment fragment = it.fragment();
            const QTextCharFormat format = fragment.charFormat();
            const QBrush brush = format.foreground();
            line.push_back({fragment.text().toStdString(), stylesOf(format),
                            tcolorOf(brush.style() == Qt::NoBrush ? defaultColor : brush.color())});
        }
    }
    return lines;
}

void EventLog::saveTo(const std::string& path) const {
    writeRtfFile(path, lines());
}
