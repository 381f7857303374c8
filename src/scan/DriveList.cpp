/*
 * Turns mounted volumes into the rows of the drive selection. driveRows gathers the volumes from
 * Qt and drops unusable and pseudo ones, volumeRow picks what names each, and driveRow formats the
 * text and the walk's starting folder.
 */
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
    // The whole type must match, case included: "fuse.portal" is found, "fuse.sshfs" is not and
    // stays on offer.
    return std::ranges::find(pseudo, type) != std::end(pseudo);
}

DriveRow driveRow(const std::string& folder, std::string_view label, std::string_view device) {
    DriveRow row;
    const std::string name = label.empty() ? std::string(device) : asciiLower(label);
    row.text = folder + " [" + name + "]";
    // The finder appends entry names directly to this, so "/mnt/usb" becomes "/mnt/usb/", while
    // "/" must not become "//".
    row.root = folder.ends_with('/') ? folder : folder + "/";
    return row;
}

namespace {
// A volume whose device is unknown (a folder inside a chroot or a container) is named by
// its file system type.
DriveRow volumeRow(const QString& folder, const QStorageInfo& volume) {
    const QByteArray device = volume.device().isEmpty() ? volume.fileSystemType() : volume.device();
    return driveRow(folder.toStdString(), volume.name().toStdString(), device.toStdString());
}
} // namespace

std::vector<DriveRow> driveRows() {
    std::vector<DriveRow> rows;
    const QString home = QDir::homePath();
    // Home skips the filter below, so there is at least one row. Its volume can appear again under
    // its own mount point.
    rows.push_back(volumeRow(home, QStorageInfo(home)));
    for (const QStorageInfo& volume : QStorageInfo::mountedVolumes()) {
        if (!volume.isValid() || !volume.isReady() ||
            isPseudoFileSystem(volume.fileSystemType().toStdString()))
            continue;
        rows.push_back(volumeRow(volume.rootPath(), volume));
    }
    return rows;
}
