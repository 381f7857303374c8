#pragma once

#include "ResultMailbox.h"
#include "mail/CheckCommand.h"
#include "mail/ConcurrentClients.h"
#include "mail/FiledMessages.h"
#include "mail/ImapClient.h"
#include "mail/Pop3Client.h"
#include "mail/SmtpClient.h"
#include "support/MailServers.h"
#include "support/RecordingReport.h"
#include "support/WaitForTask.h"

#include <QElapsedTimer>

#include <string>

namespace resultMailbox {

struct TimedCheck {
    double ms = 0;
    size_t filedResults = 0;
    std::string filedListFailure; // why the filed mails could not be read or written, or ""
};

// The window's check without a window, of user's mailbox on the test suite's POP3 server for
// the game of listOfOneGame: the window's clients and hand-off, a report that only records,
// and the filed mails of dataFolder. Timed from reading that memory to writing it back.
inline TimedCheck checkWithoutAWindow(const std::string& user, const std::string& password,
                                      const std::string& dataFolder, const std::string& rstFolder) {
    qputenv("CORVANE_HOME", QByteArray::fromStdString(dataFolder));
    GameList list =
        listOfOneGame(user, password, dataFolder, rstFolder, MailServers::instance().pop3Port());
    const Pop3Client pop3;
    const SmtpClient smtp;
    const ImapClient imap;
    const ConcurrentClients clients(pop3, smtp, imap);
    RecordingReport report;
    QElapsedTimer clock;
    clock.start();
    FiledMessages filed = waitForTask(FiledMessages::read(dataFolder));
    CheckCommand command(report, list, clients.checkTools(list), &filed);
    waitForTask(command.run());
    const double ms = double(clock.nsecsElapsed()) / 1e6;
    std::string failure = filed.loadFailure();
    for (const std::string& line : report.texts())
        if (line.find("results may be filed and forwarded again") != std::string::npos)
            failure = line;
    return {ms, command.outcome().filedGames.size(), failure};
}

} // namespace resultMailbox
