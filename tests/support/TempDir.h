#pragma once

#include <QTemporaryDir>

#include <string>

// A private temporary folder for one test, removed afterwards, with helpers to make
// files in it. path() ends in "/".
class TempDir {
public:
    TempDir();
    std::string path() const;
    std::string file(const std::string& name) const { return path() + name; }
    // Writes a file (making its folders) and returns its full path.
    std::string write(const std::string& name, const std::string& bytes) const;
    void mkdir(const std::string& name) const;

private:
    QTemporaryDir m_dir;
};

std::string readFileBytes(const std::string& path);
