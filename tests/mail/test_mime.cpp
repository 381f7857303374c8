// Decoding of received mail: attachment parts, names and header lines.
#include "mail/MailError.h"
#include "mail/MimeDecoder.h"
#include "support/FileSizeLimit.h"
#include "support/TempDir.h"

#include <QByteArray>
#include <QDir>
#include <QFile>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

using ::testing::ElementsAre;
using ::testing::IsEmpty;

namespace {

// Wraps the given parts into one multipart message whose first part is the text "the text". Each
// part brings its own headers, blank line and closing line break, since the "--BB" that follows
// must begin a line. An empty list still gives a valid message with the text part alone.
std::string multipart(const std::vector<std::string>& parts) {
    std::string m = "From: <host@example.org>\r\nMime-Version: 1.0\r\n"
                    "Content-Type: multipart/mixed; boundary=\"BB\"\r\n\r\n"
                    "--BB\r\nContent-Type: text/plain\r\n\r\nthe text\r\n";
    for (const std::string& p : parts)
        m += "--BB\r\n" + p;
    return m + "--BB--\r\n";
}

// A complete block: the begin line with mode and name, one data line, the line that ends the data,
// and "end". The name in the begin line counts where the part's own headers give none.
const std::string uuHello = "begin 644 hello.rst\r\n%:&5L;&\\`\r\n`\r\nend\r\n"; // "hello"

// Names in sorted order, not in the order of saving. Hidden files are left out by QDir::Files
// alone, so a name starting with a dot would not show here.
std::vector<std::string> files(const TempDir& dir) {
    std::vector<std::string> out;
    for (const QString& name :
         QDir(QString::fromStdString(dir.path())).entryList(QDir::Files, QDir::Name))
        out.push_back(name.toStdString());
    return out;
}

} // namespace

TEST(Mime, AttachmentPartsAreDecodedByTheirEncoding) {
    // One part as it stands in the mail, headers included, with the name and the bytes expected on
    // disk.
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
        // A folder for each case: two cases save the same name, and in a shared folder the second
        // would get "_1" added.
        TempDir dir;
        int lines = 0;
        // The last argument is called as the text is worked through. The check below asks for more
        // than one call, so a single call at the end would not do.
        const auto saved =
            saveAttachments(multipart({k.part}), dir.path(), false, [&] { ++lines; });
        EXPECT_THAT(saved, ElementsAre(k.savedAs)) << k.name;
        EXPECT_EQ(readFileBytes(dir.file(k.savedAs)), k.bytes) << k.name;
        EXPECT_GT(lines, 1) << k.name;
    }
}

TEST(Mime, NamesAreMadeSafeAndNeverReplaceAFile) {
    TempDir outside;
    TempDir dir;
    dir.write("taken.rst", "old");
    dir.write("taken_1.rst", "old");
    const auto part = [](const std::string& name) {
        return "Content-Type: application/octet-stream; name=\"" + name +
               "\"\r\nContent-Transfer-Encoding: base64\r\n\r\naGVsbG8=\r\n";
    };
    // In order: "taken.rst" and "taken_1.rst" exist, so the count goes on to 2; a path with
    // slashes or backslashes is cut to its last component; ".." leaves no usable name and becomes
    // "attachment"; the second "noext" meets the first one of the same message. The doubled
    // backslashes are the quoted-string escapes of a header, each pair standing for one.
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
    // The link's target does not exist, so a test for existence that follows links would call the
    // name free, and writing to it would create the target in the other folder. The link itself
    // has to count as taken.
    EXPECT_THAT(saveAttachments(multipart({part("link.rst")}), dir.path(), false, nullptr),
                ElementsAre("link_1.rst"));
    EXPECT_THAT(files(outside), IsEmpty());
}

TEST(Mime, SafeNamesTable) {
    // The path is cut before the name is judged: "dir/.." becomes ".." and only then "attachment".
    // Control characters are dropped, not replaced. The last literal is split because "\x9Fe"
    // would be read as one hex escape.
    const std::pair<std::string, std::string> cases[] = {
        {"player3.rst", "player3.rst"},
        {"/etc/passwd", "passwd"},
        {"a\\b\\c.zip", "c.zip"},
        {"", "attachment"},
        {".", "attachment"},
        {"dir/..", "attachment"},
        {"bad\x01\nname\x7f.rst", "badname.rst"},
        {"sp\xFCler.rst", "sp\xEF\xBF\xBDler.rst"}, // not UTF-8: made valid
        {"gr\xC3\xBC\xC3\x9F"
         "e.rst",
         "gr\xC3\xBC\xC3\x9F"
         "e.rst"},
    };
    for (const auto& [declared, safe] : cases)
        EXPECT_EQ(safeAttachmentName(declared), safe) << declared;
}

// Names beyond the file system's limit lose the end of their stem, never their extension,
// and stay unique; a cut never splits a UTF-8 character.
TEST(Mime, LongNamesAreCutToTheFolderLimitKeepingTheExtension) {
    const auto part = [](const std::string& name) {
        return "Content-Type: application/octet-stream\r\n"
               "Content-Disposition: attachment; filename=\"" +
               name + "\"\r\nContent-Transfer-Encoding: base64\r\n\r\naGVsbG8=\r\n";
    };
    const std::string stem(5000, 'x');
    // 200 characters of two bytes each, 400 bytes in all, so that a cut at an odd byte would split
    // one.
    const std::string umlauts = [] {
        std::string text;
        for (int i = 0; i < 200; ++i)
            text += "\xC3\xBC";
        return text;
    }();
    const std::string longExtension = "a." + std::string(400, 'e');
    TempDir dir;
    const auto saved = saveAttachments(multipart({part(stem + ".rst"), part(stem + ".rst"),
                                                  part(umlauts + ".zip"), part(longExtension)}),
                                       dir.path(), false, nullptr);
    ASSERT_EQ(saved.size(), 4u);
    // The expected lengths are for a limit of 255 bytes a name: 251 + 4 for ".rst".
    EXPECT_EQ(saved[0], std::string(251, 'x') + ".rst");
    // The number added to a taken name comes out of the stem too: 249 + 2 + 4 = 255.
    EXPECT_EQ(saved[1], std::string(249, 'x') + "_1.rst");
    // 251 bytes would be free for the stem, but that is half a character too many, so 250 are kept
    // and the name has 254 bytes.
    EXPECT_EQ(saved[2], umlauts.substr(0, 250) + ".zip"); // 125 whole characters
    // The extension alone is past the limit and cannot be kept whole. The name is cut from 402 to
    // 255 bytes.
    EXPECT_EQ(saved[3], longExtension.substr(0, 255));
    for (const std::string& name : saved)
        EXPECT_EQ(readFileBytes(dir.file(name)), "hello");
}

// A uuencoded block's begin line as long as a mail line may be is read without a pattern
// search, which recursed once per character and overflowed the stack.
TEST(Mime, VeryLongBeginLineIsReadAsAName) {
    const std::string name(500000, 'u');
    TempDir dir;
    // The Content-Type gives no name, so the one in the begin line is used, and it is cut by the
    // same rule as a declared name.
    const auto saved = saveAttachments(multipart({"Content-Type: text/plain\r\n\r\nbegin 644 " +
                                                  name + ".rst\r\n%:&5L;&\\`\r\n`\r\nend\r\n"}),
                                       dir.path(), false, nullptr);
    ASSERT_EQ(saved.size(), 1u);
    EXPECT_EQ(saved[0], std::string(251, 'u') + ".rst");
    EXPECT_EQ(readFileBytes(dir.file(saved[0])), "hello");
}

// A file that cannot be written (a file size limit stands in for a full disk) fails the
// message alone, and leaves none of its files.
TEST(Mime, AttachmentThatCannotBeSavedFailsTheMessageAndLeavesNothing) {
    const auto part = [](const std::string& name, const std::string& bytes) {
        return "Content-Type: application/octet-stream; name=\"" + name +
               "\"\r\nContent-Transfer-Encoding: base64\r\n\r\n" +
               QByteArray::fromStdString(bytes).toBase64().toStdString() + "\r\n";
    };
    TempDir dir;
    // The first file, with 5 bytes, fits under the limit set below; the second, with 8192, does
    // not. An empty folder afterwards means that the file which could be saved was taken back as
    // well.
    const std::string message =
        multipart({part("a.rst", "small"), part("b.rst", std::string(8192, 'b'))});
    {
        // The limit holds to the end of this block only, so the second attempt below runs without
        // it. That one gets the plain names, which a leftover "a.rst" would have turned into
        // "a_1.rst".
        const FileSizeLimit limit(4096);
        EXPECT_THROW(saveAttachments(message, dir.path(), false, nullptr), MessageFault);
    }
    EXPECT_THAT(files(dir), IsEmpty());
    EXPECT_THAT(saveAttachments(message, dir.path(), false, nullptr),
                ElementsAre("a.rst", "b.rst"));
}

// A raw 8-bit name is read as UTF-8 when it is that, else as Latin-1, and saved under the
// name listed.
TEST(Mime, ARawEightBitNameIsReadAsUtf8ElseLatin1) {
    TempDir dir;
    // The byte FC followed by "l" is not valid UTF-8, so it is read as Latin-1 and stored as C3
    // BC. The second name is valid UTF-8 and stays as it is.
    const std::vector<std::string> names = saveAttachments(
        multipart({"Content-Type: application/octet-stream; name=\"sp\xFCler.rst\"\r\n"
                   "Content-Transfer-Encoding: base64\r\n\r\naGVsbG8=\r\n",
                   "Content-Type: application/octet-stream; name=\"gr\xC3\xBC\xC3\x9F"
                   "e.rst\"\r\nContent-Transfer-Encoding: base64\r\n\r\naGVsbG8=\r\n"}),
        dir.path(), false, nullptr);
    EXPECT_THAT(names, ElementsAre("sp\xC3\xBCler.rst", "gr\xC3\xBC\xC3\x9F"
                                                        "e.rst"));
    // The folder is listed by name, "gr" before "sp", while the names come back in message order;
    // hence the swapped indexes.
    EXPECT_THAT(files(dir), ElementsAre(names[1], names[0]));
}

// Header text as a person reads it: encoded words of any charset decoded, raw bytes as
// UTF-8, else Latin-1.
TEST(Mime, HeaderTextIsDecoded) {
    // The raw text is what follows the header's colon, so its leading blank stays. In a "q" word
    // the underscore stands for a blank: "f=C3=BCr_Zug_3" gives "f\xC3\xBCr Zug 3".
    const struct {
        const char* raw;
        const char* text;
    } cases[] = {
        {" Ergebnisse =?utf-8?q?f=C3=BCr_Zug_3?=", " Ergebnisse f\xC3\xBCr Zug 3"},
        {" =?iso-8859-1?q?M=FCller?= <m@example.org>", " M\xC3\xBCller <m@example.org>"},
        {" =?UTF-8?B?w5xiZXI=?= =?UTF-8?B?IGFsbGVz?=", " \xC3\x9C"
                                                       "ber alles"},
        {" M\xC3\xBCller", " M\xC3\xBCller"},
        {" M\xFCller", " M\xC3\xBCller"},
        {" plain text", " plain text"},
    };
    for (const auto& k : cases)
        EXPECT_EQ(decodedHeaderText(k.raw), k.text) << k.raw;
}

TEST(Mime, OnlyMultipartMessagesYieldAttachments) {
    // A message without a Mime-Version or Content-Type header, with a uuencoded file in its body.
    const std::string single = "From: <host@example.org>\r\nSubject: x\r\n\r\nhello\r\n" + uuHello;
    TempDir dir;
    EXPECT_THAT(saveAttachments(single, dir.path(), false, nullptr), IsEmpty());
    EXPECT_THAT(files(dir), IsEmpty());
    // Parse on: the single part is searched for a uuencoded file too.
    EXPECT_THAT(saveAttachments(single, dir.path(), true, nullptr), ElementsAre("hello.rst"));
    // The first part of a multipart message is its text, never an attachment.
    EXPECT_THAT(saveAttachments(multipart({}), dir.path(), false, nullptr), IsEmpty());
}

TEST(Mime, HeaderLinesAreUnfolded) {
    // A line starting with a blank or tab continues the one before. Only the line break goes: the
    // tab stays in the joined line, as do the two blanks of "X-Other".
    const auto header = unfoldedHeaderLines(
        {"From: Host <h@example.org>", "Subject: Game", "\t12 result", "X-Other:  two"});
    EXPECT_THAT(header, ElementsAre("From: Host <h@example.org>", "Subject: Game\t12 result",
                                    "X-Other:  two"));
    // The value is all that follows the colon, leading blank included.
    EXPECT_EQ(headerValue(header, "Subject"), " Game\t12 result");
    // Header names are matched without regard to case.
    EXPECT_EQ(headerValue(header, "from"), " Host <h@example.org>");
    // A missing header gives an empty string, not an error.
    EXPECT_EQ(headerValue(header, "To"), "");
}
