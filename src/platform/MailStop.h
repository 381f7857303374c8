#pragma once

#include <vector>

class Wakeup;

// Lets the user stop a running command (Escape, the close box, the session's end). Once
// requested, every wait registered with it (a mail connection's, the keyring's, a
// sign-in's) wakes at once and ends its task, until it is cleared. The mail clients end
// such a wait with MailStopped.
class MailStop {
public:
    void request();
    void clear() { m_requested = false; }
    bool requested() const { return m_requested; }

    // A wait that a request ends; registered while it runs (StopWatch below).
    void enter(Wakeup* wait) { m_waits.push_back(wait); }
    void leave(Wakeup* wait);

private:
    bool m_requested = false;
    std::vector<Wakeup*> m_waits;
};

// Registers a wait with a stop (if any) for as long as it lives.
class StopWatch {
public:
    StopWatch(MailStop* stop, Wakeup& wait);
    ~StopWatch();
    StopWatch(const StopWatch&) = delete;
    StopWatch& operator=(const StopWatch&) = delete;
    bool stopped() const { return m_stop && m_stop->requested(); }

private:
    MailStop* m_stop;
    Wakeup& m_wait;
};
