/*
 * Checks how PasswordProtector seals a password with a key file and a machine name. A sealed value
 * opens again only when both match, and a failed open gives an empty string rather than an error.
 * The tests keep their key files in a TempDir, so they can also check when a key is made, how
 * large it is and which permissions it gets.
 */
#include "gamelist/PasswordProtector.h"
#include "platform/FileSystem.h"
#include "support/TempDir.h"

#include <QFileInfo>

#include <gtest/gtest.h>

#include <sys/stat.h>

namespace {

mode_t modeOf(const std::string& path) {
    // The braces zero the struct, so a path that cannot be read gives mode 0.
    struct stat st {};
    ::stat(path.c_str(), &st);
    // The mask drops the file type bits, so a folder compares equal to plain 0700.
    return st.st_mode & 0777;
}

TEST(PasswordProtector, ProtectedValueOpensOnlyWithTheSameKeyAndMachine) {
    TempDir dir;
    const std::string key = dir.file("config/corvane/key");
    PasswordProtector mine(key, "machine-1");
    const std::string stored = mine.protect("pa55word");
    EXPECT_TRUE(PasswordProtector::isProtected(stored));
    EXPECT_EQ(stored.find("pa55word"), std::string::npos);
    EXPECT_NE(mine.protect("pa55word"), stored); // a fresh nonce each time

    EXPECT_EQ(PasswordProtector(key, "machine-1").unprotect(stored), "pa55word");
    EXPECT_EQ(PasswordProtector(key, "machine-2").unprotect(stored), "");
    EXPECT_EQ(PasswordProtector(dir.file("other/key"), "machine-1").unprotect(stored), "");
    EXPECT_FALSE(fileExists(dir.file("other/key"))); // opening never makes a key

    std::string tampered = stored;
    // Swaps the last character for one that is sure to differ: 'A' becomes 'B', anything else
    // becomes 'A'.
    tampered.back() = tampered.back() == 'A' ? 'B' : 'A';
    EXPECT_EQ(mine.unprotect(tampered), "");
    EXPECT_EQ(mine.unprotect(stored.substr(0, stored.size() / 2)), "");
}

TEST(PasswordProtector, EmptyStaysEmptyAndClearValuesPass) {
    TempDir dir;
    PasswordProtector p(dir.file("corvane/key"), "m");
    EXPECT_EQ(p.protect(""), "");
    // An empty password needs no sealing, so it must not create a key either.
    EXPECT_FALSE(fileExists(dir.file("corvane/key")));
    EXPECT_EQ(p.unprotect(""), "");
    EXPECT_EQ(p.unprotect("typed in clear"), "typed in clear");
}

TEST(PasswordProtector, SecretIsPrivateToTheUser) {
    TempDir dir;
    qputenv("XDG_CONFIG_HOME", QByteArray::fromStdString(dir.file("xdg")));
    EXPECT_EQ(PasswordProtector::defaultKeyFile(), dir.file("xdg/corvane/key"));
    PasswordProtector p;
    ASSERT_FALSE(p.protect("x").empty());
    EXPECT_EQ(modeOf(dir.file("xdg/corvane/key")), 0600u);
    EXPECT_EQ(modeOf(dir.file("xdg/corvane")), 0700u);
    EXPECT_EQ(QFileInfo(QString::fromStdString(dir.file("xdg/corvane/key"))).size(), 32);
    const QByteArray home = qgetenv("HOME");
    qunsetenv("XDG_CONFIG_HOME");
    qputenv("HOME", "/home/someone");
    EXPECT_EQ(PasswordProtector::defaultKeyFile(), "/home/someone/.config/corvane/key");
    qputenv("HOME", home);
}

TEST(PasswordProtector, NoKeyMeansNothingIsStored) {
    TempDir dir;
    dir.write("file", "");
    PasswordProtector p(dir.file("file/corvane/key"), "m"); // its folder cannot be made
    EXPECT_EQ(p.protect("secret"), "");
}

} // namespace
