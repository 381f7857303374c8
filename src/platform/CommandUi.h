#pragma once

#include "Colors.h"
#include "MessageBoxes.h"

#include <string>

// The narrow seam through which the commands (send, check, scan) report to the screen:
// the three status panels, message boxes, the event log, the password prompt and the
// game list's rows. The main window implements it; tests script it.
class CommandUi : public MessageBoxes {
public:
    // Status bar panels, left to right.
    virtual void setActivityText(const std::string& text) = 0;
    virtual void setCountText(const std::string& text) = 0;
    virtual void setConnectionText(const std::string& text) = 0;
    // Paints the status bar at once, before a blocking step.
    virtual void repaintStatusBar() = 0;

    // Appends one line to the event log in the given style and colour.
    virtual void logEvent(const std::string& text, FontStyles style, Color color) = 0;

    // Clears the event log and shows its panel.
    virtual void showEmptyLog() = 0;
    // Writes the whole log to log.rtf in the data folder; throws std::runtime_error
    // ("Cannot create file " + path) when it cannot be written.
    virtual void saveLog() = 0;

    // Asks for a POP3 password; returns the typed text however the prompt was closed.
    virtual std::string askPassword(const std::string& host, const std::string& user) = 0;
    // Asks for an SMTP password the same way (the prompt names the SMTP account).
    virtual std::string askSmtpPassword(const std::string& host, const std::string& user) {
        return askPassword(host, user);
    }

    // Appends a row for a kept entry to the game list view.
    virtual void addListRow(int slot) = 0;
    // Repaints the game list view.
    virtual void repaintList() = 0;

    // The main window's caption (quoted in mail bodies).
    virtual std::string caption() const = 0;
};
