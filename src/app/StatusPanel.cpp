#include "StatusPanel.h"

#include <QEvent>
#include <QPainter>
#include <QStyle>

#include <cmath>

namespace {
// The design font's average letter width, measured over the 52 letters as dialog units are.
constexpr double designedLetterWidth = 6.0;
const QString letters = QStringLiteral("abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ");
} // namespace

int scaledToFont(int designedWidth, const QFontMetrics& metrics) {
    const double letterWidth = metrics.horizontalAdvance(letters) / double(letters.size());
    return int(std::lround(designedWidth * letterWidth / designedLetterWidth));
}

QString plainToolTip(const QString& text) {
    // A tool tip is read as rich text when it looks like markup: escaped, it never is.
    return QStringLiteral("<p style='white-space:pre'>") + text.toHtmlEscaped() +
           QStringLiteral("</p>");
}

StatusPanel::StatusPanel(const char* name, int designedWidth, bool stretch, QWidget* parent)
    : QLabel(parent) {
    setObjectName(QString::fromLatin1(name));
    setTextFormat(Qt::PlainText);
    const int width = scaledToFont(designedWidth, fontMetrics());
    if (stretch)
        setMinimumWidth(width);
    else
        setFixedWidth(width);
}

QString StatusPanel::shownText() const {
    return fontMetrics().elidedText(text(), Qt::ElideRight, contentsRect().width());
}

// The panel asks for no more than its own width, so a long text never widens the window.
QSize StatusPanel::sizeHint() const {
    return {minimumWidth(), QLabel::sizeHint().height()};
}

QSize StatusPanel::minimumSizeHint() const {
    return {minimumWidth(), QLabel::minimumSizeHint().height()};
}

bool StatusPanel::event(QEvent* event) {
    if (event->type() == QEvent::ToolTip)
        setToolTip(isCut() ? plainToolTip(text()) : QString());
    return QLabel::event(event);
}

void StatusPanel::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    drawFrame(&painter);
    style()->drawItemText(&painter, contentsRect(),
                          QStyle::visualAlignment(layoutDirection(), alignment()), palette(),
                          isEnabled(), shownText(), foregroundRole());
}
