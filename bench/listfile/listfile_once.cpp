// One step on a list file in a process of its own, for whole-process figures (time, peak
// resident size) of a fresh start:
//   listfile_once make ENTRIES PATH   writes a list of ENTRIES entries with 5 allies each
//   listfile_once load PATH           loads it and prints the load's time
//   listfile_once read PATH           reads its bytes plainly and prints the time
// The passwords are sealed with the key in XDG_CONFIG_HOME, which the load finds there too,
// never moved to the desktop's keyring.
#include "gamelist/ListFile.h"
#include "support/LargeList.h"
#include "support/RunToEnd.h"
#include "support/SilentBoxes.h"

#include <QCoreApplication>
#include <QCoro/QCoroTask>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <fcntl.h>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

namespace {

double msSince(std::chrono::steady_clock::time_point start) {
    return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start)
        .count();
}

int usage() {
    std::fprintf(stderr, "usage: listfile_once make ENTRIES PATH | load PATH | read PATH\n");
    return 2;
}

} // namespace

int main(int argc, char* argv[]) {
    if (argc < 3)
        return usage();
    const std::string step = argv[1];
    qunsetenv("DBUS_SESSION_BUS_ADDRESS");
    QCoreApplication app(argc, argv);
    if (step == "make" && argc == 4) {
        finish(saveListFile(argv[3], largeList(std::atoi(argv[2]))));
        return 0;
    }
    const auto start = std::chrono::steady_clock::now();
    if (step == "load" && argc == 3) {
        GameList list;
        SilentBoxes boxes;
        finish(loadListFile(argv[2], list, boxes));
        std::printf("load %.2f ms, %d entries\n", msSince(start), list.liveCount);
        std::fflush(stdout);
        std::_Exit(0); // the release of the list belongs to the close, not to the load
    }
    if (step == "read" && argc == 3) {
        std::string bytes;
        const int fd = ::open(argv[2], O_RDONLY);
        struct stat st {};
        if (::fstat(fd, &st) == 0)
            bytes.reserve(size_t(st.st_size));
        char buffer[65536];
        for (ssize_t n; (n = ::read(fd, buffer, sizeof buffer)) > 0;)
            bytes.append(buffer, size_t(n));
        ::close(fd);
        std::printf("read %.2f ms, %zu bytes\n", msSince(start), bytes.size());
        return 0;
    }
    return usage();
}
