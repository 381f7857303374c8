/*
 * Builds zip archives, some with bytes changed afterwards, and checks what ZipArchive lists, what
 * it writes to disk and when it shows an error box. A test sets the archive path, which reads the
 * listing, then extracts and finds the results through extractedPath. Setting a path again or
 * dropping the extracted files removes the extraction folder. The tests share a fixture with two
 * temporary folders, a recorder for message boxes and the archive object, and its TearDown also
 * fails a test that wrote into the current folder.
 */
#include "mail/ZipArchive.h"

#include "mail/ZipFixture.h"
#include "platform/FileSystem.h"
#include "support/ScriptedMessageBoxes.h"
#include "support/TempDir.h"
#include "support/WaitForTask.h"

#include <QDir>
#include <QFileInfo>

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <sys/stat.h>

namespace {

// Keeps the listing's order and its duplicates, which some tests compare.
std::vector<std::string> storedNames(const ZipArchive& zip) {
    std::vector<std::string> names;
    for (const ZipEntry& entry : zip.contents())
        names.push_back(entry.fileName);
    return names;
}

// The names in a folder, "." and ".." left out.
QStringList folderEntries(const std::string& folder) {
    // Hidden and system entries are asked for too, so that a dot file or a broken link can't
    // escape the checks. Subfolders count as one name and aren't entered.
    return QDir(QString::fromStdString(folder))
        .entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot);
}

// The folder is worked out from the path of a file in it, so the name must be one that was really
// extracted. The path passes through decoded text, so the name must also be valid UTF-8.
std::string extractFolderOf(const ZipArchive& zip, const std::string& storedName) {
    return QFileInfo(QString::fromStdString(zip.extractedPath(storedName))).path().toStdString();
}

// Overwrites four bytes in place, lowest first, so the archive keeps its length and its other
// offsets stay right. For example, 1000 is 0x3E8 and becomes E8 03 00 00. The four bytes must lie
// within the string.
void patchLittleEndian32(std::string& bytes, size_t offset, std::uint32_t value) {
    for (int i = 0; i < 4; ++i)
        bytes[offset + size_t(i)] = char((value >> (8 * i)) & 0xFF);
}

// Gives the first match, which is the wanted record in the one-member archives used here.
size_t findSignature(const std::string& bytes, const char* signature) {
    return bytes.find(std::string(signature, 4));
}

// Runs a test body with the process's current folder set to an empty temporary folder,
// so a write into the current folder would show.
class ZipTest : public ::testing::Test {
protected:
    // The current folder belongs to the whole process, so the old one is remembered for the tests
    // that follow.
    void SetUp() override {
        m_oldCurrent = QDir::currentPath();
        QDir::setCurrent(QString::fromStdString(current.path()));
    }
    void TearDown() override {
        // Put back before the check and before the temporary folder is destroyed, so the process
        // isn't left standing in a deleted folder.
        QDir::setCurrent(m_oldCurrent);
        EXPECT_TRUE(folderEntries(current.path()).isEmpty()) << "the current folder was written";
    }

    TempDir work;
    TempDir current;
    ScriptedMessageBoxes boxes;
    // Declared after the boxes it refers to, and so destroyed before them.
    ZipArchive zip{boxes};

private:
    QString m_oldCurrent;
};

TEST_F(ZipTest, ListsStoredNamesInOrderWithTheirFolderParts) {
    const std::string path = writeZip(
        work.file("a.zip"), {{"player3.rst", "R"}, {"sub/notes.txt", "N"}, {"readme.txt", "T"}});
    waitForTask(zip.setArchivePath(path));
    EXPECT_EQ(zip.archivePath(), path);
    EXPECT_EQ(storedNames(zip),
              (std::vector<std::string>{"player3.rst", "sub/notes.txt", "readme.txt"}));
    // Listing again must replace the entries: three stay three and don't become six.
    waitForTask(zip.list());
    EXPECT_EQ(zip.contents().size(), 3u);
    EXPECT_TRUE(boxes.shown.empty());
}

// An absent file is no error to the user: the listing is empty and no box appears, unlike the
// damaged and empty files further down.
TEST_F(ZipTest, MissingArchiveListsNothingAndExtractsNothing) {
    waitForTask(zip.setArchivePath(work.file("absent.zip")));
    EXPECT_TRUE(zip.contents().empty());
    waitForTask(zip.extract());
    EXPECT_FALSE(fileExists(zip.extractedPath("player3.rst")));
    EXPECT_TRUE(boxes.shown.empty());
}

TEST_F(ZipTest, ExtractsPlainEntriesIntoAPrivateFolderThatGoesAway) {
    const std::string path =
        writeZip(work.file("a.zip"), {{"player3.rst", "result"}, {"readme.txt", "text"}});
    waitForTask(zip.setArchivePath(path));
    waitForTask(zip.extract());
    EXPECT_EQ(readFileBytes(zip.extractedPath("player3.rst")), "result");
    EXPECT_EQ(readFileBytes(zip.extractedPath("readme.txt")), "text");

    const std::string folder = extractFolderOf(zip, "player3.rst");
    EXPECT_NE(folder, QDir::currentPath().toStdString());
    struct stat st {};
    ASSERT_EQ(::stat(folder.c_str(), &st), 0);
    // The mask leaves the permission bits alone; 0700 gives access to the owner and to nobody
    // else.
    EXPECT_EQ(st.st_mode & 0777, 0700u);

    // Even the same path counts as a new archive, so the earlier folder and the paths into it are
    // gone.
    waitForTask(zip.setArchivePath(path));
    EXPECT_FALSE(QFileInfo::exists(QString::fromStdString(folder)));
    EXPECT_TRUE(zip.extractedPath("player3.rst").empty());
}

TEST_F(ZipTest, HostileEntriesAreNeverWritten) {
    TempDir outside;
    const std::string absolute = outside.file("abs.rst");
    const std::string path = writeZip(work.file("hostile.zip"), {{"../x.rst", "up"},
                                                                 {"../../x.rst", "up2"},
                                                                 {absolute, "abs"},
                                                                 {"/tmp/x.rst", "tmp"},
                                                                 {"sub/x.rst", "sub"},
                                                                 {"sub\\y.rst", "back"},
                                                                 {"c:z.rst", "drive"},
                                                                 {"..", "dots"},
                                                                 {"bad\nname.rst", "control"},
                                                                 {"link.rst", "/etc/passwd", true},
                                                                 {"folder/", ""},
                                                                 {"good.rst", "fine"}});
    waitForTask(zip.setArchivePath(path));
    // The listing still shows all twelve members; names are turned down on extraction.
    ASSERT_EQ(zip.contents().size(), 12u);
    waitForTask(zip.extract());

    EXPECT_EQ(readFileBytes(zip.extractedPath("good.rst")), "fine");
    const std::string folder = extractFolderOf(zip, "good.rst");
    // Comparing the whole folder also catches a refused entry that was written under a changed
    // name.
    EXPECT_EQ(folderEntries(folder), QStringList{QStringLiteral("good.rst")});
    EXPECT_TRUE(folderEntries(outside.path()).isEmpty());
    // Another program may own a file of this name, so the test fails only if the content is the
    // one stored in this archive.
    EXPECT_FALSE(fileExists("/tmp/x.rst") && readFileBytes("/tmp/x.rst") == "tmp");
    EXPECT_FALSE(QFileInfo::exists(QString::fromStdString(folder + "/../x.rst")));
    for (const char* name : {"../x.rst", "sub/x.rst", "sub\\y.rst", "c:z.rst", "..", ""})
        EXPECT_TRUE(zip.extractedPath(name).empty()) << name;
    // Refused names are passed over silently.
    EXPECT_TRUE(boxes.shown.empty());
}

TEST_F(ZipTest, NameStoredTwiceKeepsItsFirstFile) {
    // libzip refuses to add a name twice, so the second name is patched in afterwards.
    const std::string bytes = withStoredNameReplaced(
        readFileBytes(writeZip(work.file("twice.zip"),
                               {{"player3.rst", "first"}, {"player3.rsx", "second"}})),
        "player3.rsx", "player3.rst");
    // Both names have eleven characters, so the replacement moves nothing and the archive's
    // offsets stay valid.
    waitForTask(zip.setArchivePath(work.write("twice.zip", bytes)));
    ASSERT_EQ(storedNames(zip), (std::vector<std::string>{"player3.rst", "player3.rst"}));
    waitForTask(zip.extract());
    EXPECT_EQ(readFileBytes(zip.extractedPath("player3.rst")), "first");
    EXPECT_TRUE(boxes.shown.empty());
}

TEST_F(ZipTest, DamagedArchivesShowTheComponentsBoxAndListNothing) {
    const std::string good =
        readFileBytes(writeZip(work.file("good.zip"), {{"player3.rst", std::string(5000, 'r')}}));
    std::string badDirectory = good;
    badDirectory[findSignature(good, "PK\x01\x02")] = 'X';
    std::string badEnd = good;
    // Sixteen bytes into the end record is the field for where the central directory starts; the
    // new value points far past the end of this small file.
    patchLittleEndian32(badEnd, findSignature(good, "PK\x05\x06") + 16, 0x7FFFFFF0);
    const struct {
        const char* what;
        // The "cut short" row loses its last 30 bytes. An end record without a comment has 22, so
        // the whole of it is gone and the directory can't be found.
        std::string bytes;
    } cases[] = {
        {"central directory signature", badDirectory},
        {"central directory offset", badEnd},
        {"cut short", good.substr(0, good.size() - 30)},
        {"not an archive", "this is a plain text attachment\r\n"},
        {"empty file", ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // Cleared for each row, since exactly one box is expected from each.
        boxes.shown.clear();
        waitForTask(zip.setArchivePath(work.write("damaged.zip", c.bytes)));
        EXPECT_TRUE(zip.contents().empty());
        ASSERT_EQ(boxes.shown.size(), 1u);
        EXPECT_EQ(boxes.shown[0].kind, MessageKind::Error);
        EXPECT_NE(boxes.shown[0].text.find("damaged.zip"), std::string::npos);
        waitForTask(zip.extract());
        EXPECT_FALSE(fileExists(zip.extractedPath("player3.rst")));
    }
}

TEST_F(ZipTest, DamagedEntryDataLeavesNoPartialFile) {
    std::string bytes = readFileBytes(writeZip(
        work.file("a.zip"), {{"ok.txt", "fine"}, {"player3.rst", std::string(20000, 'r')}}));
    // Corrupt the start of the second member's compressed data.
    const size_t second = bytes.find("PK\x03\x04", 4);
    // A local header has 30 fixed bytes, followed by the name and an extra field, whose lengths
    // are at 26 and 28. With the eleven characters of player3.rst and no extra field, the data
    // starts 41 bytes in. Just the low byte of each length is read, which holds for lengths below
    // 256, and the cast keeps it from turning negative.
    const size_t data =
        second + 30 + std::uint8_t(bytes[second + 26]) + std::uint8_t(bytes[second + 28]);
    for (size_t i = data; i < data + 8; ++i)
        bytes[i] = char(~bytes[i]);
    waitForTask(zip.setArchivePath(work.write("a.zip", bytes)));
    ASSERT_EQ(zip.contents().size(), 2u);
    // The result stays true for a damaged entry; the fault is told through the box, and the intact
    // entry is still extracted.
    EXPECT_TRUE(waitForTask(zip.extract())) << "the archive is at fault, not this machine";
    EXPECT_EQ(readFileBytes(zip.extractedPath("ok.txt")), "fine");
    EXPECT_FALSE(fileExists(zip.extractedPath("player3.rst")));
    ASSERT_EQ(boxes.shown.size(), 1u);
    EXPECT_NE(boxes.shown[0].text.find("player3.rst"), std::string::npos);
}

TEST_F(ZipTest, ArchiveExpandingFarBeyondItsSizeIsStopped) {
    constexpr std::uint64_t limit = 1024 * 1024;
    // A limit of 1 MiB lets a small archive go past it: huge.rst expands to 8 MiB.
    zip.setSizeLimit(limit);
    const std::string bomb = writeZip(
        work.file("bomb.zip"),
        {{"small.txt", "tiny"}, {"huge.rst", std::string(8 * limit, '\0')}, {"after.txt", "late"}});
    // Makes sure that the archive itself is tiny, below 52429 bytes, so the limit is met by the
    // expanded data.
    ASSERT_LT(readFileBytes(bomb).size(), limit / 20);
    waitForTask(zip.setArchivePath(bomb));
    EXPECT_TRUE(waitForTask(zip.extract()));
    EXPECT_EQ(readFileBytes(zip.extractedPath("small.txt")), "tiny");
    EXPECT_FALSE(fileExists(zip.extractedPath("huge.rst")));
    // Extraction stops at the entry that breaks the limit, so even a tiny one behind it isn't
    // written.
    EXPECT_FALSE(fileExists(zip.extractedPath("after.txt")));
    ASSERT_EQ(boxes.shown.size(), 1u);
    EXPECT_NE(boxes.shown[0].text.find("huge.rst"), std::string::npos);

    // Many members, each below the limit, stop once their sum reaches it.
    boxes.shown.clear();
    std::vector<ZipMember> many;
    // Six members of 256 KiB make 1.5 MiB. Four of them come to exactly 1 MiB, which is still
    // allowed, and the fifth goes over, so four files and one box are expected.
    for (int i = 0; i < 6; ++i)
        many.push_back({"part" + std::to_string(i) + ".txt", std::string(limit / 4, 'x')});
    waitForTask(zip.setArchivePath(writeZip(work.file("many.zip"), many)));
    waitForTask(zip.extract());
    const std::string folder = extractFolderOf(zip, "part0.txt");
    EXPECT_EQ(folderEntries(folder).size(), 4);
    EXPECT_EQ(boxes.shown.size(), 1u);
}

TEST_F(ZipTest, EntryThatInflatesBeyondItsStoredSizeIsDropped) {
    std::string bytes = readFileBytes(
        writeZip(work.file("liar.zip"), {{"player3.rst", std::string(1024 * 1024, '\0')}}));
    // The expanded size is stored twice, 22 bytes into the local header and 24 into the central
    // one. Both are set to 1000 so that they agree with each other, while the data really gives
    // 1048576 bytes.
    patchLittleEndian32(bytes, findSignature(bytes, "PK\x03\x04") + 22, 1000);
    patchLittleEndian32(bytes, findSignature(bytes, "PK\x01\x02") + 24, 1000);
    waitForTask(zip.setArchivePath(work.write("liar.zip", bytes)));
    ASSERT_EQ(zip.contents().size(), 1u);
    waitForTask(zip.extract());
    EXPECT_FALSE(fileExists(zip.extractedPath("player3.rst")));
    EXPECT_EQ(boxes.shown.size(), 1u);
}

// libzip takes C0 A9 for UTF-8 (it checks only the shape of the bytes), and so lists the
// name as it stands; a removal through decoded text would miss such a file.
TEST_F(ZipTest, ExtractionFolderGoesAwayWhateverBytesTheNamesHold) {
    // The two question marks in the made archive hold the place of these two bytes, so the name
    // keeps its length when it is replaced.
    const std::string overlong = "r\xC0\xA9sultat.rst";
    const std::string path =
        work.write("bytes.zip",
                   withStoredNameReplaced(
                       readFileBytes(writeZip(work.file("made.zip"), {{"r??sultat.rst", "result"},
                                                                      {"s\xC3\xA9.txt", "text"}})),
                       "r??sultat.rst", overlong));
    waitForTask(zip.setArchivePath(path));
    ASSERT_EQ(storedNames(zip), (std::vector<std::string>{overlong, "s\xC3\xA9.txt"}));
    waitForTask(zip.extract());
    EXPECT_TRUE(fileExists(zip.extractedPath(overlong)));
    // The folder is found through the other file, because the overlong name would not survive
    // being decoded.
    const std::string folder = extractFolderOf(zip, "s\xC3\xA9.txt");

    zip.dropExtractedFiles();
    EXPECT_FALSE(QFileInfo::exists(QString::fromStdString(folder)));
    EXPECT_TRUE(boxes.shown.empty());
}

TEST_F(ZipTest, ExtractionStopsAfterTheFirstThousandEntries) {
    std::vector<ZipMember> members;
    for (size_t i = 0; i < ZipArchive::maxEntries + 5; ++i)
        members.push_back({"entry" + std::to_string(i) + ".txt", "x"});
    waitForTask(zip.setArchivePath(writeZip(work.file("many.zip"), members)));
    EXPECT_EQ(zip.contents().size(), ZipArchive::maxEntries + 5);
    waitForTask(zip.extract());
    EXPECT_EQ(size_t(folderEntries(extractFolderOf(zip, "entry0.txt")).size()),
              ZipArchive::maxEntries);
    // Counting starts at zero, so entry1000 is the 1001st and the first one left out. The five
    // beyond the limit are listed but skipped without a box.
    EXPECT_FALSE(fileExists(zip.extractedPath("entry1000.txt")));
    EXPECT_TRUE(boxes.shown.empty());
}

} // namespace
