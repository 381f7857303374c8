#include "ConnectionLimits.h"

#include "MailError.h"
#include "platform/MailStop.h"
#include "platform/Wakeup.h"

ConnectionLimits::ConnectionLimits(int total, int perServer, MailStop* stop)
    : m_total(total), m_perServer(perServer), m_stop(stop) {}

bool ConnectionLimits::roomFor(const std::string& server) const {
    const auto open = m_openTo.find(server);
    return m_open < m_total && (open == m_openTo.end() || open->second < m_perServer);
}

QCoro::Task<> ConnectionLimits::enter(std::string server) {
    const long ticket = m_nextTicket++;
    Wakeup wakeup;
    const StopWatch watch(m_stop, wakeup);
    wakeup.on(this, &ConnectionLimits::changed);
    while (ticket != m_served || !roomFor(server)) {
        if (watch.stopped()) // the command ends: no turn is served any more
            throw MailStopped();
        co_await wakeup;
    }
    ++m_served;
    ++m_open;
    ++m_openTo[server];
    Q_EMIT changed();
}

void ConnectionLimits::leave(const std::string& server) {
    --m_open;
    if (--m_openTo[server] == 0)
        m_openTo.erase(server);
    Q_EMIT changed();
}
