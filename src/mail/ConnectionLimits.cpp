/*
 * Admits connections by ticket: enter draws a number and sleeps until that number is served and
 * roomFor agrees, and leave gives the place back. Both emit changed, which wakes the waiters to
 * test again, so each enter that returns needs one leave with the same names.
 */
#include "ConnectionLimits.h"

#include "MailError.h"
#include "platform/MailStop.h"
#include "platform/Wakeup.h"

ConnectionLimits::ConnectionLimits(int total, int perServer, MailStop* stop)
    : m_total(total), m_perServer(perServer), m_stop(stop) {}

bool ConnectionLimits::roomFor(const std::string& server, const std::string& user) const {
    const auto open = m_openTo.find(server);
    return m_open < m_total && (open == m_openTo.end() || open->second < m_perServer) &&
           (user.empty() || !m_openFor.count(user));
}

QCoro::Task<> ConnectionLimits::enter(std::string server, std::string user) {
    const long ticket = m_nextTicket++;
    Wakeup wakeup;
    const StopWatch watch(m_stop, wakeup);
    wakeup.on(this, &ConnectionLimits::changed);
    while (true) {
        if (watch.stopped()) // the command ends: no turn is served any more
            throw MailStopped();
        if (ticket == m_served && roomFor(server, user))
            break;
        co_await wakeup;
    }
    // Nothing suspends between the test and this counting, so no other waiter can take the place;
    // the next ticket then gets its turn.
    ++m_served;
    ++m_open;
    ++m_openTo[server];
    if (!user.empty())
        ++m_openFor[user];
    Q_EMIT changed();
}

void ConnectionLimits::leave(const std::string& server, const std::string& user) {
    --m_open;
    if (--m_openTo[server] == 0)
        m_openTo.erase(server);
    if (!user.empty() && --m_openFor[user] == 0)
        m_openFor.erase(user);
    Q_EMIT changed();
}
