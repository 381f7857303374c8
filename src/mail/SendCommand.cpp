#include "SendCommand.h"

#include "MailError.h"
#include "Pop3Client.h"
#include "ServerAddress.h"
#include "SmtpClient.h"
#include "gamelist/GameList.h"
#include "platform/CommandReport.h"
#include "platform/FileSystem.h"
#include "platform/Version.h"

#include <QFile>

#include <exception>
#include <stdexcept>

namespace {

constexpr int smtpTimeOut = 120000;
constexpr int pop3TimeOut = 60000;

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
    co_return entry.password.str();
}

std::string hostFileCopyName(const std::string& hostFile) {
    const size_t slash = hostFile.find_last_of('/');
    const size_t nameStart = slash == std::string::npos ? 0 : slash + 1;
    const size_t dot = hostFile.find_last_of('.');
    if (dot == std::string::npos || dot < nameStart)
        return hostFile + ".trn";
    return hostFile.substr(0, dot) + ".trn";
}

QCoro::Task<> SendCommand::run() {
    std::exception_ptr failure;
    const std::vector<std::int32_t> slots = m_list.liveSlots();
    try {
        for (const std::int32_t s : slots)
            if (waiting(*m_list.slot(s)))
                co_await sendEntry(s);
    } catch (...) {
        failure = std::current_exception();
    }
    m_report.entriesChanged(); // entries sent before a failure show their new state too
    if (failure)
        std::rethrow_exception(failure);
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

QCoro::Task<> SendCommand::loginBeforeSending(const GameEntry& entry) {
    std::exception_ptr failure;
    try {
        co_await m_pop3.connect({entry.pop3Server, entry.pop3User, entry.password, pop3TimeOut});
    } catch (...) {
        failure = std::current_exception();
    }
    co_await m_pop3.disconnect();
    if (failure)
        std::rethrow_exception(failure);
}

// The entry is looked up by its slot after each wait: no reference into the list is held
// across one.
QCoro::Task<> SendCommand::sendEntry(int slot) {
    const auto entry = [this, slot]() -> GameEntry& { return *m_list.slot(slot); };
    m_report.activityBeforeWait("Sending " + entry().turnFile);
    OutgoingMail mail{
        entry().hostAddress,
        entry().replyTo,
        entry().subject + " issue " + std::to_string(entry().issue),
        {"TRN Update file for " + entry().game, "Delivered via the " + std::string(programCaption)},
        {}};
    requireUsableAddresses(mail); // before the POP3 login reaches any server
    mail.attachment = attachmentFor(entry());
    const std::string pop3Password =
        co_await openPassword(entry(), KeyringWait{m_smtp.network.stop.get(), {}, entry().game});
    if (!pop3Password.empty())
        co_await loginBeforeSending(entry());
    const std::string password = co_await smtpPassword(m_report, entry());
    co_await sendOneMail(m_smtp, entry().smtpServer, entry().smtpUser, mail, password);
    // Accepted: the stamp is kept in the list file at once, so this turn never goes twice.
    entry().lastSent = serialNow();
    entry().issue += 1;
    co_await m_report.keepList();
}
