#include "DriveList.h"

#include "platform/Ascii.h"

#include <QDir>
#include <QStorageInfo>

#include <algorithm>

bool isPseudoFileSystem(std::string_view type) {
    static constexpr std::string_view pseudo[] = {
        "autofs",        "binfmt_misc",    "bpf",        "cgroup",    "cgroup2",    "configfs",
        "debugfs",       "devpts",         "devtmpfs",   "efivarfs",  "fusectl",    "hugetlbfs",
        "mqueue",        "nsfs",           "nfsd",       "proc",      "pstore",     "ramfs",
        "rootfs",        "rpc_pipefs",     "securityfs", "selinuxfs", "sysfs",      "tmpfs",
        "tracefs",       "overlay",        "aufs",       "squashfs",  "fuse.lxcfs", "fuse.portal",
        "fuse.snapfuse", "fuse.gvfsd-fuse"};
    return std::ranges::find(pseudo, type) != std::end(pseudo);
}

DriveRow driveRow(const std::string& folder, std::string_view volumeName) {
    DriveRow row;
    row.text = folder + " [" + asciiLower(volumeName) + "]";
    row.root = folder.ends_with('/') ? folder : folder + "/";
    return row;
}

std::vector<DriveRow> driveRows() {
    std::vector<DriveRow> rows;
    const QString home = QDir::homePath();
    rows.push_back(driveRow(home.toStdString(), QStorageInfo(home).name().toStdString()));
    for (const QStorageInfo& volume : QStorageInfo::mountedVolumes()) {
        if (!volume.isValid() || !volume.isReady() ||
            isPseudoFileSystem(volume.fileSystemType().toStdString()))
            continue;
        rows.push_back(driveRow(volume.rootPath().toStdString(), volume.name().toStdString()));
    }
    return rows;
}
