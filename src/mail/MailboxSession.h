#pragma once

#include "MailMessage.h"

#include <QCoro/QCoroTask>

#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

// Where and as whom a mailbox is opened: an entry's POP3 fields.
struct MailboxLogin {
    // The server field: a bare host (plain, on the client's port) or a URL form as
    // ServerAddress reads it.
    std::string server;
    std::string user;
    std::string password;
    int timeout = 60000; // milliseconds, for every single wait
};

// What the reader of a mailbox will do with its messages while one game's walk lasts, so
// that a session can ask for them ahead: which messages it fetches in full once it has
// their summary (by number and summary), and which it passes over without one.
struct ReadingPlan {
    std::function<bool(int n, const MessageSummary&)> willRetrieve;
    std::function<bool(int n)> willPassOver;
};

// One open mailbox, whatever protocol reaches it: the check reads every message's summary,
// fetches some in full, deletes some, and closes it once every game that reads this
// mailbox was served from it. Messages are numbered from 1 to messageCount() for the whole
// session. Every failure is a MailError; one that spoils a single message and leaves the
// session in step is a MessageFault; a stop is MailStopped.
//
// Each game's reading keeps one order: plan, then uniqueIds when it wants them, then the
// summaries from the first message on. So a session may send the first summary requests
// with its request for the ids. It asks the plan what is fetched in full only once the ids
// are back with the caller, who tells by them a mail filed before.
class MailboxSession {
public:
    virtual ~MailboxSession() = default;

    // Logs in and opens the mailbox.
    virtual QCoro::Task<> open(MailboxLogin login) = 0;
    virtual std::int32_t messageCount() const = 0;
    // The unique id of every message, by number; none when the server gives none. Asked
    // only when the reader remembers what it filed and the mailbox holds messages.
    virtual QCoro::Task<std::optional<std::map<int, std::string>>> uniqueIds() = 0;
    virtual QCoro::Task<MessageSummary> fetchSummary(int n) = 0;
    // The attachments are saved into folder.
    virtual QCoro::Task<MailMessage> fetchMessage(int n, std::string folder) = 0;
    // Marks the message for deletion; it is gone once the session closes.
    virtual QCoro::Task<> deleteMessage(int n) = 0;
    // Marks the messages for deletion, in order. A session may ask for all of them at
    // once: a refusal is then told once every one was asked for.
    virtual QCoro::Task<> deleteMessages(std::vector<int> messages) {
        for (const int n : messages)
            co_await deleteMessage(n);
    }
    // Whether deleteMessage removes a message (an IMAP server without UIDPLUS cannot remove
    // one alone: the message is only marked read).
    virtual bool deletes() const { return true; }
    // Every result of the message was filed and the message stays: a session that keeps a
    // read mark marks it read, so the user's other mail programs show it so.
    virtual QCoro::Task<> keepFiled(int) { co_return; }
    // Ends the session so that its deletions take hold; does nothing when not open.
    virtual QCoro::Task<> close() = 0;
    // Until the next plan; an empty plan asks for nothing ahead.
    virtual void plan(ReadingPlan plan) = 0;
};

// A mailbox as the check tells mailboxes apart: games whose fields name the same one share
// a single session.
struct MailboxKey {
    std::string host; // lower-case
    int port = 0;
    std::string user;
    std::string folder; // of an IMAP mailbox; "" for POP3
    auto operator<=>(const MailboxKey&) const = default;
};
