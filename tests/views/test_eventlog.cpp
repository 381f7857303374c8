/*
 * Exercises the log panel and the RTF writer behind it, both on screen and in the saved file.
 * Logged lines first wait and reach the text view later, either through flushPending or by
 * themselves once events are processed, so tests flush or wait before they read the view. Saving
 * and lines() also cover lines still waiting. File contents are checked by a round trip through
 * unrtf, while the escaping and style tests look at the raw output of rtfDocument, where unrtf
 * would hide details.
 */
#include "UnrtfReader.h"
#include "support/TempDir.h"
#include "views/EventLog.h"
#include "views/ReadableColor.h"
#include "views/RtfWriter.h"

#include <QPushButton>
#include <QTextBlock>
#include <QTest>
#include <QTextEdit>

#include <gtest/gtest.h>

namespace {

// The input is UTF-8, possibly malformed; the expected form is only what stands between the run's
// opening "{\cf1 " and its closing "}\par".
struct EscapeCase {
    const char* text;
    const char* written;
};

class RtfEscaping : public ::testing::TestWithParam<EscapeCase> {};

TEST_P(RtfEscaping, TextCannotBreakTheDocument) {
    const EscapeCase& c = GetParam();
    const std::string rtf = rtfDocument({{{c.text, fontRegular, colorBlack}}});
    EXPECT_NE(rtf.find(std::string("{\\cf1 ") + c.written + "}\\par"), std::string::npos) << rtf;
    EXPECT_TRUE(rtfGroupsBalance(rtf));
    // The file must be pure 7-bit ASCII, so that no reader's code page can change a character;
    // everything above has to appear as an escape.
    for (unsigned char byte : rtf)
        EXPECT_LT(byte, 0x80);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, RtfEscaping,
    ::testing::Values(EscapeCase{"a\\b", "a\\\\b"}, EscapeCase{"}{\\par}", "\\}\\{\\\\par\\}"},
                      EscapeCase{"caf\xC3\xA9s", "caf\\u233\\'3fs"},
                      // Above 32767 the number is written signed, as RTF readers expect.
                      EscapeCase{"\xEF\xBF\xBD", "\\u-3\\'3f"},
                      EscapeCase{"\xF0\x9F\x98\x80", "\\u-10179\\'3f\\u-8704\\'3f"},
                      // Broken UTF-8 still gives a well-formed document.
                      EscapeCase{"a\xC3(\xFF", "a\\u-3\\'3f(\\u-3\\'3f"},
                      EscapeCase{"t\tx\x01", "t\\tab x\\'01"}));

// Saves the lines through a log panel and reads them back with unrtf.
std::vector<RtfParagraph> roundTrip(EventLog& log, const std::string& path) {
    log.saveTo(path);
    EXPECT_TRUE(rtfGroupsBalance(readFileBytes(path)));
    return readRtfWithUnrtf(path);
}

TEST(EventLog, SavedFileKeepsEveryLineWithItsColourAndBoldInOrder) {
    TempDir dir;
    EventLog log(nullptr);
    log.showEmpty();
    // Holds leading blanks, HTML tags, RTF control words with unbalanced-looking braces, and two-
    // and three-byte UTF-8. The literal is split before the "e" because a hex escape takes every
    // hex digit that follows: \x9Fe would be one escape.
    const std::string hostile = "  #1 From <b>x</b> {\\rtf1 \\par} subject Gr\xC3\xBC\xC3\x9F"
                                "e \xE2\x82\xAC";
    log.logEvent("Scanning for Game {1}", fontBold, colorBlack);
    log.logEvent(hostile, fontRegular, colorRed);
    log.logEvent("    Found x in TO field", fontBold, colorMaroon);
    log.logEvent("quiet", fontRegular, colorGray);
    log.logEvent(" Checking mail account pop", fontRegular, colorGreen);
    log.logEvent("   Passed summary check, full download", fontRegular, colorBlue);

    const std::vector<RtfParagraph> expected = {
        {{"Scanning for Game {1}", fontBold, colorBlack}},
        {{hostile, fontRegular, colorRed}},
        {{"    Found x in TO field", fontBold, colorMaroon}},
        {{"quiet", fontRegular, colorGray}},
        {{" Checking mail account pop", fontRegular, colorGreen}},
        {{"   Passed summary check, full download", fontRegular, colorBlue}},
    };
    // In the raw search that follows, five blanks come after \b: the first ends the control word,
    // the other four belong to the text.
    const auto read = roundTrip(log, dir.file("log.rtf"));
    // The blanks that unrtf shows collapsed are all in the file.
    EXPECT_NE(readFileBytes(dir.file("log.rtf")).find("{\\cf3\\b     Found x in TO field}"),
              std::string::npos);
    ASSERT_EQ(read.size(), expected.size());
    for (size_t i = 0; i < expected.size(); ++i) {
        // One run per line is required before its first run is indexed; a second run would mean
        // that the look changed within the line.
        ASSERT_EQ(read[i].size(), 1u) << "line " << i;
        EXPECT_EQ(read[i][0].text, collapseBlanks(expected[i][0].text)) << "line " << i;
        EXPECT_EQ(read[i][0].style, expected[i][0].style) << "line " << i;
        EXPECT_EQ(read[i][0].color, expected[i][0].color) << "line " << i;
    }
    // The view shows the same lines.
    log.flushPending();
    // An empty document already has one block, so six blocks for six lines show that no blank line
    // is left before or after them.
    EXPECT_EQ(log.reCheckEvent->document()->blockCount(), 6);
    EXPECT_EQ(log.lines().size(), expected.size());
}

// On a dark palette each designed colour is drawn as a variant that stands out at least
// 4.5:1 from the log's background (on a light one as designed); the saved log keeps the
// designed colours.
TEST(EventLog, LinesAreDrawnReadableOnADarkPaletteAndSavedAsDesigned) {
    const Color designed[] = {colorBlack, colorGreen, colorRed, colorMaroon, colorBlue, colorGray};
    for (const QColor& base : {QColor(Qt::white), QColor(0x33, 0x33, 0x33), QColor(Qt::black)}) {
        SCOPED_TRACE(base.name().toStdString());
        EventLog log(nullptr);
        QPalette palette = log.reCheckEvent->palette();
        palette.setColor(QPalette::Base, base);
        // The palette is in place before the first line is logged, so the drawn colours are chosen
        // against this background.
        log.reCheckEvent->setPalette(palette);
        for (const Color color : designed)
            log.logEvent("line", fontRegular, color);
        log.flushPending();
        // Each line is one block, in the order logged, so the blocks are walked in step with the
        // designed colours.
        QTextBlock block = log.reCheckEvent->document()->begin();
        for (const Color color : designed) {
            const QColor wanted(redOf(color), greenOf(color), blueOf(color));
            const QColor drawn = block.begin().fragment().charFormat().foreground().color();
            if (base == Qt::white)
                EXPECT_EQ(drawn, wanted);
            else
                EXPECT_GE(contrastRatio(drawn, base), readableContrast)
                    << wanted.name().toStdString();
            block = block.next();
        }
        // Read after the flush: the designed colours must come back even where the view draws a
        // variant.
        const std::vector<RtfParagraph> lines = log.lines();
        ASSERT_EQ(lines.size(), std::size(designed));
        for (size_t i = 0; i < lines.size(); ++i)
            EXPECT_EQ(lines[i].front().color, designed[i]);
    }
}

TEST(EventLog, ItalicUnderlineAndStrikeRunsAreWritten) {
    // The second paragraph has no runs and must still give a bare \par.
    const std::string rtf = rtfDocument(
        {{{"a", fontItalic, colorBlack}, {"b", fontUnderline | fontStrikeOut, colorBlack}}, {}});
    EXPECT_NE(rtf.find("{\\cf1\\i a}{\\cf1\\ul\\strike b}\\par\r\n\\par"), std::string::npos)
        << rtf;
}

TEST(EventLog, EmptyLogIsAValidEmptyDocument) {
    TempDir dir;
    EventLog log(nullptr);
    log.logEvent("old line", fontBold, colorBlack);
    // The line logged before was never flushed, so clearing must drop waiting lines as well as
    // shown ones.
    log.showEmpty();
    EXPECT_TRUE(log.lines().empty());
    EXPECT_TRUE(roundTrip(log, dir.file("log.rtf")).empty());
    // Searching backwards from position 0 can match only at the start, so this tests the file's
    // prefix.
    EXPECT_EQ(readFileBytes(dir.file("log.rtf")).rfind("{\\rtf1", 0), 0u);
}

TEST(EventLog, LinesArePlainTextAndKeepTheirOwnFormat) {
    EventLog log(nullptr);
    log.logEvent("<b>not bold</b> &amp;", fontBold, colorMaroon);
    log.logEvent("<i>regular</i>", fontRegular, colorGray);
    log.flushPending();
    // The tags and the entity come back literally, which they would not if the view had taken the
    // text as HTML.
    EXPECT_EQ(log.reCheckEvent->toPlainText().toStdString(),
              "<b>not bold</b> &amp;\n<i>regular</i>");
    const auto lines = log.lines();
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_EQ(lines[0].front().style, fontBold);
    EXPECT_EQ(lines[0].front().color, colorMaroon);
    EXPECT_EQ(lines[1].front().style, fontRegular);
    EXPECT_EQ(lines[1].front().color, colorGray);
    // Typing at the end continues in the last line's format.
    EXPECT_FALSE(log.reCheckEvent->currentCharFormat().font().bold());
}

// A burst of lines reaches the view together, soon after, without being asked for; and
// the saved log holds lines the view has not shown yet.
TEST(EventLog, LinesOfABurstReachTheViewTogetherSoon) {
    TempDir dir;
    EventLog log(nullptr);
    log.showEmpty();
    for (const char* text : {"one", "two", "three"})
        log.logEvent(text, fontRegular, colorBlack);
    // No events have been processed since the lines were logged, so the view must still be empty.
    EXPECT_TRUE(log.reCheckEvent->document()->isEmpty());
    ASSERT_TRUE(QTest::qWaitFor([&] { return !log.reCheckEvent->document()->isEmpty(); }, 2000));
    // The wait ends once the view is no longer empty; lines arriving one by one could leave only
    // "one" here.
    EXPECT_EQ(log.reCheckEvent->toPlainText().toStdString(), "one\ntwo\nthree");

    log.logEvent("four", fontBold, colorRed);
    log.logEvent("", fontRegular, colorBlack);
    const auto saved = roundTrip(log, dir.file("log.rtf"));
    // Three lines shown and two waiting; the empty one counts as a paragraph too.
    ASSERT_EQ(saved.size(), 5u);
    EXPECT_EQ(saved[3][0].text, "four");
    EXPECT_EQ(saved[3][0].style, fontBold);
    EXPECT_EQ(saved[3][0].color, colorRed);
    // Shown, the lines are read alike.
    const std::vector<RtfParagraph> waiting = log.lines();
    // The lines were copied before this flush, so the comparison sets their waiting form against
    // the one read after they are shown.
    log.flushPending();
    EXPECT_EQ(rtfDocument(log.lines()), rtfDocument(waiting));
}

TEST(EventLog, ShowClearsAndCloseHidesAndClears) {
    EventLog log(nullptr);
    EXPECT_TRUE(log.isHidden());
    log.showEmpty();
    log.logEvent("first run", fontRegular, colorBlack);
    log.showEmpty(); // already shown: only cleared
    log.flushPending();
    EXPECT_TRUE(log.isVisible());
    EXPECT_TRUE(log.reCheckEvent->document()->isEmpty());
    log.logEvent("second run", fontRegular, colorBlack);
    log.closeButton->click();
    // Would bring "second run" into the view if closing had cleared only the shown text and not
    // the waiting line.
    log.flushPending();
    EXPECT_TRUE(log.isHidden());
    EXPECT_TRUE(log.reCheckEvent->document()->isEmpty());
}

TEST(EventLog, UnwritableFileFailsWithItsPathAndKeepsTheLines) {
    TempDir dir;
    EventLog log(nullptr);
    log.logEvent("kept", fontRegular, colorBlack);
    const std::string path = dir.file("missing-folder/log.rtf");
    try {
        log.saveTo(path);
        // Reached only when saving did not throw.
        FAIL() << "saved into a missing folder";
    } catch (const std::runtime_error& e) {
        EXPECT_EQ(std::string(e.what()), "Cannot create file " + path);
    }
    // The line was still waiting when the save failed, and must reach the view all the same.
    log.flushPending();
    EXPECT_EQ(log.reCheckEvent->toPlainText().toStdString(), "kept");
}

} // namespace
