// Times the filing of the results of one mailbox while the list of filed mails
// (filed-results.json in the data folder) remembers many ids of other mailboxes' mails,
// against the same filing with an empty list: the list read, the check with the window's
// own clients and hand-off, the list written. Each run has fresh data and RST folders, and
// the mails stay on the server, so every run files the same results.
//   bench_filed [runs] [remembered ids]

#include "support/WindowlessCheck.h"

#include "mail/FiledMessages.h"
#include "support/MailServers.h"
#include "support/TempDir.h"

#include <QCoreApplication>
#include <QFile>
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

// A list of filed mails remembering count mails of other mailboxes, written at path.
void writeRememberedIds(const std::string& path, int count) {
    FiledMessages filed(path);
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

// One check of the mailbox with a data folder holding a copy of remembered (or no list when
// it is empty); its time in ms.
double check(const std::string& remembered) {
    const TempDir data, rst;
    if (!remembered.empty() &&
        !QFile::copy(QString::fromStdString(remembered),
                     QString::fromStdString(data.file(FiledMessages::fileName))))
        throw std::runtime_error("cannot copy the list of filed mails");
    const resultMailbox::TimedCheck check =
        resultMailbox::checkWithoutAWindow(user, password, data.path(), rst.path());
    if (check.filedResults != size_t(resultMailbox::passing))
        throw std::runtime_error("the check filed " + std::to_string(check.filedResults) +
                                 " results");
    if (!check.filedListFailure.empty())
        throw std::runtime_error(check.filedListFailure);
    return check.ms;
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
    const std::string remembered = prepared.file(FiledMessages::fileName);
    writeRememberedIds(remembered, ids);
    // Dovecot reads the user file at most once a second and indexes the mailbox on first use.
    QThread::sleep(1);
    check({});
    check(remembered);

    std::vector<double> none, many, ratios;
    for (int i = 0; i < runs; ++i) {
        none.push_back(check({}));
        many.push_back(check(remembered));
        ratios.push_back(many.back() / none.back());
    }
    std::printf("filing %d results, %d runs of each, medians; the list of %d ids is %lld bytes\n",
                resultMailbox::passing, runs, ids,
                static_cast<long long>(QFile(QString::fromStdString(remembered)).size()));
    std::printf("with no ids remembered %.1f ms, with %d %.1f ms, ratio %.2f (pairwise median "
                "%.2f)\n",
                median(none), ids, median(many), median(many) / median(none), median(ratios));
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
