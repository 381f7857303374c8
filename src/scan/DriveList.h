#pragma once

#include <string>
#include <string_view>
#include <vector>

// One row of the drive selection: its text, and the root folder (ending in "/") that a
// walk of it starts at.
struct DriveRow {
    std::string text;
    std::string root;
};

// The rows the drive selection offers: the user's home folder first, then every mounted
// volume that is ready and holds real files (pseudo file systems left out). Each reads
// the folder, a blank, and in square brackets what names its volume (see driveRow).
std::vector<DriveRow> driveRows();

// The row of one folder on a volume: the volume's label lower-cased when it has one, else
// its device or source ("/dev/sda2", "server:/export") as it stands, since case matters
// in a device path.
DriveRow driveRow(const std::string& folder, std::string_view label, std::string_view device);

// True for file systems that hold no user files: kernel views (proc, sysfs, cgroups and
// the like), memory file systems, container layers and read-only package images.
bool isPseudoFileSystem(std::string_view type);
