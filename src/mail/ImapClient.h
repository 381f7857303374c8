#pragma once

#include "ImapResponse.h"
#include "MailClientEvents.h"
#include "MailConnection.h"
#include "MailError.h"
#include "MailMessage.h"
#include "MailNetwork.h"
#include "MailboxSession.h"
#include "Sasl.h"
#include "ServerAddress.h"

#include <QTemporaryFile>

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

// The server refused the login (a NO to LOGIN): the whole line of its answer.
class ImapLoginRefused : public MailError {
public:
    using MailError::MailError;
};

// The IMAP client: a mailbox (imap:// or imaps:// in a POP3 field) opened as one session,
// every wait a task bounded by the settings' time-out. Mails are numbered 1 to
// messageCount() as the folder stood when it was opened; every command names them by UID,
// so mails arriving or vanishing meanwhile change nothing. Every failure is a MailError (a
// NO or BAD with the server's whole line); a fault of one mail that leaves the dialogue in
// step (its part of a response broke the grammar, its text is larger than it was said to
// be) is a MessageFault. A stop ends the session with LOGOUT.
class ImapClient : public MailClientEvents, public MailboxSession {
public:
    ImapClient();
    ~ImapClient();

    // The greeting, STARTTLS (always, for imap://) or TLS from the first byte, the
    // capabilities (asked anew once secured and once logged in), the login (LOGIN, or
    // AUTHENTICATE with SASL-IR and the access token of a ;auth= field), ID and ENABLE
    // UTF8=ACCEPT when offered, and SELECT of the field's folder; onConnect fires once all
    // passed.
    QCoro::Task<> connect(MailboxLogin login);
    // One UID FETCH of every mail's UID, size, flags, header and structure, kept for the
    // summaries, the ids and the fetches after.
    QCoro::Task<> readSummaries();
    // The check's session: connect, then readSummaries.
    QCoro::Task<> open(MailboxLogin login) override;

    std::int32_t messageCount() const override { return std::int32_t(m_mails.size()); }
    std::uint32_t uidValidity() const { return m_uidValidity; }
    // "UIDVALIDITY.UID" of every mail read by readSummaries, by number: a folder whose
    // UIDVALIDITY changed has new ids for all its mails.
    QCoro::Task<std::optional<std::map<int, std::string>>> uniqueIds() override;
    // Mail n's header as readSummaries read it; a MessageFault when its part of the
    // response could not be read.
    QCoro::Task<MessageSummary> fetchSummary(int n) override;
    // Mail n's text (BODY.PEEK[], the \Seen flag stays as it was), read into a temporary
    // file and its attachments saved into folder. A mail whose structure shows no
    // attachment is not downloaded: its header is all there is to hand on.
    QCoro::Task<MailMessage> fetchMessage(int n, std::string folder) override;
    // With UIDPLUS: UID STORE +FLAGS (\Deleted) and UID EXPUNGE of mail n alone (never a
    // bare EXPUNGE, which would also remove what other clients marked). Without UIDPLUS the
    // mail is marked \Seen and stays.
    QCoro::Task<> deleteMessage(int n) override;
    bool deletes() const override { return offers("UIDPLUS"); }
    // UID STORE +FLAGS (\Seen) of mail n, unless it is seen already.
    QCoro::Task<> keepFiled(int n) override;
    // LOGOUT and close; does nothing when not connected.
    QCoro::Task<> disconnect();
    QCoro::Task<> close() override { return disconnect(); }
    // The mails the walk will download are fetched together with the first of them.
    void plan(ReadingPlan plan) override { m_plan = std::move(plan); }

    // IDLE (RFC 2177) until the server tells of a mail beyond what the folder held (true)
    // or renewAfterMs passed (false); either way IDLE is ended with DONE and the session is
    // ready for the next command. Without IDLE offered a MailError.
    QCoro::Task<bool> idle(int renewAfterMs);

    bool isConnected() const;
    bool isSecured() const;
    bool offers(const std::string& capability) const;
    // The server's reply that refused the last login, for onAuthenticationFailed's handler.
    const std::string& loginReply() const { return m_loginReply; }

    // Where host names are looked up and sockets come from.
    MailNetwork network;
    // Where the access token of an imaps://user;auth=...@host field comes from.
    AccessTokenSource accessTokens;
    bool parseUuencoded = false; // also look for uuencoded files in single-part mails
    // The largest response taken: a server that never ends one must not fill the memory or
    // the disk. A mail's text goes to a temporary file.
    std::int64_t maxReplyBytes = std::int64_t(256) << 20;
    // The texts fetched together with the one asked for add up to at most this (one more
    // always may come).
    std::int64_t retrieveAheadBytes = std::int64_t(16) << 20;
    // A literal other than a mail's text (a header) is held in memory up to this size; a
    // larger one is dropped and spoils its mail.
    static constexpr std::int64_t maxFieldBytes = 1 << 20;
    static constexpr int logoutAfterStopMs = 5000;

    std::function<void()> onRetrieveStart;
    std::function<void()> onRetrieveEnd;

private:
    struct Mail {
        std::uint32_t uid = 0;
        MessageSummary summary;
        bool attachments = true; // its structure shows parts after the first
        bool seen = false;
        std::string fault;
        std::unique_ptr<QTemporaryFile> text; // fetched, not yet asked for
        std::string textFault;                // why text is unusable
        bool textRefused = false; // its fetch was answered NO or BAD, or its file cannot be
                                  // written (a full disk): the check fails
        bool textArrived = false;
    };
    // The mails whose texts are on their way, by UID: the first literal of a FETCH
    // response that names one goes to its file.
    using TextsAwaited = std::map<std::uint32_t, Mail*>;

    template <typename T> QCoro::Task<T> onConnection(QCoro::Task<T> step);
    QCoro::Task<ImapResponse> readResponse();
    QCoro::Task<ImapResponse> readResponseSteps(TextsAwaited* texts);
    // The mail whose text a response's first literal is, from the UID its first line names.
    Mail* textOf(const std::string& firstLine, TextsAwaited* texts);
    QCoro::Task<> readText(Mail& mail, std::int64_t bytes);
    // Sends a command; pieces alternate text and the literals between them. Untagged
    // responses are taken in on the way; the tagged one is returned.
    QCoro::Task<ImapResponse> command(std::vector<std::string> pieces);
    QCoro::Task<ImapResponse> commandSteps(std::vector<std::string> pieces);
    // The tagged response of command, a MailError with its whole line unless it is OK.
    QCoro::Task<ImapResponse> commandOk(std::vector<std::string> pieces);
    QCoro::Task<ImapResponse> awaitTagged(const std::string& tag, TextsAwaited* texts);
    void takeUntagged(const ImapResponse& response);
    void takeCapabilities(const std::string& list);
    void takeFetch(const ImapResponse& response);
    QCoro::Task<> readCapabilities();
    QCoro::Task<> startTls(const std::string& host);
    QCoro::Task<bool> login(const MailboxLogin& settings, const std::string& user);
    QCoro::Task<> loginWithToken(const ServerAddress& server, const std::string& user,
                                 std::string token);
    QCoro::Task<SaslReply> tokenStep(std::string& tag, std::string line);
    QCoro::Task<> identify();
    QCoro::Task<> select(const std::string& folder);
    QCoro::Task<> logoutAndClose();
    QCoro::Task<> logoutAfterStop();
    Mail& mail(int n);
    bool needsDownload(const Mail& mail) const;
    QCoro::Task<> downloadTexts(int n);
    std::string nextTag();
    void closeConnection();

    std::unique_ptr<MailConnection> m_connection;
    std::set<std::string> m_capabilities; // upper case
    bool m_utf8 = false;                  // UTF8=ACCEPT enabled
    int m_timeout = 60000;
    int m_tagNumber = 0;
    std::set<std::string> m_unawaited; // tags of commands whose answers are passed over
    std::uint32_t m_uidValidity = 0;
    long m_exists = 0;
    std::string m_bye; // the server's BYE, when it said one
    std::vector<Mail> m_mails;
    ReadingPlan m_plan;
    bool m_idling = false;            // IDLE sent, DONE not yet
    bool m_readingSummaries = false;  // FETCH responses are mails' summaries
    std::map<long, Mail> m_summaries; // by message number, while they come
    std::int64_t m_summaryBytes = 0;
    std::string m_loginReply;
};
