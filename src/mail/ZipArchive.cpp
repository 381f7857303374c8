#include "ZipArchive.h"

#include "platform/FileSystem.h"
#include "platform/MessageBoxes.h"

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <functional>
#include <memory>
#include <sys/stat.h>
#include <unistd.h>
#include <zip.h>

namespace {

struct ArchiveCloser {
    void operator()(zip_t* archive) const { zip_discard(archive); }
};
using Archive = std::unique_ptr<zip_t, ArchiveCloser>;

struct EntryCloser {
    void operator()(zip_file_t* file) const { zip_fclose(file); }
};
using EntryReader = std::unique_ptr<zip_file_t, EntryCloser>;

class FileDescriptor {
public:
    explicit FileDescriptor(int fd) : m_fd(fd) {}
    ~FileDescriptor() {
        if (m_fd >= 0)
            ::close(m_fd);
    }
    FileDescriptor(const FileDescriptor&) = delete;
    FileDescriptor& operator=(const FileDescriptor&) = delete;
    int get() const { return m_fd; }
    // Closes now, so a failing close can be seen.
    bool close() {
        const int fd = m_fd;
        m_fd = -1;
        return ::close(fd) == 0;
    }

private:
    int m_fd;
};

// Opens an archive for reading; on failure returns nothing and sets the error text.
Archive openArchive(const std::string& path, std::string& error) {
    int code = 0;
    zip_t* archive = zip_open(path.c_str(), ZIP_RDONLY, &code);
    if (!archive) {
        zip_error_t zipError;
        zip_error_init_with_code(&zipError, code);
        error = zip_error_strerror(&zipError);
        zip_error_fini(&zipError);
    }
    return Archive(archive);
}

// True for an entry that holds a plain file: not a link, folder or device as the
// external attributes of its system tell.
bool holdsRegularFile(zip_t* archive, zip_uint64_t index) {
    zip_uint8_t system = 0;
    zip_uint32_t attributes = 0;
    if (zip_file_get_external_attributes(archive, index, 0, &system, &attributes) != 0)
        return false;
    if (system == ZIP_OPSYS_UNIX) {
        const mode_t type = (attributes >> 16) & S_IFMT;
        return type == 0 || type == S_IFREG;
    }
    constexpr zip_uint32_t dosDirectory = 0x10;
    return (attributes & dosDirectory) == 0;
}

std::string megabytes(std::uint64_t bytes) {
    return std::to_string(bytes / (1024 * 1024)) + " MB";
}

// Why an entry was not extracted: its text, and whether this machine failed (its file could
// not be made or written, as on a full disk) rather than the archive, so that a later try
// may succeed. No text when the entry was written or its name is taken.
struct EntryFailure {
    std::string text;
    bool local = false;
};

// Writes one entry as a new file in the open folder, counting its bytes into written.
EntryFailure extractEntry(zip_t* archive, zip_uint64_t index, int folder, const char* name,
                          std::uint64_t limit, std::uint64_t& written) {
    zip_stat_t stat;
    zip_stat_init(&stat);
    if (zip_stat_index(archive, index, 0, &stat) != 0)
        return {zip_strerror(archive)};
    const bool sized = stat.valid & ZIP_STAT_SIZE;
    if (sized && stat.size > limit - written)
        return {"the archive expands to more than " + megabytes(limit)};

    EntryReader reader(zip_fopen_index(archive, index, 0));
    if (!reader)
        return {zip_strerror(archive)};
    FileDescriptor out(
        ::openat(folder, name, O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600));
    if (out.get() < 0)
        return errno == EEXIST ? EntryFailure{} : EntryFailure{std::strerror(errno), true};

    EntryFailure failure;
    std::uint64_t entryBytes = 0;
    char buffer[65536];
    for (;;) {
        const zip_int64_t n = zip_fread(reader.get(), buffer, sizeof buffer);
        if (n < 0) {
            failure = {zip_file_strerror(reader.get())};
            break;
        }
        if (n == 0)
            break;
        entryBytes += std::uint64_t(n);
        written += std::uint64_t(n);
        // The stored size may lie: the bytes that really come out are what counts.
        if ((sized && entryBytes > stat.size) || written > limit) {
            failure = {"the archive expands to more than " +
                       (written > limit ? megabytes(limit) : "its directory says")};
            break;
        }
        if (!writeAll(out.get(), buffer, size_t(n))) {
            failure = {std::strerror(errno), true};
            break;
        }
    }
    if (!out.close() && failure.text.empty())
        failure = {std::strerror(errno), true};
    if (!failure.text.empty())
        ::unlinkat(folder, name, 0);
    return failure;
}

// Opens the archive at path and hands visit each of its first `limit` entries (all when
// -1) with its stored name, until visit returns false. A missing file has no entries; an
// archive that cannot be opened, or a name that cannot be read, goes to fail and ends the
// walk.
template <typename Visit>
void forEachEntry(const std::string& path, zip_int64_t limit,
                  const std::function<void(const std::string&)>& fail, const Visit& visit) {
    if (!fileExists(path))
        return;
    std::string error;
    const Archive archive = openArchive(path, error);
    if (!archive) {
        fail("Cannot read archive " + path + ": " + error);
        return;
    }
    zip_int64_t count = zip_get_num_entries(archive.get(), 0);
    if (limit >= 0)
        count = std::min(count, limit);
    for (zip_int64_t i = 0; i < count; ++i) {
        const auto index = zip_uint64_t(i);
        const char* name = zip_get_name(archive.get(), index, ZIP_FL_ENC_GUESS);
        if (!name) {
            fail("Cannot read archive " + path + ": " + zip_strerror(archive.get()));
            return;
        }
        if (!visit(archive.get(), index, name))
            return;
    }
}

} // namespace

ZipArchive::ZipArchive(MessageBoxes& boxes) : m_boxes(boxes) {}

ZipArchive::~ZipArchive() {
    dropExtractedFiles();
}

QCoro::Task<> ZipArchive::setArchivePath(std::string path) {
    dropExtractedFiles();
    m_zipFilename = std::move(path);
    co_await list();
}

// A failure ends the walk through the archive; its box shows once the walk is over.
QCoro::Task<> ZipArchive::list() {
    m_contents.clear();
    std::string failure;
    forEachEntry(
        m_zipFilename, -1, [&failure](const std::string& text) { failure = text; },
        [this](zip_t*, zip_uint64_t, const char* name) {
            m_contents.push_back({name});
            return true;
        });
    if (!failure.empty())
        co_await showFailure(failure);
}

QCoro::Task<bool> ZipArchive::extract() {
    dropExtractedFiles();
    std::string folderName = temporaryTemplate("unzip");
    if (!::mkdtemp(folderName.data())) {
        co_await showFailure("Cannot create a folder to extract " + m_zipFilename + " into");
        co_return false;
    }
    m_extractFolder = folderName;
    std::string failure;
    bool local = false;
    {
        const FileDescriptor folder(
            ::open(m_extractFolder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
        if (folder.get() < 0) {
            failure = "Cannot extract " + m_zipFilename + ": " + std::strerror(errno);
            local = true;
        } else {
            std::uint64_t written = 0;
            forEachEntry(
                m_zipFilename, zip_int64_t(maxEntries),
                [&failure](const std::string& text) { failure = text; },
                [&](zip_t* archive, zip_uint64_t index, const char* name) {
                    if (hasFolderPart(name) || !holdsRegularFile(archive, index))
                        return true;
                    const EntryFailure entryFailure =
                        extractEntry(archive, index, folder.get(), name, m_sizeLimit, written);
                    if (entryFailure.text.empty())
                        return true;
                    failure = "Cannot extract " + std::string(name) + " from " + m_zipFilename +
                              ": " + entryFailure.text;
                    local = entryFailure.local;
                    return false;
                });
        }
    }
    if (!failure.empty())
        co_await showFailure(failure);
    co_return !local;
}

std::string ZipArchive::extractedPath(const std::string& storedName) const {
    if (m_extractFolder.empty() || hasFolderPart(storedName))
        return {};
    return m_extractFolder + "/" + storedName;
}

// The folder holds plain files only, under the names the archive stored; they are removed
// by those bytes (a removal through decoded text would miss a name that is not UTF-8).
void ZipArchive::dropExtractedFiles() {
    if (m_extractFolder.empty())
        return;
    if (DIR* dir = ::opendir(m_extractFolder.c_str())) {
        while (const dirent* entry = ::readdir(dir))
            ::unlinkat(::dirfd(dir), entry->d_name, 0); // "." and ".." are refused
        ::closedir(dir);
    }
    ::rmdir(m_extractFolder.c_str());
    m_extractFolder.clear();
}

bool ZipArchive::hasFolderPart(std::string_view storedName) {
    if (storedName.empty() || storedName == "." || storedName == "..")
        return true;
    for (const char c : storedName)
        if (c == '/' || c == '\\' || c == ':' || static_cast<unsigned char>(c) < 0x20 || c == 0x7F)
            return true;
    return false;
}

QCoro::Task<> ZipArchive::showFailure(std::string text) {
    co_await m_boxes.messageBox(MessageKind::Error, text, buttonOk);
}
