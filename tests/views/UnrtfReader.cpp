/*
 * Turns an RTF file into lines of styled runs by having unrtf write HTML, loading that into a
 * QTextDocument and walking its blocks and fragments. Two string helpers go with it: one shortens
 * blanks so that expected text can be compared with what unrtf shows, the other checks the nesting
 * of braces in raw RTF.
 */
#include "UnrtfReader.h"

#include <QProcess>
#include <QTextBlock>
#include <QTextDocument>

#include <gtest/gtest.h>

namespace {

void appendRun(RtfParagraph& line, const RtfRun& run) {
    // Empty pieces are dropped, so a line without text stays an empty vector, which the check for
    // a trailing line relies on.
    if (run.text.empty())
        return;
    if (!line.empty() && line.back().style == run.style && line.back().color == run.color)
        line.back().text += run.text;
    else
        line.push_back(run);
}

} // namespace

std::vector<RtfParagraph> readRtfWithUnrtf(const std::string& path) {
    QProcess unrtf;
    unrtf.start(QStringLiteral("unrtf"), {QStringLiteral("--html"), QString::fromStdString(path)});
    // EXPECT, not ASSERT, because ASSERT needs a function that returns void; after a failure the
    // reading goes on with whatever output there is.
    EXPECT_TRUE(unrtf.waitForFinished(20000));
    EXPECT_EQ(unrtf.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(unrtf.exitCode(), 0) << unrtf.readAllStandardError().toStdString();
    QTextDocument html;
    // Only the markup breaks lines; blanks stay as unrtf wrote them.
    QString page = QString::fromUtf8(unrtf.readAllStandardOutput()).remove(QLatin1Char('\n'));
    page.replace(QStringLiteral("<body>"), QStringLiteral("<body style=\"white-space: pre\">"));
    html.setHtml(page);

    // unrtf ends every paragraph with <br>, which Qt keeps as a line separator.
    std::vector<RtfParagraph> lines(1);
    for (QTextBlock block = html.begin(); block.isValid(); block = block.next()) {
        for (auto it = block.begin(); !it.atEnd(); ++it) {
            const QTextCharFormat format = it.fragment().charFormat();
            const QColor color = format.foreground().style() == Qt::NoBrush
                                     ? QColor(Qt::black)
                                     : format.foreground().color();
            RtfRun run;
            run.style = format.fontWeight() >= QFont::Bold ? fontBold : fontRegular;
            // Red goes in the lowest byte: pure blue (0, 0, 255) becomes 255 << 16, which is
            // 0xFF0000.
            run.color = Color(unsigned(color.red()) | unsigned(color.green()) << 8 |
                              unsigned(color.blue()) << 16);
            const QStringList pieces = it.fragment().text().split(QChar::LineSeparator);
            // The first piece continues the current line and each later one opens a new line: two
            // separators in a row give an empty line.
            for (qsizetype i = 0; i < pieces.size(); ++i) {
                if (i > 0)
                    lines.emplace_back();
                run.text = pieces[i].toStdString();
                appendRun(lines.back(), run);
            }
        }
    }
    // The last paragraph's <br> leaves an empty line behind it.
    if (lines.back().empty())
        lines.pop_back();
    return lines;
}

std::string collapseBlanks(const std::string& text) {
    std::string out;
    for (char c : text)
        if (c != ' ' || out.empty() || out.back() != ' ')
            out += c;
    return out;
}

bool rtfGroupsBalance(const std::string& rtf) {
    int depth = 0;
    for (size_t i = 0; i < rtf.size(); ++i) {
        // Skips the character after a backslash: \{ does not count, while in \\} the pair is
        // skipped and the brace counts.
        if (rtf[i] == '\\')
            ++i;
        else if (rtf[i] == '{')
            ++depth;
        else if (rtf[i] == '}' && --depth < 0)
            return false;
    }
    return depth == 0;
}
