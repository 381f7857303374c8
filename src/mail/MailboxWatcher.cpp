/*
 * Keeps one coroutine per watched IMAP mailbox that connects, idles, reports mail and reconnects
 * after a loss. The watcher and the coroutine share a Watch: the watcher sets flags in it and
 * requests its stop, and the coroutine reads the flags when the stop wakes it. A stop alone does
 * not say why it came; the ended and reconnect flags do. A new list of mailboxes is compared with
 * the running ones, so unchanged connections are left alone.
 */
#include "MailboxWatcher.h"

#include "ImapClient.h"
#include "MailError.h"
#include "platform/MailStop.h"
#include "platform/Wakeup.h"

#include <algorithm>

struct MailboxWatcher::Watch {
    WatchedMailbox mailbox;
    std::shared_ptr<MailStop> stop = std::make_shared<MailStop>();
    // These settings are copied from the watcher when the watch is made, so changing them there
    // later affects new watches only.
    int renewMs = 0;
    int firstPauseMs = 0;
    int longestPauseMs = 0;
    AccessTokenSource accessTokens;
    bool idling = false;
    bool reconnect = false; // open the connection anew at once
    bool ended = false;     // no longer watched
    bool refused = false;   // the login was refused: kept, unwatched
};

namespace {

// Compares the whole login. A field added to MailboxLogin must be added here too, or a change to
// it would leave the old connection running.
bool sameSettings(const MailboxLogin& a, const MailboxLogin& b) {
    return a.server == b.server && a.user == b.user && a.password == b.password &&
           a.timeout == b.timeout;
}

} // namespace

MailboxWatcher::MailboxWatcher(QObject* parent) : QObject(parent) {}

MailboxWatcher::~MailboxWatcher() {
    for (auto& [name, watch] : m_watches)
        end(*watch);
}

void MailboxWatcher::end(Watch& watch) {
    // Set before the stop is requested, so that the woken task finds its loop over instead of
    // connecting again.
    watch.ended = true;
    watch.stop->request();
}

void MailboxWatcher::watch(std::vector<WatchedMailbox> mailboxes) {
    std::map<std::string, std::shared_ptr<Watch>> kept;
    for (WatchedMailbox& mailbox : mailboxes) {
        const auto old = m_watches.find(mailbox.name);
        if (old != m_watches.end() &&
            sameSettings(old->second->mailbox.settings, mailbox.settings)) {
            // The watch moves over with its running task. One with changed settings stays behind
            // in m_watches, where the loop below ends it, while a new watch takes its name.
            kept[mailbox.name] = old->second;
            m_watches.erase(old);
            continue;
        }
        auto watch = std::make_shared<Watch>();
        watch->mailbox = std::move(mailbox);
        watch->renewMs = renewMs;
        watch->firstPauseMs = firstPauseMs;
        watch->longestPauseMs = longestPauseMs;
        watch->accessTokens = accessTokens;
        kept[watch->mailbox.name] = watch;
        m_tasks.push_back(keepIdling(this, watch));
    }
    for (auto& [name, watch] : m_watches)
        end(*watch);
    m_watches = std::move(kept);
    // Tasks that were only just told to stop may still be finishing; they stay in the list until a
    // later call finds them ready.
    std::erase_if(m_tasks, [](const QCoro::Task<>& task) { return task.isReady(); });
}

void MailboxWatcher::reconnectAll() {
    for (auto& [name, watch] : m_watches) {
        // The task of a refused mailbox has returned, so there is nothing to wake.
        if (watch->refused)
            continue;
        watch->reconnect = true;
        watch->stop->request();
    }
}

std::vector<std::string> MailboxWatcher::idling() const {
    std::vector<std::string> names;
    for (const auto& [name, watch] : m_watches)
        if (watch->idling)
            names.push_back(name);
    return names;
}

// The task of one mailbox, for as long as it is watched. It keeps the watch alive and
// reaches the watcher only while that still exists.
QCoro::Task<> MailboxWatcher::keepIdling(QPointer<MailboxWatcher> watcher,
                                         std::shared_ptr<Watch> watch) {
    int pauseMs = 0;
    while (!watch->ended) {
        // The stop that ended the last round is still set and would end the new connection too.
        // Nothing suspends between the check of ended and this line, so no request slips in
        // between and gets lost.
        watch->stop->clear();
        watch->reconnect = false;
        ImapClient imap;
        imap.network.stop = watch->stop;
        imap.accessTokens = watch->accessTokens;
        // A catch block cannot co_await, so the loss is noted here and the pause happens after the
        // handlers.
        bool lost = false;
        try {
            co_await imap.connect(watch->mailbox.settings);
            if (!imap.offers("IDLE")) {
                co_await imap.disconnect();
                co_return; // checked at the interval
            }
            // A successful login starts the pauses over, so a later loss waits firstPauseMs again.
            pauseMs = 0;
            co_await idleOn(watcher, watch, imap);
        } catch (const ImapLoginRefused& refusal) {
            // The watch stays in m_watches with this mark, so naming the mailbox again with the
            // same settings starts no new task.
            watch->refused = true;
            if (watcher && !watch->ended)
                Q_EMIT watcher->loginRefused(QString::fromStdString(watch->mailbox.name),
                                             QString::fromStdString(refusal.what()));
            co_return;
        } catch (const MailStopped&) {
        } catch (const MailError&) {
            lost = true;
        }
        if (watch->idling) {
            watch->idling = false;
            if (watcher)
                Q_EMIT watcher->idlingChanged();
        }
        if (lost && !watch->ended && !watch->reconnect) {
            // With the default settings the pauses run 1000, 2000, 4000 and so on to 256000 ms,
            // then stay at 300000.
            pauseMs =
                pauseMs == 0 ? watch->firstPauseMs : std::min(pauseMs * 2, watch->longestPauseMs);
            co_await pause(watch, pauseMs);
        }
    }
}

// What came while nothing waited on the mailbox (before the first connection, while one was
// lost) is told as mail arriving, once per connection.
QCoro::Task<> MailboxWatcher::idleOn(QPointer<MailboxWatcher> watcher, std::shared_ptr<Watch> watch,
                                     ImapClient& imap) {
    // Set before the signal, so a slot that calls idling() already finds this mailbox listed.
    watch->idling = true;
    if (watcher) {
        Q_EMIT watcher->idlingChanged();
        Q_EMIT watcher->mailArrived(QString::fromStdString(watch->mailbox.name));
    }
    // Left only by an exception: a stop or a failure passes through to keepIdling, which sorts
    // them. The watcher is tested after the wait, as it may have been destroyed meanwhile.
    while (true) {
        if (co_await imap.idle(watch->renewMs) && watcher)
            Q_EMIT watcher->mailArrived(QString::fromStdString(watch->mailbox.name));
    }
}

// Waits ms, or until the watch is ended or told to reconnect.
QCoro::Task<> MailboxWatcher::pause(std::shared_ptr<Watch> watch, int ms) {
    Wakeup wakeup;
    const StopWatch stopped(watch->stop.get(), wakeup);
    wakeup.after(ms);
    while (!wakeup.timedOut() && !stopped.stopped())
        co_await wakeup;
}
