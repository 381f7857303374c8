// Sending a 1 MB turn file to the local SMTP sink: our client (connect, HELO, the turn
// mail built and sent, QUIT) beside msmtp sending the same mail to the same server, in
// alternating rounds of one run. Prints the median of each and their ratio.
#include "mail/SendCommand.h"
#include "mail/SmtpClient.h"
#include "mail/TurnMail.h"
#include "platform/Version.h"
#include "support/MailServers.h"
#include "support/TempDir.h"
#include "support/WaitForTask.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QProcess>

#include <algorithm>
#include <cstdio>
#include <random>
#include <vector>

namespace {

double median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

OutgoingMail turnMail(const std::string& path) {
    return {"host@example.org",
            "player@example.org",
            "Game 12 turn issue 7",
            {"TRN Update file for Game 12", std::string("Delivered via the ") + programCaption},
            path};
}

} // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    const int rounds = argc > 1 ? std::max(1, std::atoi(argv[1])) : 15;
    MailServers& servers = MailServers::instance();
    TempDir dir;
    std::string turn(1 << 20, '\0');
    std::mt19937 random(7);
    for (char& c : turn)
        c = char(random());
    const std::string path = dir.write("player3.trn", turn);

    // msmtp gets the very message our client puts on the wire.
    SmtpClient smtp;
    smtp.port = servers.smtpPort();
    SmtpMessage message;
    const OutgoingMail mail = turnMail(path);
    message.toAddresses = {mail.recipient};
    message.fromAddress = message.replyTo = mail.sender;
    message.subject = mail.subject;
    message.mailer = "ZARNO Corvane";
    message.body = mail.body;
    message.attachments = {path};
    std::string missing;
    WireMessage wire = buildWireMessage(message, missing);
    const std::string mime = dir.write("turn.eml", wire.header + "\r\n" + wire.data.text());

    const QStringList msmtpArgs = {"--host=127.0.0.1",
                                   "--port=" + QString::number(servers.smtpPort()),
                                   "--auth=off",
                                   "--tls=off",
                                   "--domain=player-pc",
                                   "--from=player@example.org",
                                   "--",
                                   "host@example.org"};
    std::vector<double> ours, theirs;
    for (int round = 0; round < rounds + 1; ++round) { // round 0 warms up
        QElapsedTimer clock;
        clock.start();
        waitForTask(sendOneMail(smtp, "127.0.0.1", "player-pc", mail));
        const double oursMs = double(clock.nsecsElapsed()) / 1e6;

        QProcess msmtp;
        msmtp.setStandardInputFile(QString::fromStdString(mime));
        clock.restart();
        msmtp.start("msmtp", msmtpArgs);
        if (!msmtp.waitForFinished(60000) || msmtp.exitCode() != 0) {
            std::fprintf(stderr, "msmtp failed: %s\n", msmtp.readAllStandardError().constData());
            return 1;
        }
        const double theirsMs = double(clock.nsecsElapsed()) / 1e6;
        if (round > 0) {
            ours.push_back(oursMs);
            theirs.push_back(theirsMs);
        }
        servers.clearReceived();
    }
    const double a = median(ours), b = median(theirs);
    std::printf("1 MB turn mail to the local SMTP sink, median of %d rounds\n", rounds);
    std::printf("  corvane: %8.2f ms\n  msmtp:   %8.2f ms\n  ratio:   %8.2f (goal <= 1.20)\n", a, b,
                a / b);
    return a / b <= 1.2 ? 0 : 2;
}
