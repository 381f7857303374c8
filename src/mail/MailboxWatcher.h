#pragma once

#include "MailboxSession.h"
#include "Sasl.h"

#include <QCoro/QCoroTask>
#include <QObject>
#include <QPointer>

#include <map>
#include <memory>
#include <string>
#include <vector>

class ImapClient;
class MailStop;

// An IMAP mailbox to wait on: its name for the caller (what mailArrived gives back) and how
// it is opened.
struct WatchedMailbox {
    std::string name;
    MailboxLogin settings;
};

// Waits on IMAP mailboxes with IDLE (RFC 2177), each on a connection and a long-lived task of
// its own, and tells when mail arrives in one, and once on every connection (for what came
// while nothing waited). IDLE is renewed before the server's 30
// minutes run out; a lost connection is opened again after a pause that doubles up to
// longestPauseMs; a login the server refuses ends the wait on that mailbox and is told
// once; a server without IDLE is left to the interval. A wait costs no CPU: it is a socket
// and a timer on the event loop.
class MailboxWatcher : public QObject {
    Q_OBJECT
public:
    explicit MailboxWatcher(QObject* parent = nullptr);
    ~MailboxWatcher() override;

    // Waits on exactly these mailboxes: a new one is opened, one no longer named is closed,
    // one whose settings changed is opened anew. A mailbox whose login was refused stays
    // unwatched while it is named with the same settings.
    void watch(std::vector<WatchedMailbox> mailboxes);
    // Opens every connection anew at once (after a suspend, a change of network), also one
    // that waits for its next try.
    void reconnectAll();
    // The names of the mailboxes idling now.
    std::vector<std::string> idling() const;

    // IDLE is ended and begun anew this often; lowered only by tests.
    int renewMs = 25 * 60 * 1000;
    int firstPauseMs = 1000;
    int longestPauseMs = 5 * 60 * 1000; // the automatic check's interval
    // Where the access token of a ;auth= field comes from.
    AccessTokenSource accessTokens;

Q_SIGNALS:
    // The server told of a mail beyond those its folder held, or a connection began.
    void mailArrived(const QString& name);
    // The server refused the login: its reply, told once.
    void loginRefused(const QString& name, const QString& reply);
    // A mailbox began or stopped idling.
    void idlingChanged();

private:
    struct Watch;
    static QCoro::Task<> keepIdling(QPointer<MailboxWatcher> watcher, std::shared_ptr<Watch> watch);
    static QCoro::Task<> idleOn(QPointer<MailboxWatcher> watcher, std::shared_ptr<Watch> watch,
                                ImapClient& imap);
    static QCoro::Task<> pause(std::shared_ptr<Watch> watch, int ms);
    void end(Watch& watch);

    std::map<std::string, std::shared_ptr<Watch>> m_watches;
    std::vector<QCoro::Task<>> m_tasks;
};
