#pragma once

#include <QCoro/QCoroTask>
#include <QObject>

#include <map>
#include <string>

class MailStop;

// How many mail connections a command keeps open at once, in all and to one server, and
// whose turn it is to open the next: connections are let in in the order they asked, so
// one that waits for a busy server holds back those asked for after it. The connections
// of one mailbox user never overlap: two server names (a host and its address, a port for
// TLS and one without) may reach one mailbox, where one session would find the mails the
// other has just deleted.
class ConnectionLimits : public QObject {
    Q_OBJECT

public:
    // stop ends a wait for a turn (MailStopped).
    ConnectionLimits(int total, int perServer, MailStop* stop);

    // Waits until a connection to server may open, for user (none: "") if one is named,
    // and counts it open.
    QCoro::Task<> enter(std::string server, std::string user = {});
    // The connection entered for server and user has closed.
    void leave(const std::string& server, const std::string& user = {});

Q_SIGNALS:
    void changed();

private:
    bool roomFor(const std::string& server, const std::string& user) const;

    int m_total;
    int m_perServer;
    MailStop* m_stop;
    int m_open = 0;
    std::map<std::string, int> m_openTo;
    std::map<std::string, int> m_openFor; // by user
    long m_nextTicket = 0;                // handed to the next connection that asks
    long m_served = 0;                    // the ticket whose turn it is
};
