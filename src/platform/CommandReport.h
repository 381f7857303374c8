#pragma once

#include "Colors.h"
#include "MailService.h"
#include "MessageBoxes.h"

#include <string>

// What a running command (send, check, scan) reports and what it asks: the activity it is
// at, the counts it has reached, the state of its mail connection, the lines of its log,
// the entries it added or changed, and its questions (message boxes, a password). The main
// window shows them; tests record them (tests/support/RecordingReport.h).
class CommandReport : public MessageBoxes {
public:
    // What the command is doing now.
    virtual void activity(const std::string& text) = 0;
    // The same, on the screen at once: the command waits for a server next.
    virtual void activityBeforeWait(const std::string& text) = 0;
    // The counts reached so far ("Found 3 messages, 1 RST files").
    virtual void counts(const std::string& text) = 0;
    // The state of the mail connection ("Connected", "Retrieving 10 of 20").
    virtual void connection(const std::string& text) = 0;

    // A new log begins: the lines of the last one go, and the log is shown.
    virtual void logStarted() = 0;
    // One line of the log, in a style and colour.
    virtual void logLine(const std::string& text, FontStyles style, Color color) = 0;
    // The log is complete and is kept as log.rtf in the data folder; throws
    // std::runtime_error ("Cannot create file " + path) when that cannot be written.
    virtual void logCompleted() = 0;

    // The password of a mail account: the text typed, however the prompt was closed.
    virtual QCoro::Task<std::string> askPassword(MailService service, const std::string& host,
                                                 const std::string& user) = 0;

    // The command added a live, counted entry in this slot.
    virtual void entryAdded(int slot) = 0;
    // Entries or their files may have changed.
    virtual void entriesChanged() = 0;
    // An entry changed for good (a sent turn's stamp): the list file is written now, so
    // a crash or a logout cannot lose it. Throws what the save throws.
    virtual QCoro::Task<> keepList() = 0;
};
