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

// An archive's bytes with every occurrence of a stored name replaced by another of the
// same length, for names libzip will not write (a name stored twice, bytes that are not
// UTF-8).
std::string withStoredNameReplaced(std::string archive, const std::string& from,
                                   const std::string& to);
