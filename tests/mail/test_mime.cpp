// Decoding of received mail: attachment parts, names and header lines.
#include "mail/MimeDecoder.h"
#include "support/TempDir.h"

#include <QDir>
#include <QFile>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

using ::testing::ElementsAre;
using ::testing::IsEmpty;

namespace {

// Builds a message whose first part is always plain text, followed by the given parts. Each part
// brings its own header lines, the blank line after them and a final CRLF, or the next boundary
// would not start a line. An empty list leaves the text part alone.
std::string multipart(const std::vector<std::string>& parts) {
    std::string m = "From: <host@example.org>\r\nMime-Version: 1.0\r\n"
                    "Content-Type: multipart/mixed; boundary=\"BB\"\r\n\r\n"
                    "--BB\r\nContent-Type: text/plain\r\n\r\nthe text\r\n";
    for (const std::string& p : parts)
        m += "--BB\r\n" + p;
    return m + "--BB--\r\n";
}

// The leading % gives the line length: 37 - 32 = 5 bytes. The eight characters after it decode to
// six bytes, "hello" and a zero, and the length drops the zero. The lone backquote is a line of
// length 0, which ends the data.
const std::string uuHello = "begin 644 hello.rst\r\n%:&5L;&\\`\r\n`\r\nend\r\n"; // "hello"

// Sorted by name so that ElementsAre can rely on the order; hidden files are not listed.
std::vector<std::string> files(const TempDir& dir) {
    std::vector<std::string> out;
    for (const QString& name :
         QDir(QString::fromStdString(dir.path())).entryList(QDir::Files, QDir::Name))
        out.push_back(name.toStdString());
    return out;
}

} // namespace

TEST(Mime, AttachmentPartsAreDecodedByTheirEncoding) {
    struct Case {
        const char* name;
        std::string part;
        std::string savedAs;
        std::string bytes;
    } cases[] = {
        {"base64",
         "Content-Type: application/octet-stream; name=\"a.rst\"\r\n"
         "Content-Transfer-Encoding: base64\r\n\r\naGVsbG8=\r\n",
         "a.rst", "hello"},
        {"x-uuencode",
         "Content-Type: application/octet-stream; name=\"b.rst\"\r\n"
         "Content-Transfer-Encoding: x-uuencode\r\n\r\n" +
             uuHello,
         "b.rst", "hello"},
        {"uuencoded block in a plain attachment part, named by its begin line",
         "Content-Type: text/plain\r\n\r\nsome words first\r\n" + uuHello, "hello.rst", "hello"},
        {"quoted-printable is saved as it stands",
         "Content-Type: text/plain; name=\"c.txt\"\r\n"
         "Content-Transfer-Encoding: quoted-printable\r\n\r\na=3Db\r\n",
         "c.txt", "a=3Db"},
        {"RFC 2231 name",
         "Content-Type: application/octet-stream\r\n"
         "Content-Disposition: attachment; filename*=UTF-8''r%C3%A9sultat.rst\r\n"
         "Content-Transfer-Encoding: base64\r\n\r\naGVsbG8=\r\n",
         "r\xC3\xA9sultat.rst", "hello"},
        {"RFC 2047 name",
         "Content-Type: application/octet-stream; "
         "name=\"=?UTF-8?B?csOpc3VsdGF0LnJzdA==?=\"\r\n"
         "Content-Transfer-Encoding: base64\r\n\r\naGVsbG8=\r\n",
         "r\xC3\xA9sultat.rst", "hello"},
    };
    for (const Case& k : cases) {
        TempDir dir;
        int lines = 0;
        // The callback must run more than once per message; the other tests pass nullptr, so it is
        // optional.
        const auto saved =
            saveAttachments(multipart({k.part}), dir.path(), false, [&] { ++lines; });
        EXPECT_THAT(saved, ElementsAre(k.savedAs)) << k.name;
        // The quoted-printable case expects "a=3Db" without a line end, because the CRLF before a
        // boundary belongs to the boundary.
        EXPECT_EQ(readFileBytes(dir.file(k.savedAs)), k.bytes) << k.name;
        EXPECT_GT(lines, 1) << k.name;
    }
}

TEST(Mime, NamesAreMadeSafeAndNeverReplaceAFile) {
    TempDir outside;
    TempDir dir;
    dir.write("taken.rst", "old");
    dir.write("taken_1.rst", "old");
    // The name goes into the quoted string unescaped, so a backslash in it must already be doubled
    // for the header, and doubled again for C++.
    const auto part = [](const std::string& name) {
        return "Content-Type: application/octet-stream; name=\"" + name +
               "\"\r\nContent-Transfer-Encoding: base64\r\n\r\naGVsbG8=\r\n";
    };
    // With taken.rst and taken_1.rst present, the first free name is taken_2.rst, the number going
    // before the extension. Paths shrink to their last component, ".." becomes "attachment", and
    // the second "noext" gets _1 because the first was saved in the same call.
    const auto saved = saveAttachments(
        multipart({part("taken.rst"), part("../../" + outside.path() + "evil.rst"),
                   part("C:\\\\games\\\\win.rst"), part(".."), part("noext"), part("noext")}),
        dir.path(), false, nullptr);
    EXPECT_THAT(
        saved, ElementsAre("taken_2.rst", "evil.rst", "win.rst", "attachment", "noext", "noext_1"));
    EXPECT_EQ(readFileBytes(dir.file("taken.rst")), "old");
    EXPECT_THAT(files(outside), IsEmpty());
    // A link planted under a free-looking name is never followed.
    QFile::link(QString::fromStdString(outside.file("target")),
                QString::fromStdString(dir.file("link.rst")));
    // The link's target does not exist, so a lookup that follows links would call the name free,
    // and writing to it would create the target in the outside folder.
    EXPECT_THAT(saveAttachments(multipart({part("link.rst")}), dir.path(), false, nullptr),
                ElementsAre("link_1.rst"));
    EXPECT_THAT(files(outside), IsEmpty());
}

TEST(Mime, SafeNamesTable) {
    // Both slashes separate folders and only the last component counts; if that is empty, "." or
    // "..", the name becomes "attachment". Control characters, 0x7F included, are dropped. A lone
    // 0xFC becomes U+FFFD (EF BF BD), while valid UTF-8 passes unchanged. The split literals keep
    // the "e" out of the hex escape before it.
    const std::pair<std::string, std::string> cases[] = {
        {"player3.rst", "player3.rst"},
        {"/etc/passwd", "passwd"},
        {"a\\b\\c.zip", "c.zip"},
        {"", "attachment"},
        {".", "attachment"},
        {"dir/..", "attachment"},
        {"bad\x01\nname\x7f.rst", "badname.rst"},
        {"sp\xFCler.rst", "sp\xEF\xBF\xBDler.rst"}, // not UTF-8: made valid
        {"gr\xC3\xBC\xC3\x9F" "e.rst", "gr\xC3\xBC\xC3\x9F" "e.rst"},
    };
    for (const auto& [declared, safe] : cases)
        EXPECT_EQ(safeAttachmentName(declared), safe) << declared;
}

TEST(Mime, ANameThatIsNotUtf8IsSavedUnderTheNameListed) {
    TempDir dir;
    const std::vector<std::string> names = saveAttachments(
        multipart({"Content-Type: application/octet-stream; name=\"sp\xFCler.rst\"\r\n"
                   "Content-Transfer-Encoding: base64\r\n\r\naGVsbG8=\r\n"}),
        dir.path(), false, nullptr);
    ASSERT_EQ(names.size(), 1u);
    // The returned name must match the one on disk byte for byte, or a caller could not open the
    // file it was told about.
    EXPECT_THAT(files(dir), ElementsAre(names[0]));
}

TEST(Mime, OnlyMultipartMessagesYieldAttachments) {
    const std::string single = "From: <host@example.org>\r\nSubject: x\r\n\r\nhello\r\n" + uuHello;
    TempDir dir;
    // This call must write nothing, or the later one with parsing on would have to save
    // hello_1.rst.
    EXPECT_THAT(saveAttachments(single, dir.path(), false, nullptr), IsEmpty());
    EXPECT_THAT(files(dir), IsEmpty());
    // Parse on: the single part is searched for a uuencoded file too.
    EXPECT_THAT(saveAttachments(single, dir.path(), true, nullptr), ElementsAre("hello.rst"));
    // The first part of a multipart message is its text, never an attachment.
    EXPECT_THAT(saveAttachments(multipart({}), dir.path(), false, nullptr), IsEmpty());
}

TEST(Mime, HeaderLinesAreUnfolded) {
    // A line starting with a blank or tab continues the one before; here the tab itself stays in
    // the joined line.
    const auto header = unfoldedHeaderLines(
        {"From: Host <h@example.org>", "Subject: Game", "\t12 result", "X-Other:  two"});
    EXPECT_THAT(header, ElementsAre("From: Host <h@example.org>", "Subject: Game\t12 result",
                                    "X-Other:  two"));
    // The value is everything after the colon, leading blank included, so callers must trim it
    // themselves. Names match in any case, and a missing header gives an empty string.
    EXPECT_EQ(headerValue(header, "Subject"), " Game\t12 result");
    EXPECT_EQ(headerValue(header, "from"), " Host <h@example.org>");
    EXPECT_EQ(headerValue(header, "To"), "");
}
