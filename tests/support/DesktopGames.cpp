/*
 * Prepares and drives the real program for desktop tests that deal with games and mail.
 * writeList() turns plain Game records into a list file, and environment() points the program at
 * the configuration folder whose key file sealed the passwords. The button helpers build the main
 * window inside the test process to learn where a button lies, and clickSend() clicks that point
 * in the running program's window.
 */
#include "support/DesktopGames.h"

#include "app/Startup.h"
#include "gamelist/ListFile.h"
#include "gamelist/PasswordProtector.h"
#include "platform/FileSystem.h"
#include "support/MailServers.h"
#include "support/MainWindowFixture.h"

#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QSettings>
#include <QThread>
#include <QToolButton>

#include <gtest/gtest.h>

QProcessEnvironment Folders::environment(const QProcessEnvironment& base, int minute) const {
    QProcessEnvironment env = base;
    env.insert(QStringLiteral("XDG_CONFIG_HOME"), QString::fromStdString(config.path()));
    env.insert(QStringLiteral("CORVANE_MINUTE_MS"), QString::number(minute));
    return env;
}

void Folders::chooseAutomaticCheck(int minutes) const {
    QSettings settings(QString::fromStdString(config.file("corvane/corvane.conf")),
                       QSettings::IniFormat);
    // The value is written out at the latest when the local QSettings is destroyed, so a program
    // started after this call finds it.
    settings.setValue(QStringLiteral("AutomaticCheck/Minutes"), minutes);
}

int Folders::automaticCheckMinutes() const {
    QSettings settings(QString::fromStdString(config.file("corvane/corvane.conf")),
                       QSettings::IniFormat);
    return settings.value(QStringLiteral("AutomaticCheck/Minutes"), -1).toInt();
}

void writeList(const Folders& folders, const std::vector<Game>& games) {
    MailServers& servers = MailServers::instance();
    GameList list;
    for (const Game& game : games) {
        GameEntry& entry = list.entries[size_t(list.appendEntry(game.trn))];
        entry.game = game.name;
        entry.resultFolder = game.rst;
        if (!game.user.empty()) {
            entry.pop3Server =
                !game.pop3Server.empty()
                    ? game.pop3Server
                    : "127.0.0.1:" +
                          std::to_string(game.pop3Port ? game.pop3Port : servers.pop3Port());
            entry.pop3User = game.user;
            entry.password = game.password;
            entry.deleteOnSuccess = true;
        }
        entry.smtpServer =
            "127.0.0.1:" + std::to_string(game.smtpPort ? game.smtpPort : servers.smtpPort());
        entry.hostAddress = "host@example.org";
        entry.replyTo = "player@example.org";
        entry.subject = game.name;
        // Times are counted in days here, so 60.0 / 86400 is one minute after the file's own time.
        // For a pending turn or a missing file, lastSent stays as appendEntry() left it.
        if (const auto age = fileAge(game.trn); age && !game.pending)
            entry.lastSent = *age + 60.0 / 86400; // sent after it was played
        list.keepNewEntry();
    }
    QDir().mkpath(QString::fromStdString(folders.config.file("corvane")));
    PasswordProtector passwords(folders.config.file("corvane/key"));
    QFile file(QString::fromStdString(folders.listFile()));
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    const std::string bytes = writeListFile(list, passwords);
    file.write(bytes.data(), qint64(bytes.size()));
}

// The single letter B is the boundary, so neither argument may bring in a line that starts with
// "--B". The attachment holds "result of " and the game's name, which lets a test tell whose
// result was saved.
std::string resultMail(const std::string& game, const std::string& file) {
    return "From: Host <host@example.org>\r\nSubject: " + game +
           " turn 12\r\nMIME-Version: 1.0\r\n"
           "Content-Type: multipart/mixed; boundary=\"B\"\r\n\r\n"
           "--B\r\nContent-Type: text/plain\r\n\r\nResults.\r\n"
           "--B\r\nContent-Type: application/octet-stream\r\n"
           "Content-Disposition: attachment; filename=\"" +
           file + "\"\r\n\r\nresult of " + game + "\r\n--B--\r\n";
}

// The condition is tried before the deadline is looked at, so it runs at least once even with a
// timeout of 0.
bool eventually(const std::function<bool()>& done, int timeoutMs) {
    const QDeadlineTimer deadline(timeoutMs);
    while (!done()) {
        if (deadline.hasExpired())
            return false;
        QThread::msleep(20);
    }
    return true;
}

std::string titles(const DesktopSession& desktop) {
    return desktop.windowTitles().join(u'|').toStdString();
}

QPoint toolButtonCentre(const char* name) {
    const TempDir home;
    qputenv("CORVANE_HOME", QByteArray::fromStdString(home.path()));
    const auto form = createWindows();
    // Shown first so that the layout has placed the button before it is measured. The point is
    // relative to the window, as click() expects it.
    form->show();
    const QToolButton& button = buttonOf(*form, name);
    const QPoint at = button.mapTo(form.get(), button.rect().center());
    form->hide();
    return at;
}

QPoint sendButtonCentre() {
    // The window is built on the first call only; later calls return the same point.
    static const QPoint centre = toolButtonCentre("buSend");
    return centre;
}

void clickSend(const CorvaneProcess& corvane, const DesktopSession& desktop,
               const QString& window) {
    // Found before the wait, so that building the window the first time does not fall between the
    // idle check and the click.
    const QPoint centre = sendButtonCentre();
    ASSERT_TRUE(corvane.waitUntilIdle(window));
    desktop.click(window, centre.x(), centre.y());
}
