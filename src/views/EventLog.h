#pragma once

#include "RtfWriter.h"

#include <QFrame>

#include <string>
#include <vector>

class QHeaderView;
class QPushButton;
class QTextEdit;
class QTimer;

// The event log panel (logPanel): a one-section header, the log view reCheckEvent and a
// bottom strip with the Close button. A check clears and shows it and appends its lines;
// Close hides and clears it; the whole log can be saved as an RTF document. Lines logged
// in a burst (a check logs one per mail) reach the view together, at most every 100 ms:
// appended one by one, each would lay out and announce the view anew.
class EventLog : public QFrame {
    Q_OBJECT
public:
    explicit EventLog(QWidget* parent);

    // Appends one line in the given colour and style, as plain text (log lines carry
    // texts from mail, which must never be read as markup).
    void logEvent(const std::string& text, FontStyles style, Color color);
    // Appends the lines logged since the view was last brought up to date, now.
    void flushPending();
    // Clears the log and shows the panel.
    void showEmpty();
    // The Close button: clears the log and hides the panel.
    void onCloseClicked();

    // The log view's whole content as lines of runs, system colours resolved, the lines
    // still on their way to the view included.
    std::vector<RtfParagraph> lines() const;
    // Writes the whole log to path as RTF; throws "Cannot create file " + path.
    void saveTo(const std::string& path) const;

    QHeaderView* logHeader = nullptr;
    QTextEdit* reCheckEvent = nullptr;
    QFrame* bottomStrip = nullptr;
    QPushButton* closeButton = nullptr;

private:
    struct PendingLine {
        std::string text;
        FontStyles style;
        Color color;
    };
    void clearPending();

    std::vector<PendingLine> m_pending;
    QTimer* m_flushTimer = nullptr;
};
