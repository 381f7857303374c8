#include "SendCommand.h"

#include "MailError.h"
#include "ServerAddress.h"
#include "TNMPOP3.h"
#include "TNMSMTP.h"
#include "gamelist/GameList.h"
#include "platform/CommandUi.h"
#include "platform/FileSystem.h"

#include <QDir>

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

void sendOneMail(TNMSMTP& smtp, const std::string& host, const std::string& userId,
                 const OutgoingMail& mail, const std::string& password) {
    requireUsableAddresses(mail);
    smtp.Host = host;
    smtp.UserID = userId;
    smtp.Password = password;
    smtp.TimeOut = smtpTimeOut;
    TPostMessage& message = smtp.PostMessage;
    message.Attachments = {mail.attachment};
    try {
        smtp.Connect();
        message.ToAddress = {mail.recipient};
        message.FromAddress = mail.sender;
        message.Subject = mail.subject;
        message.LocalProgram = "ZARNO Corvane";
        message.ReplyTo = mail.sender;
        message.Body = mail.body;
        smtp.SendMail();
    } catch (...) {
        smtp.Disconnect(); // a failing close replaces the failure
        throw;
    }
    smtp.Disconnect();
}

std::string smtpPassword(CommandUi& ui, const TTRNData& entry) {
    const ServerAddress server = parseServerAddress(entry.SMTP, MailService::Smtp, 25);
    if (server.user.empty())
        return {};
    return entry.Psswrd.empty() ? ui.askSmtpPassword(server.host, server.user) : entry.Psswrd;
}

std::string hostFileCopyName(const std::string& hostFile) {
    const size_t slash = hostFile.find_last_of('/');
    const size_t nameStart = slash == std::string::npos ? 0 : slash + 1;
    const size_t dot = hostFile.find_last_of('.');
    if (dot == std::string::npos || dot < nameStart)
        return hostFile + ".trn";
    return hostFile.substr(0, dot) + ".trn";
}

void SendCommand::run() {
    try {
        for (const std::int32_t s : m_list.liveSlots()) {
            TTRNData& entry = *m_list.slot(s);
            if (waiting(entry))
                sendEntry(entry);
        }
    } catch (...) {
        m_ui.repaintList(); // entries sent before the failure show their new state
        throw;
    }
    m_ui.repaintList();
}

bool SendCommand::waiting(const TTRNData& entry) const {
    return !entry.TRNFile.empty() && !entry.HostEmail.empty() && !entry.SMTP.empty() &&
           turnIsNew(entry);
}

std::string SendCommand::privateFolder() {
    if (!m_copies) {
        m_copies = std::make_unique<QTemporaryDir>(QDir::tempPath() + "/corvane-send-XXXXXX");
        if (!m_copies->isValid())
            throw std::runtime_error("Cannot create a temporary folder for the turn copy");
    }
    return m_copies->path().toStdString() + "/";
}

// The TRN file itself, or its copy under the host's file name. A bare name goes into the
// command's private folder; a copy that fails ends the send, so no older copy goes out.
std::string SendCommand::attachmentFor(const TTRNData& entry) {
    if (entry.HostFile.empty())
        return entry.TRNFile;
    const std::string name = hostFileCopyName(entry.HostFile);
    const std::string copy = name.find('/') == std::string::npos ? privateFolder() + name : name;
    if (!copyFileReplacing(entry.TRNFile, copy))
        throw std::runtime_error("Cannot copy " + entry.TRNFile + " to " + copy);
    return copy;
}

void SendCommand::loginBeforeSending(const TTRNData& entry) {
    m_pop3.Host = entry.POP3;
    m_pop3.UserID = entry.POP3ID;
    m_pop3.Password = entry.Psswrd;
    m_pop3.TimeOut = pop3TimeOut;
    try {
        m_pop3.Connect();
    } catch (...) {
        m_pop3.Disconnect();
        throw;
    }
    m_pop3.Disconnect();
}

void SendCommand::sendEntry(TTRNData& entry) {
    m_ui.setActivityText("Sending " + entry.TRNFile);
    m_ui.repaintStatusBar();
    OutgoingMail mail{entry.HostEmail,
                      entry.Replyto,
                      entry.Subject + " issue " + std::to_string(entry.Issue),
                      {"TRN Update file for " + entry.Game, "Delivered via the " + m_ui.caption()},
                      {}};
    requireUsableAddresses(mail); // before the POP3 login reaches any server
    mail.attachment = attachmentFor(entry);
    if (!openPassword(entry).empty())
        loginBeforeSending(entry);
    sendOneMail(m_smtp, entry.SMTP, entry.SMTPID, mail, smtpPassword(m_ui, entry));
    entry.LastSent = Now();
    entry.Issue += 1;
}
