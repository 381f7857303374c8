#pragma once

#include "mail/MailboxSession.h"
#include "mail/MailboxWatcher.h"

#include <QCoro/QCoroTask>
#include <QObject>
#include <QString>

#include <map>
#include <string>

class AutomaticCheck;
class MainWindow;

// The automatic check's wait for IMAP mail: while it is on, every IMAP mailbox a game reads
// (with its password stored, or an OAuth2 sign-in) is watched with IDLE, and a mail that
// arrives starts a check of that mailbox alone through the window's command runner, as
// does each connection of the watch (for what came meanwhile); a burst of mails while that
// check waits is one check. The mailboxes follow the list after
// every command. After a suspend and resume (logind) or a change of network the
// connections are opened anew at once. A refused login is logged and told once.
class MailboxIdling : public QObject {
    Q_OBJECT
public:
    MailboxIdling(MainWindow& window, AutomaticCheck& automaticCheck, QObject* parent = nullptr);

    MailboxWatcher& watcher() { return m_watcher; }

Q_SIGNALS:
    // A mailbox's login was refused: the text for the user.
    void loginRefused(const QString& text);

private Q_SLOTS:
    void onPrepareForSleep(bool sleeping);

private:
    void follow();
    QCoro::Task<> followList(int generation);
    void onMailArrived(const QString& name);
    void onLoginRefused(const QString& name, const QString& reply);
    void followNetwork();

    MainWindow& m_window;
    AutomaticCheck& m_automaticCheck;
    MailboxWatcher m_watcher;
    std::map<std::string, MailboxKey> m_keys; // by watched name
    int m_generation = 0;                     // of the latest follow()
};
