// Times the filing of the results of one mailbox while the memory of filed mails (one file
// per mailbox in filed-results/ of the data folder) remembers many ids of other mailboxes'
// mails, against the same filing with nothing remembered: the memory read, the check with the
// window's own clients and hand-off, the memory written. Each run has fresh data and RST
// folders, and the mails stay on the server, so every run files the same results. Also times
// the one-time move of an earlier version's single file holding as many ids.
//   bench_filed [runs] [remembered ids]

#include "support/WindowlessCheck.h"

#include "mail/FiledMessages.h"
#include "platform/FileSystem.h"
#include "support/MailServers.h"
#include "support/TempDir.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QThread>

#include <algorithm>
#include <cstdio>
#include <stdexcept>
#include <string>
#include <vector>

namespace {

const char* const user = "filedbench";
const char* const password = "secret";
// The remembered mails are spread over this many other mailboxes of the player.
constexpr int otherMailboxes = 10;

// The memory of filed mails in the data folder, remembering count mails of other mailboxes.
void writeRememberedIds(const std::string& dataFolder, int count) {
    FiledMessages filed(dataFolder);
    for (int n = 0; n < count; ++n) {
        const std::string box = FiledMessages::mailboxName(
            "player" + std::to_string(n % otherMailboxes), "pop.example.org", 110);
        filed.remember(box, "/games/" + std::to_string(n % otherMailboxes) + "/",
                       "UID" + std::to_string(100000000 + n),
                       {"<" + std::to_string(n) + ".turn@host.example.org>", n % 2 == 0});
    }
    const std::string failure = filed.save();
    if (!failure.empty())
        throw std::runtime_error(failure);
}

QStringList mailboxFiles(const std::string& dataFolder) {
    return QDir(QString::fromStdString(pathInFolder(dataFolder, FiledMessages::folderName)))
        .entryList(QDir::Files);
}

// The mailbox files of the data folder joined into one file as an earlier version kept it;
// its size.
qint64 writeSingleFile(const std::string& dataFolder, const std::string& path) {
    QJsonObject mailboxes;
    for (const QString& name : mailboxFiles(dataFolder)) {
        const std::string file =
            pathInFolder(pathInFolder(dataFolder, FiledMessages::folderName), name.toStdString());
        const QJsonObject part =
            QJsonDocument::fromJson(
                QByteArray::fromStdString(readRegularFile(file, FiledMessages::maxFileBytes).bytes))
                .object()[QStringLiteral("mailboxes")]
                .toObject();
        for (auto box = part.begin(); box != part.end(); ++box)
            mailboxes.insert(box.key(), box.value());
    }
    const QByteArray bytes = QJsonDocument(QJsonObject{{QStringLiteral("version"), 2},
                                                       {QStringLiteral("mailboxes"), mailboxes}})
                                 .toJson(QJsonDocument::Compact);
    const std::string failure = writeFileAtomically(path, {bytes.data(), size_t(bytes.size())});
    if (!failure.empty())
        throw std::runtime_error(failure);
    return bytes.size();
}

// Copies the mailbox files of one data folder into another.
void copyMemory(const std::string& from, const std::string& to) {
    const std::string source = pathInFolder(from, FiledMessages::folderName);
    const std::string target = pathInFolder(to, FiledMessages::folderName);
    if (!makePrivateFolder(target).empty())
        throw std::runtime_error("cannot make " + target);
    for (const QString& name : mailboxFiles(from))
        if (!QFile::copy(QString::fromStdString(pathInFolder(source, name.toStdString())),
                         QString::fromStdString(pathInFolder(target, name.toStdString()))))
            throw std::runtime_error("cannot copy the memory of filed mails");
}

// One check of the mailbox with a data folder holding a copy of the memory in remembered
// (or none when it is empty); its time in ms.
double check(const std::string& remembered) {
    const TempDir data, rst;
    if (!remembered.empty())
        copyMemory(remembered, data.path());
    const resultMailbox::TimedCheck check =
        resultMailbox::checkWithoutAWindow(user, password, data.path(), rst.path());
    if (check.filedResults != size_t(resultMailbox::passing))
        throw std::runtime_error("the check filed " + std::to_string(check.filedResults) +
                                 " results");
    if (!check.filedListFailure.empty())
        throw std::runtime_error(check.filedListFailure);
    if (mailboxFiles(data.path()).size() != (remembered.empty() ? 1 : otherMailboxes + 1))
        throw std::runtime_error("the check did not write its mailbox's file");
    return check.ms;
}

// The move of an earlier version's single file (a copy of single) into one file per
// mailbox, as the first check after an update makes it; its time in ms.
double moveSingleFile(const std::string& single) {
    const TempDir data;
    const std::string path = data.file(FiledMessages::earlierFileName);
    if (!QFile::copy(QString::fromStdString(single), QString::fromStdString(path)))
        throw std::runtime_error("cannot copy the single file");
    QElapsedTimer clock;
    clock.start();
    FiledMessages filed = waitForTask(FiledMessages::read(data.path()));
    const double ms = double(clock.nsecsElapsed()) / 1e6;
    if (!filed.loadFailure().empty())
        throw std::runtime_error(filed.loadFailure());
    if (fileExists(path) || mailboxFiles(data.path()).size() != otherMailboxes)
        throw std::runtime_error("the single file was not moved");
    if (!filed.find(FiledMessages::mailboxName("player0", "pop.example.org", 110), "/games/0/",
                    "UID100000000", "<0.turn@host.example.org>"))
        throw std::runtime_error("the moved memory lost a mail");
    return ms;
}

double median(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

int run(int argc, char** argv) {
    const int runs = argc > 1 ? std::max(1, std::atoi(argv[1])) : 9;
    const int ids = argc > 2 ? std::atoi(argv[2]) : 100000;

    MailServers& servers = MailServers::instance();
    servers.addUser(user, password);
    servers.clearMailbox(user);
    for (int n = 1; n <= resultMailbox::passing; ++n)
        servers.addMessage(user, resultMailbox::message(n, resultMailbox::passing, true));
    const TempDir prepared;
    writeRememberedIds(prepared.path(), ids);
    qint64 memoryBytes = 0;
    for (const QString& name : mailboxFiles(prepared.path()))
        memoryBytes += QFile(QString::fromStdString(pathInFolder(
                                 pathInFolder(prepared.path(), FiledMessages::folderName),
                                 name.toStdString())))
                           .size();
    const std::string single = prepared.file(FiledMessages::earlierFileName);
    const qint64 singleBytes = writeSingleFile(prepared.path(), single);
    // Dovecot reads the user file at most once a second and indexes the mailbox on first use.
    QThread::sleep(1);
    check({});
    check(prepared.path());

    std::vector<double> none, many, ratios, moves;
    for (int i = 0; i < runs; ++i) {
        none.push_back(check({}));
        many.push_back(check(prepared.path()));
        ratios.push_back(many.back() / none.back());
        moves.push_back(moveSingleFile(single));
    }
    std::printf("filing %d results, %d runs of each, medians; %d ids in %d other mailboxes' "
                "files, %lld bytes in all\n",
                resultMailbox::passing, runs, ids, otherMailboxes,
                static_cast<long long>(memoryBytes));
    std::printf("with no ids remembered %.1f ms, with %d %.1f ms, ratio %.2f (pairwise median "
                "%.2f)\n",
                median(none), ids, median(many), median(many) / median(none), median(ratios));
    std::printf("moving an earlier version's single file of %d ids (%lld bytes): %.1f ms, once\n",
                ids, static_cast<long long>(singleBytes), median(moves));
    return 0;
}

} // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    // Failures end the run through the servers' destructors, which stop them.
    try {
        return run(argc, argv);
    } catch (const std::exception& error) {
        std::fprintf(stderr, "bench_filed: %s\n", error.what());
        return 1;
    }
}
