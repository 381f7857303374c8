// Ten mailboxes and ten turns on ten distant servers (each behind a proxy that delays every
// byte, 50 ms each way by default): the whole Check of all ten against the check of one of
// them alone, and the Send of ten turns against the send of one, in alternating rounds of
// one run. Each mailbox holds 100 mails and one result. Prints the medians and the ratios.
//   bench_concurrent [rounds] [delay-ms]
#include "../support/Median.h"
#include "gamelist/GameList.h"
#include "mail/CheckCommand.h"
#include "mail/ConcurrentClients.h"
#include "mail/ImapClient.h"
#include "mail/Pop3Client.h"
#include "mail/SendCommand.h"
#include "mail/SmtpClient.h"
#include "platform/MailStop.h"
#include "support/DelayProxy.h"
#include "support/MailServers.h"
#include "support/RecordingReport.h"
#include "support/TempDir.h"
#include "support/WaitForTask.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>

#include <algorithm>
#include <cstdio>
#include <memory>
#include <vector>

namespace {

// Sets how many mailboxes, proxy pairs and games are made. The lists of one and eight games use
// the first of these, so it must stay at 8 or more. The printed labels spell out "ten" and "eight"
// themselves and do not follow this value.
constexpr int servers = 10;

// The subject has to agree with the subjectFilter that fill() gives game k: for k = 3 both read
// "Game 3 results". The blank lines and the "B" boundary lines are part of the MIME structure, so
// an edit must keep them in place.
std::string resultMail(int k) {
    return "From: Host <host@example.org>\r\nSubject: Game " + std::to_string(k) +
           " results\r\nMIME-Version: 1.0\r\nContent-Type: multipart/mixed; boundary=\"B\"\r\n"
           "\r\n--B\r\nContent-Type: text/plain\r\n\r\nResults.\r\n--B\r\n"
           "Content-Type: application/octet-stream\r\nContent-Transfer-Encoding: base64\r\n"
           "Content-Disposition: attachment; filename=\"player3.rst\"\r\n\r\ncmVzdWx0\r\n--B--\r\n";
}

// A list of `count` games, the k-th reading mailbox k and mailing its turn to server k.
void fill(GameList& list, int count, const TempDir& dir,
          const std::vector<std::unique_ptr<DelayProxy>>& pop3,
          const std::vector<std::unique_ptr<DelayProxy>>& smtp) {
    // count may not exceed the size of either proxy vector, since game k uses element k of both.
    for (int k = 0; k < count; ++k) {
        const std::string name = "Game " + std::to_string(k);
        // Each turn is 20 * 1024 = 20480 bytes of a single letter, 'a' for game 0 up to 'j' for
        // game 9. Lists filled from the same dir name the same files.
        const std::string turn = dir.write("g" + std::to_string(k) + "/player3.trn",
                                           std::string(20 * 1024, char('a' + k)));
        const std::int32_t slot = list.appendEntry(turn);
        list.keepNewEntry();
        GameEntry& e = list.entries[size_t(slot)];
        e.game = name;
        e.resultFolder = dir.file("g" + std::to_string(k));
        // All the names resolve to the loopback address, so the port is what leads game k to its
        // own proxy.
        e.pop3Server =
            "pop" + std::to_string(k) + ".test:" + std::to_string(pop3[size_t(k)]->port());
        e.pop3User = "many" + std::to_string(k);
        e.password = "secret";
        e.subjectFilter = name + " results";
        e.smtpServer =
            "smtp" + std::to_string(k) + ".test:" + std::to_string(smtp[size_t(k)]->port());
        e.smtpUser = "player-pc";
        e.hostAddress = "host@example.org";
        e.replyTo = "player@example.org";
        e.subject = name + " turn";
    }
}

} // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    const int rounds = argc > 1 ? std::max(1, std::atoi(argv[1])) : 5;
    const int delayMs = argc > 2 ? std::max(0, std::atoi(argv[2])) : 50;
    MailServers& mail = MailServers::instance();
    const auto resolver = std::make_shared<StaticResolver>();
    // A DelayProxy owns a QThread and can be neither copied nor moved, hence the pointers.
    // Declared ahead of the clients, the proxies are destroyed after them.
    std::vector<std::unique_ptr<DelayProxy>> pop3Proxies, smtpProxies;
    for (int k = 0; k < servers; ++k) {
        const std::string user = "many" + std::to_string(k);
        mail.addUser(user, "secret");
        // Emptying the mailbox first keeps the total at 101 mails: 100 with "News" subjects that
        // match no game's filter, then the one result.
        mail.clearMailbox(user);
        for (int i = 0; i < 100; ++i)
            mail.addMessage(user, "From: news@example.org\r\nSubject: News " + std::to_string(i) +
                                      "\r\n\r\n" + std::string(2000, 'n') + "\r\n");
        mail.addMessage(user, resultMail(k));
        // Every proxy forwards to the same POP3 or SMTP server; only the proxies are separate, one
        // of each kind per game.
        pop3Proxies.push_back(std::make_unique<DelayProxy>(mail.pop3Port(), delayMs));
        smtpProxies.push_back(std::make_unique<DelayProxy>(mail.smtpPort(), delayMs));
        resolver->add("pop" + std::to_string(k) + ".test", QHostAddress::LocalHost);
        resolver->add("smtp" + std::to_string(k) + ".test", QHostAddress::LocalHost);
    }
    Pop3Client pop3;
    SmtpClient smtp;
    ImapClient imap;
    // The resolver is put in place before ConcurrentClients is built from these clients, because
    // the .test names are known only to it.
    pop3.network.resolver = smtp.network.resolver = imap.network.resolver = resolver;
    pop3.network.stop = smtp.network.stop = std::make_shared<MailStop>();
    const ConcurrentClients clients(pop3, smtp, imap);
    TempDir dir;
    GameList one, eight, all; // eight: as many as the connections open at once
    // Game 0 is in all three lists, and the list of eight is the start of the list of ten, so the
    // single time belongs to a mailbox that the larger runs read too.
    fill(one, 1, dir, pop3Proxies, smtpProxies);
    fill(eight, 8, dir, pop3Proxies, smtpProxies);
    fill(all, servers, dir, pop3Proxies, smtpProxies);

    // The time covers building the tools and the command as well as running it, in milliseconds.
    const auto check = [&](GameList& list) {
        RecordingReport ui;
        QElapsedTimer clock;
        clock.start();
        waitForTask(CheckCommand(ui, list, clients.checkTools(list)).run());
        return double(clock.nsecsElapsed()) / 1e6;
    };
    const auto send = [&](GameList& list) {
        RecordingReport ui;
        // Clearing lastSent gives every round the same starting state, and it happens before the
        // clock starts so that it is not timed.
        for (int s = 0; s < list.usedSlots; ++s)
            list.entries[size_t(s)].lastSent = 0;
        QElapsedTimer clock;
        clock.start();
        waitForTask(SendCommand(list, ui, clients.sendTools()).run());
        return double(clock.nsecsElapsed()) / 1e6;
    };
    std::vector<double> checkOne, checkEight, checkAll, sendOne, sendEight, sendAll;
    // The bound is inclusive: with 5 rounds the loop runs 6 times and keeps 5 samples of each
    // kind.
    for (int round = 0; round <= rounds; ++round) { // round 0 warms up
        // A braced list is evaluated from left to right, so the six runs follow one another in
        // this order and never overlap. The indexes below rely on the same order.
        const double times[] = {check(one), check(eight), check(all),
                                send(one),  send(eight),  send(all)};
        if (round == 0)
            continue;
        checkOne.push_back(times[0]);
        checkEight.push_back(times[1]);
        checkAll.push_back(times[2]);
        sendOne.push_back(times[3]);
        sendEight.push_back(times[4]);
        sendAll.push_back(times[5]);
    }
    std::printf("check, one mailbox of 101 mails at %d ms: %.0f ms\n", delayMs, median(checkOne));
    // The ratio divides two medians and is not a median of per-round ratios. If one mailbox took
    // 400 ms and eight took 500 ms, it would print 1.25x; 8.00x would mean no gain over checking
    // them in turn.
    std::printf("check, eight such mailboxes at once: %.0f ms (%.2fx the single one)\n",
                median(checkEight), median(checkEight) / median(checkOne));
    // Two of the ten must wait for a connection to come free, so this ratio includes that wait
    // while the one for eight does not.
    std::printf("check, ten (eight open at a time):   %.0f ms (%.2fx the single one)\n",
                median(checkAll), median(checkAll) / median(checkOne));
    std::printf("send, one 20 KB turn at %d ms:       %.0f ms\n", delayMs, median(sendOne));
    std::printf("send, eight turns to eight servers:  %.0f ms (%.2fx one send)\n",
                median(sendEight), median(sendEight) / median(sendOne));
    std::printf("send, ten turns to ten servers:      %.0f ms (%.2fx one send)\n", median(sendAll),
                median(sendAll) / median(sendOne));
    return 0;
}
