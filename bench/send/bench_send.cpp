// Sending a 1 MB turn file to the local SMTP sink: our client (connect, HELO, the turn
// mail built and sent, QUIT) beside msmtp sending the same mail to the same server, in
// alternating rounds of one run. Prints the median of each and their ratio, and the peak
// memory of a process sending a 20 KB turn beside one sending a 20 MB turn.
#include "mail/SendCommand.h"
#include "mail/SmtpClient.h"
#include "support/MailServers.h"
#include "support/TempDir.h"
#include "support/TurnMailFiles.h"
#include "support/WaitForTask.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>

#include <algorithm>
#include <cstdio>
#include <vector>

namespace {

// Takes its own copy, so sorting leaves the caller's order alone. For 15 values it returns the
// eighth, for an even number the upper of the middle two. An empty list has no middle, which is
// why main() keeps rounds at 1 or more.
double median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

// The process's peak resident memory in KiB (VmHWM).
long peakKiB() {
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly))
        return 0;
    for (const QByteArray& line : status.readAll().split('\n'))
        if (line.startsWith("VmHWM:"))
            return line.mid(6).trimmed().split(' ').value(0).toLong();
    return 0;
}

// "--peak bytes": sends one turn of that many bytes and prints the process's peak memory.
int sendOneAndTellThePeak(long bytes) {
    MailServers& servers = MailServers::instance();
    TempDir dir;
    // Written a megabyte at a time: the turn's bytes are never in this process whole.
    const std::string path = dir.file("player3.trn");
    QFile turn(QString::fromStdString(path));
    if (!turn.open(QIODevice::WriteOnly))
        return 1;
    const QByteArray piece(1 << 20, 'x');
    for (long left = bytes; left > 0; left -= piece.size())
        turn.write(piece.constData(), std::min<long>(left, piece.size()));
    turn.close();
    SmtpClient smtp;
    smtp.port = servers.smtpPort();
    waitForTask(sendOneMail(smtp, "127.0.0.1", "player-pc", benchTurnMail(path)));
    std::printf("%ld\n", peakKiB());
    return 0;
}

// The peak memory of a process that sends one turn of the given size.
long peakOfASend(long bytes) {
    QProcess run;
    run.start(QCoreApplication::applicationFilePath(),
              {QStringLiteral("--peak"), QString::number(bytes)});
    run.waitForFinished(120000);
    return run.readAllStandardOutput().trimmed().split('\n').last().toLong();
}

} // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    if (argc > 2 && std::string(argv[1]) == "--peak")
        return sendOneAndTellThePeak(std::atol(argv[2]));
    const int rounds = argc > 1 ? std::max(1, std::atoi(argv[1])) : 15;
    MailServers& servers = MailServers::instance();
    TempDir dir;
    const std::string path = writeRandomTurn(dir, 1 << 20);

    // msmtp gets the very message our client puts on the wire.
    SmtpClient smtp;
    smtp.port = servers.smtpPort();
    const OutgoingMail mail = benchTurnMail(path);
    const std::string mime = writeWireCopy(dir, mail);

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
    const long small = peakOfASend(20 * 1024), large = peakOfASend(20L << 20);
    std::printf("peak memory of a process sending one turn: 20 KB %ld KiB, 20 MB %ld KiB "
                "(%.2fx; goal < 2)\n",
                small, large, double(large) / double(std::max(1L, small)));
    const double a = median(ours), b = median(theirs);
    std::printf("1 MB turn mail to the local SMTP sink, median of %d rounds\n", rounds);
    std::printf("  corvane: %8.2f ms\n  msmtp:   %8.2f ms\n  ratio:   %8.2f (goal <= 1.20)\n", a, b,
                a / b);
    return a / b <= 1.2 ? 0 : 2;
}
