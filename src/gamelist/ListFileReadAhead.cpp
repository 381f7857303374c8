#include "ListFileReadAhead.h"

#include <future>
#include <sys/stat.h>
#include <system_error>

namespace {

// What tells one state of a file at a path from another: a save replaces the file (a new
// inode), an edit in place changes its size or modification time.
struct FileIdentity {
    bool exists = false;
    dev_t device = 0;
    ino_t inode = 0;
    off_t size = 0;
    timespec modified{};

    bool operator==(const FileIdentity& o) const {
        return exists == o.exists && device == o.device && inode == o.inode && size == o.size &&
               modified.tv_sec == o.modified.tv_sec && modified.tv_nsec == o.modified.tv_nsec;
    }
};

FileIdentity identityOf(const std::string& path) {
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0)
        return {};
    return {true, st.st_dev, st.st_ino, st.st_size, st.st_mtim};
}

struct ReadAhead {
    std::string path;
    // Taken before the reading starts: a change meanwhile shows as a different file.
    FileIdentity identity;
    std::future<ListFileContents> contents;
};

std::optional<ReadAhead>& pending() {
    static std::optional<ReadAhead> readAhead;
    return readAhead;
}

} // namespace

void startReadingListFileAhead(const std::string& path) {
    discardListFileReadAhead();
    ReadAhead& ahead = pending().emplace();
    ahead.path = path;
    ahead.identity = identityOf(path);
    try {
        ahead.contents = std::async(std::launch::async, [path] { return readListFileAt(path); });
    } catch (const std::system_error&) {
        pending().reset(); // no thread to be had: the load reads the file itself
    }
}

void discardListFileReadAhead() {
    pending().reset(); // the end of a reading's future waits for the reading
}

void waitForListFileReadAhead() {
    if (pending())
        pending()->contents.wait();
}

std::optional<ListFileContents> takeListFileReadAhead(const std::string& path) {
    if (!pending() || pending()->path != path)
        return std::nullopt;
    ReadAhead ahead = std::move(*pending());
    pending().reset();
    ListFileContents contents = ahead.contents.get();
    if (!(identityOf(path) == ahead.identity))
        return std::nullopt;
    return contents;
}
