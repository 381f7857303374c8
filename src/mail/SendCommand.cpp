#include "SendCommand.h"

#include "ConnectionLimits.h"
#include "MailError.h"
#include "MailboxSession.h"
#include "Pop3Client.h"
#include "ServerAddress.h"
#include "SmtpClient.h"
#include "gamelist/GameList.h"
#include "platform/Ascii.h"
#include "platform/CommandReport.h"
#include "platform/FileSystem.h"
#include "platform/MailStop.h"
#include "platform/Notice.h"
#include "platform/Version.h"
#include "platform/Wakeup.h"

#include <QFile>
#include <QScopeGuard>

#include <map>

#include <exception>
#include <stdexcept>

namespace {

constexpr int smtpTimeOut = 120000;
constexpr int pop3TimeOut = 60000;

// Logs in (as the server asks before sending) and ends the session at once.
QCoro::Task<> loginAndQuit(Pop3Client& pop3, Pop3Settings settings) {
    std::exception_ptr failure;
    try {
        co_await pop3.connect(settings);
    } catch (...) {
        failure = std::current_exception();
    }
    co_await pop3.disconnect();
    if (failure)
        std::rethrow_exception(failure);
}

void requireUsableAddress(const std::string& address, const std::string& field) {
    if (const std::string fault = addressFault(address); !fault.empty())
        throw MailError("The address \"" + oneLine(address) + "\" in " + field +
                        " cannot be used: " + fault + ", so nothing was sent");
}

} // namespace

void requireUsableAddresses(const OutgoingMail& mail) {
    requireUsableAddress(mail.recipient, mail.recipientField);
    requireUsableAddress(mail.sender, mail.senderField);
}

QCoro::Task<> sendOneMail(SmtpClient& smtp, std::string host, std::string userId, OutgoingMail mail,
                          std::string password) {
    requireUsableAddresses(mail);
    SmtpMessage& message = smtp.message;
    message.attachments = {mail.attachment};
    std::exception_ptr failure;
    try {
        co_await smtp.connect({host, userId, password, smtpTimeOut});
        message.toAddresses = {mail.recipient};
        message.fromAddress = mail.sender;
        message.subject = mail.subject;
        message.mailer = "ZARNO Corvane";
        message.replyTo = mail.sender;
        message.body = mail.body;
        co_await smtp.sendMail();
    } catch (...) {
        failure = std::current_exception();
    }
    co_await smtp.disconnect(); // a failing close replaces the failure
    if (failure)
        std::rethrow_exception(failure);
}

QCoro::Task<std::string> smtpPassword(CommandReport& report, const GameEntry& entry) {
    const ServerAddress server = parseServerAddress(entry.smtpServer, MailService::Smtp, 25);
    if (server.user.empty() || server.tokenMechanism)
        co_return std::string();
    if (entry.password.empty())
        co_return co_await report.askPassword(MailService::Smtp, server.host, server.user);
    co_return std::string(entry.password);
}

// The dot counts only within the last path part: "out/game.hst" gives "out/game.trn", but in
// "a.b/host" the dot at 1 lies before the name's start at 4, so the result is "a.b/host.trn".
std::string hostFileCopyName(const std::string& hostFile) {
    const size_t slash = hostFile.find_last_of('/');
    const size_t nameStart = slash == std::string::npos ? 0 : slash + 1;
    const size_t dot = hostFile.find_last_of('.');
    if (dot == std::string::npos || dot < nameStart)
        return hostFile + ".trn";
    return hostFile.substr(0, dot) + ".trn";
}

// The POP3 logins of one send, by mailbox: the first turn of a mailbox logs in, a later
// one waits for that login and shares its outcome.
class SendCommand::MailboxLogins {
public:
    struct Login {
        bool done = false;
        std::exception_ptr failure;
    };
    // The login of key; made now when none was.
    QCoro::Task<> once(const MailboxKey& key, MailStop* stop,
                       std::function<QCoro::Task<>()> login) {
        const auto known = m_logins.find(key);
        if (known == m_logins.end()) {
            Login& made = m_logins[key];
            try {
                co_await login();
            } catch (...) {
                made.failure = std::current_exception();
            }
            made.done = true;
            m_done.give();
            if (made.failure)
                std::rethrow_exception(made.failure);
            co_return;
        }
        Wakeup wakeup;
        const StopWatch watch(stop, wakeup);
        wakeup.on(&m_done, &Notice::given);
        while (!m_logins[key].done) {
            if (watch.stopped())
                throw MailStopped();
            co_await wakeup;
        }
        if (m_logins[key].failure)
            std::rethrow_exception(m_logins[key].failure);
    }

private:
    std::map<MailboxKey, Login> m_logins;
    Notice m_done; // given once a login is done
};

SendCommand::SendCommand(GameList& list, CommandReport& report, SmtpClient& smtp, Pop3Client& pop3)
    : SendCommand(list, report,
                  {.smtp =
                       [&smtp](CommandReport&) {
                           return std::shared_ptr<SmtpClient>(std::shared_ptr<void>(), &smtp);
                       },
                   .pop3 =
                       [&pop3](CommandReport&) {
                           return std::shared_ptr<Pop3Client>(std::shared_ptr<void>(), &pop3);
                       },
                   .stop = smtp.network.stop,
                   .smtpPort = smtp.port,
                   .pop3Port = pop3.port,
                   .connections = 1,
                   .connectionsPerServer = 1}) {}

SendCommand::SendCommand(GameList& list, CommandReport& report, SendTools tools)
    : m_list(list), m_report(report), m_tools(std::move(tools)),
      m_logins(std::make_unique<MailboxLogins>()) {}

SendCommand::~SendCommand() = default;

QCoro::Task<> SendCommand::run() {
    m_firstFailure = nullptr;
    m_ended = false;
    OrderedReports order(m_report, m_tools.stop.get());
    ConnectionLimits limits(m_tools.connections, m_tools.connectionsPerServer, m_tools.stop.get());
    std::vector<QCoro::Task<>> sends;
    for (const std::int32_t s : m_list.liveSlots())
        if (waiting(*m_list.slot(s)))
            sends.push_back(sendInTurn(s, order.open(), order, limits));
    // Every send is awaited, whatever ended one: they use what lives in this frame.
    std::exception_ptr stopped;
    for (QCoro::Task<>& send : sends) {
        try {
            co_await send;
        } catch (...) {
            stopped = std::current_exception();
        }
    }
    m_report.entriesChanged(); // entries sent before a failure show their new state too
    if (stopped)
        std::rethrow_exception(stopped);
    if (m_firstFailure)
        std::rethrow_exception(m_firstFailure);
}

// Sends the entry's turn once the limits let it, reporting into its block; a failure is
// told at the block's turn. Only a stop escapes. The order and the limits live in the
// frame of run(), which awaits every send.
QCoro::Task<> SendCommand::sendInTurn(int slot, OrderedReports::Block& block, OrderedReports& order,
                                      ConnectionLimits& limits) {
    std::exception_ptr failure;
    try {
        std::string server = m_list.entries[size_t(slot)].smtpServer;
        try {
            server =
                asciiLower(parseServerAddress(server, MailService::Smtp, m_tools.smtpPort).host);
        } catch (const MailError&) {
        }
        co_await limits.enter(server);
        const auto left = qScopeGuard([&] { limits.leave(server); });
        if (!m_ended) {
            const std::shared_ptr<SmtpClient> smtp = m_tools.smtp(block);
            const std::shared_ptr<Pop3Client> pop3 = m_tools.pop3(block);
            co_await sendEntry(slot, block, *smtp, *pop3);
        }
    } catch (...) {
        failure = std::current_exception();
    }
    if (failure) {
        const std::string text = failureText(failure);
        co_await block.turn();
        if (failed) {
            const GameEntry& entry = m_list.entries[size_t(slot)];
            co_await failed(entry.game.empty() ? entry.turnFile : entry.game, text);
        } else if (!m_firstFailure) {
            m_firstFailure = failure;
        }
    }
    order.finish(block);
}

bool SendCommand::waiting(const GameEntry& entry) const {
    return !entry.turnFile.empty() && !entry.hostAddress.empty() && !entry.smtpServer.empty() &&
           turnIsNew(entry);
}

std::string SendCommand::privateFolder() {
    if (!m_copies) {
        m_copies =
            std::make_unique<QTemporaryDir>(QFile::decodeName(temporaryTemplate("send").c_str()));
        if (!m_copies->isValid())
            throw std::runtime_error("Cannot create a temporary folder for the turn copy");
    }
    return m_copies->path().toStdString() + "/";
}

// The TRN file itself, or its copy under the host's file name. A bare name goes into the
// command's private folder; a copy that fails ends the send, so no older copy goes out.
std::string SendCommand::attachmentFor(const GameEntry& entry) {
    if (entry.hostFileName.empty())
        return entry.turnFile;
    const std::string name = hostFileCopyName(entry.hostFileName);
    const std::string copy = name.find('/') == std::string::npos ? privateFolder() + name : name;
    if (!copyFileReplacing(entry.turnFile, copy))
        throw std::runtime_error("Cannot copy " + entry.turnFile + " to " + copy);
    return copy;
}

// Once per mailbox in a send: a server that allows one login a minute (LOGIN-DELAY)
// would refuse the next game's.
QCoro::Task<> SendCommand::loginBeforeSending(const GameEntry& entry, Pop3Client& pop3) {
    MailboxKey key{entry.pop3Server, 0, entry.pop3User, {}};
    try {
        const ServerAddress server =
            parseServerAddress(entry.pop3Server, MailService::Pop3, m_tools.pop3Port);
        key.host = asciiLower(server.host);
        key.port = server.port;
    } catch (const MailError&) {
    }
    const Pop3Settings settings{entry.pop3Server, entry.pop3User, entry.password, pop3TimeOut};
    co_await m_logins->once(key, m_tools.stop.get(),
                            [&pop3, settings] { return loginAndQuit(pop3, settings); });
}

// The entry is looked up by its slot after each wait: no reference into the list is held
// across one. A list that cannot be kept ends the command.
QCoro::Task<> SendCommand::sendEntry(int slot, CommandReport& report, SmtpClient& smtp,
                                     Pop3Client& pop3) {
    const auto entry = [this, slot]() -> GameEntry& { return *m_list.slot(slot); };
    report.activityBeforeWait("Sending " + entry().turnFile);
    OutgoingMail mail{
        entry().hostAddress,
        entry().replyTo,
        entry().subject + " issue " + std::to_string(entry().issue),
        {"TRN Update file for " + entry().game, "Delivered via the " + std::string(programCaption)},
        {}};
    requireUsableAddresses(mail); // before the POP3 login reaches any server
    mail.attachment = attachmentFor(entry());
    const std::string pop3Password =
        co_await openPassword(entry(), KeyringWait{m_tools.stop.get(), {}, entry().game});
    if (!pop3Password.empty() && !isImapMailbox(entry().pop3Server))
        co_await loginBeforeSending(entry(), pop3);
    const std::string password = co_await smtpPassword(report, entry());
    co_await sendOneMail(smtp, entry().smtpServer, entry().smtpUser, mail, password);
    // Accepted: the stamp is kept in the list file at once, so this turn never goes twice.
    entry().lastSent = serialNow();
    entry().issue += 1;
    try {
        co_await report.keepList();
    } catch (...) {
        m_ended = true;
        throw;
    }
}
