// Feeds any bytes, as an archive file, to the zip component's listing and extraction.
// Besides the sanitizers' findings it stops when the extraction folder holds anything but
// regular files under plain names from the listing, more than the size limit or more than
// the entry limit, or when it is still there once the component let it go.
#include "mail/ZipArchive.h"
#include "platform/MessageBoxes.h"

#include <cstdint>
#include <cstdlib>
#include <dirent.h>
#include <exception>
#include <fcntl.h>
#include <set>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

namespace {
void check(bool holds) {
    if (!holds)
        std::abort();
}

class SilentBoxes : public MessageBoxes {
public:
    QCoro::Task<MessageAnswer> messageBox(MessageKind, const std::string&,
                                          MessageButtons) override {
        co_return MessageAnswer::OK;
    }
    QCoro::Task<> showDefaultError(const std::string&) override { co_return; }
};

template <typename T> QCoro::Task<> caught(QCoro::Task<T> task, std::exception_ptr& failure) {
    try {
        co_await std::move(task);
    } catch (...) {
        failure = std::current_exception();
    }
}

// The silent boxes answer at once, so a task of the component has ended when it returns;
// what it threw is thrown on here.
template <typename T> void finish(QCoro::Task<T> task) {
    check(task.isReady());
    std::exception_ptr failure;
    caught(std::move(task), failure);
    if (failure)
        std::rethrow_exception(failure);
}

constexpr std::uint64_t sizeLimit = 4 * 1024 * 1024;

// One archive file per fuzzing process, rewritten for every input. It is unlinked at once
// and reached through its descriptor, so no file is left behind however the process ends.
int archiveFile() {
    static const int fd = [] {
        char name[] = "/tmp/corvane-zip-fuzz-XXXXXX";
        const int created = ::mkstemp(name);
        check(created >= 0);
        ::unlink(name);
        return created;
    }();
    return fd;
}

std::string archivePath() {
    return "/proc/self/fd/" + std::to_string(archiveFile());
}

void writeArchive(const std::uint8_t* data, size_t size) {
    check(::ftruncate(archiveFile(), 0) == 0);
    check(::pwrite(archiveFile(), data, size, 0) == ssize_t(size));
}

void checkExtractionFolder(const ZipArchive& zip, const std::string& folder) {
    std::set<std::string> plainNames;
    for (const ZipEntry& entry : zip.contents())
        if (!ZipArchive::hasFolderPart(entry.fileName))
            plainNames.insert(entry.fileName);
    DIR* dir = ::opendir(folder.c_str());
    check(dir != nullptr);
    std::uint64_t total = 0;
    size_t files = 0;
    while (const dirent* item = ::readdir(dir)) {
        const std::string name = item->d_name;
        if (name == "." || name == "..")
            continue;
        check(plainNames.count(name) == 1);
        struct stat st {};
        check(::lstat((folder + "/" + name).c_str(), &st) == 0 && S_ISREG(st.st_mode));
        total += std::uint64_t(st.st_size);
        ++files;
    }
    ::closedir(dir);
    check(total <= sizeLimit);
    check(files <= ZipArchive::maxEntries);
}
} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, size_t size) {
    writeArchive(data, size);
    SilentBoxes boxes;
    ZipArchive zip(boxes);
    zip.setSizeLimit(sizeLimit);
    finish(zip.setArchivePath(archivePath()));
    finish(zip.extract());
    // The folder is known from any plain name's path; an archive without one has no file.
    std::string folder;
    for (const ZipEntry& entry : zip.contents()) {
        const std::string path = zip.extractedPath(entry.fileName);
        check(path.empty() == ZipArchive::hasFolderPart(entry.fileName));
        if (!path.empty()) {
            folder = path.substr(0, path.rfind('/'));
            checkExtractionFolder(zip, folder);
            break;
        }
    }
    zip.dropExtractedFiles();
    struct stat st {};
    check(folder.empty() || ::lstat(folder.c_str(), &st) != 0);
    return 0;
}
