#pragma once

#include "gamelist/GameList.h"
#include "mail/CheckCommand.h"
#include "support/MailServers.h"

#include <cstddef>
#include <functional>
#include <string>

// The mailbox the check benchmarks read, and the hand-off they give it to: mails of about 50 KB,
// every (count / passing)-th of them a result mail with a RST attachment, whose subject starts with
// resultSubject.
namespace resultMailbox {

constexpr int passing = 10;
constexpr const char* resultSubject = "Game 7 result turn ";

inline std::string filler(size_t bytes, char seed) {
    std::string body;
    std::string line(76, 'A');
    for (size_t i = 0; body.size() < bytes; ++i) {
        line[i % 76] = char('A' + (seed + i) % 26);
        body += line + "\n";
    }
    return body;
}

inline bool isResult(int n, int count) {
    return n % (count / passing) == 0;
}

// Mail n of count, or a result mail when result is set.
inline std::string message(int n, int count, bool result = false) {
    result = result || isResult(n, count);
    const std::string head =
        "From: " + std::string(result ? "Host <host@example.org>" : "News <news@example.com>") +
        "\nTo: player3@example.org\nSubject: " +
        (result ? resultSubject + std::to_string(n) : "Newsletter " + std::to_string(n)) +
        "\nMessage-ID: <" + std::to_string(n) + "@bench>\n";
    if (!result)
        return head + "\n" + filler(50000, char(n));
    return head +
           "MIME-Version: 1.0\nContent-Type: multipart/mixed; boundary=\"B\"\n\n--B\n"
           "Content-Type: text/plain\n\nResult attached.\n--B\n"
           "Content-Type: application/octet-stream\nContent-Transfer-Encoding: base64\n"
           "Content-Disposition: attachment; filename=\"player3.rst\"\n\n" +
           filler(49000, char(n)) + "--B--\n";
}

// Makes user's mailbox on the test servers anew, holding count mails of which passing are
// results.
inline void fillMailbox(MailServers& servers, const std::string& user,
                        const std::string& password, int count) {
    servers.addUser(user, password);
    servers.clearMailbox(user);
    for (int n = 1; n <= count; ++n)
        servers.addMessage(user, message(n, count));
}

// One game reading the mailbox of user on the POP3 server of 127.0.0.1 at pop3Port, its
// results filed in rstFolder and its mails kept.
inline GameList listOfOneGame(const std::string& user, const std::string& password,
                              const std::string& dataFolder, const std::string& rstFolder,
                              int pop3Port) {
    GameList list;
    list.appendEntry(dataFolder + "player3.trn");
    list.keepNewEntry();
    GameEntry& entry = list.entries[0];
    entry.game = "Game 7";
    entry.resultFolder = rstFolder;
    entry.pop3Server = "127.0.0.1:" + std::to_string(pop3Port);
    entry.pop3User = user;
    entry.password = password;
    entry.subjectFilter = resultSubject;
    entry.deleteOnSuccess = false;
    return list;
}

// The hand-off that counts the results it is handed and files nothing.
class CountingResults : public CheckResultHandling {
public:
    int handed = 0;
    QCoro::Task<FiledResults> extractResults(CheckRun&, const MailMessage& message,
                                             std::function<QCoro::Task<>()>) override {
        handed += int(message.attachments.size());
        co_return FiledResults{};
    }
    QCoro::Task<FiledResults> checkAllyMail(CheckRun&, const MessageSummary&,
                                            std::function<QCoro::Task<MailMessage>()>) override {
        co_return FiledResults{};
    }
};

} // namespace resultMailbox
