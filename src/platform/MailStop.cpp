/*
 * Wakes every registered wait when a stop is requested; a StopWatch keeps one registered for its
 * lifetime.
 */
#include "MailStop.h"

#include "Wakeup.h"

#include <algorithm>

void MailStop::request() {
    // Set before waking, so a woken task sees it.
    m_requested = true;
    for (Wakeup* wait : m_waits)
        wait->wake();
}

void MailStop::leave(Wakeup* wait) {
    m_waits.erase(std::remove(m_waits.begin(), m_waits.end(), wait), m_waits.end());
}

StopWatch::StopWatch(MailStop* stop, Wakeup& wait) : m_stop(stop), m_wait(wait) {
    if (m_stop)
        m_stop->enter(&m_wait);
}

StopWatch::~StopWatch() {
    if (m_stop)
        m_stop->leave(&m_wait);
}
