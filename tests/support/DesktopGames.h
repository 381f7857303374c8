#pragma once

// Driving the real program on the desktop with a list file of games and the local mail
// servers: the games, the program's own folders, the mail the host sends, and waits for
// what other processes change.
#include "support/DesktopSession.h"
#include "support/TempDir.h"

#include <QPoint>
#include <QProcessEnvironment>
#include <QString>

#include <functional>
#include <string>
#include <vector>

// One "minute" of the automatic check lasts this long, unless a test says otherwise.
constexpr int desktopMinuteMs = 200;

struct Game {
    std::string name;
    std::string trn;
    std::string rst;
    std::string user;       // its mailbox on the local dovecot; empty: no check
    std::string password;   // kept in the list; empty: a check asks
    bool pending = false;   // its turn waits to be sent
    int smtpPort = 0;       // 0: the SMTP sink
    int pop3Port = 0;       // 0: dovecot
    std::string pop3Server; // the POP3 field as written; empty: 127.0.0.1 and pop3Port
};

// The program's own folders for one test: the data folder and a configuration folder
// (the automatic check's setting, the key file).
struct Folders {
    TempDir data, config;
    std::string listFile() const { return data.file("Corvane.adf"); }
    // The program's environment: base (a session bus, the tray's desktop) with this
    // configuration folder and the length of a minute.
    QProcessEnvironment environment(const QProcessEnvironment& base = {},
                                    int minute = desktopMinuteMs) const;
    // Turns the automatic check on as a former run of the program left it.
    void chooseAutomaticCheck(int minutes) const;
    // The automatic check's setting now; -1 when there is none.
    int automaticCheckMinutes() const;
};

// Writes the list file of these games into the data folder, the passwords sealed with the
// configuration's key file. A turn not pending counts as sent after it was played.
void writeList(const Folders& folders, const std::vector<Game>& games);

// The host's mail for a game: its results attached as file.
std::string resultMail(const std::string& game, const std::string& file);

// True once done() holds, looked at again every 20 ms, for what another process changes (a
// file, a mailbox, the screen) and sends no event for; false after timeoutMs.
bool eventually(const std::function<bool()>& done, int timeoutMs = 20000);

// The titles of the desktop's windows, for failure messages.
std::string titles(const DesktopSession& desktop = DesktopSession::instance());

// Where the tool button of this object name lies in the real main window: the same window
// built in this process, on the same fonts.
QPoint toolButtonCentre(const char* name);

// Where the Send button lies in the real main window: the same window built in this
// process, on the same fonts. (Alt+S is Scan's key.)
QPoint sendButtonCentre();

// Presses Send with the mouse once the program is idle (the list's load at the start done:
// a click during a command would be lost).
void clickSend(const CorvaneProcess& corvane, const DesktopSession& desktop, const QString& window);
