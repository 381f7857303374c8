#pragma once

#include <QLabel>

// One panel of the main window's status bar. Its width is the designed one scaled to the
// desktop font; a text that does not fit is shown cut with "…" and whole in its tool tip.
// text() is always the whole text.
class StatusPanel : public QLabel {
    Q_OBJECT
public:
    // designedWidth is for the designed 8-point font; stretch lets the panel take the
    // status bar's remaining room (it is then at least that wide).
    StatusPanel(const char* name, int designedWidth, bool stretch, QWidget* parent);

    // The text as it shows: whole, or cut to the panel's width ending in "…".
    QString shownText() const;
    bool isCut() const { return shownText() != text(); }

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    bool event(QEvent* event) override;
    void paintEvent(QPaintEvent* event) override;
};

// A width designed for the 8-point design font (average letter width 6 pixels), scaled
// to the average letter width of the given font.
int scaledToFont(int designedWidth, const QFontMetrics& metrics);

// A tool tip showing text as it stands (a path or a server's reply holding "<b>" too).
QString plainToolTip(const QString& text);
