#pragma once

#include <QCoro/QCoroTask>

#include <string>

// The kinds of message box the program shows, with their titles and icons:
// Warning "Warning" (exclamation), Error "Error" (stop), Information "Information",
// Confirmation "Confirm" (question), Plain (no icon, the program's title).
enum class MessageKind { Warning, Error, Information, Confirmation, Plain };

using MessageButtons = unsigned;
constexpr MessageButtons buttonYes = 0x1;
constexpr MessageButtons buttonNo = 0x2;
constexpr MessageButtons buttonOk = 0x4;
constexpr MessageButtons buttonCancel = 0x8;

enum class MessageAnswer { Yes, No, OK, Cancel };

// The one seam through which every message box of the program is shown. The desktop
// implementation opens a QMessageBox and the task waits for its answer on the event loop;
// tests script the answers.
class MessageBoxes {
public:
    virtual ~MessageBoxes() = default;

    // Shows a box and returns the button chosen. The default button is OK when present,
    // else Yes; Esc answers Cancel when present, else No, else OK.
    virtual QCoro::Task<MessageAnswer> messageBox(MessageKind kind, const std::string& text,
                                                  MessageButtons buttons) = 0;

    // The default error box: the program's title, a stop icon, OK, and the text with a
    // full stop added when its last character sorts after ".".
    virtual QCoro::Task<> showDefaultError(const std::string& text) = 0;
};

// The default error box's text for an error message.
std::string defaultErrorText(const std::string& message);

// The program's title in its boxes: its name as the desktop shows it ("Corvane"), whatever
// the executable is called.
std::string programTitle();
