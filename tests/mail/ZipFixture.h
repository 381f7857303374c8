#pragma once

#include <string>
#include <vector>

// One member of a test archive. A link member stores its bytes as the link's target.
struct ZipMember {
    std::string name;
    std::string bytes;
    bool link = false;
};

// Writes a real ZIP archive (deflated members, Unix attributes) and returns its path.
std::string writeZip(const std::string& path, const std::vector<ZipMember>& members);
