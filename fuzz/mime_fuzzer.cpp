// Feeds any bytes, as a received message, to the attachment decoding. Besides the
// sanitizers' findings it stops when the folder holds anything but the regular files
// whose names the decoding returned, when a name is not a safe bare name within the file
// system's limit, or when the decoding raises anything: a damaged mail raises nothing
// (what it holds is saved or passed over); a MessageFault is for a folder that refuses a
// write, which this one never does.
#include "mail/MimeDecoder.h"

#include <QDir>
#include <QTemporaryDir>

#include <cstdint>
#include <cstdlib>
#include <set>
#include <string>
#include <vector>

#include <climits>
#include <dirent.h>
#include <sys/stat.h>

namespace {
void check(bool holds) {
    if (!holds)
        std::abort();
}

bool safeBareName(const std::string& name) {
    if (name.empty() || name == "." || name == ".." || name.find('/') != std::string::npos ||
        name.size() > NAME_MAX)
        return false;
    for (unsigned char c : name)
        if (c < 0x20 || c == 0x7F)
            return false;
    return true;
}
// The names in a folder as the file system holds them (bytes, not decoded text).
std::vector<std::string> entriesOf(const std::string& folder) {
    std::vector<std::string> names;
    DIR* dir = ::opendir(folder.c_str());
    check(dir != nullptr);
    while (const dirent* d = ::readdir(dir))
        if (std::string(d->d_name) != "." && std::string(d->d_name) != "..")
            names.emplace_back(d->d_name);
    ::closedir(dir);
    return names;
}
} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, size_t size) {
    QTemporaryDir folder;
    check(folder.isValid());
    const std::string path = folder.path().toStdString() + "/";
    const std::string raw(reinterpret_cast<const char*>(data), size);
    for (bool scanSinglePart : {false, true}) {
        const std::vector<std::string> names = saveAttachments(raw, path, scanSinglePart, [] {});
        const std::set<std::string> returned(names.begin(), names.end());
        check(returned.size() == names.size());
        for (const std::string& name : names)
            check(safeBareName(name));
        const std::vector<std::string> present = entriesOf(path);
        for (const std::string& entry : present) {
            check(returned.count(entry) == 1);
            struct stat st {};
            check(::lstat((path + entry).c_str(), &st) == 0 && S_ISREG(st.st_mode));
        }
        check(present.size() == names.size());
        QDir(folder.path()).removeRecursively();
        QDir().mkpath(folder.path());
    }
    return 0;
}
