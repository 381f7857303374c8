// The real program on desktops of other looks (qt6ct: a dark and a high-contrast palette, a
// 16-point font) and on a screen scaled by 2, read from the screenshot's pixels: every row
// of the list and every line of the event log stands out from its background by at least
// 4.5:1, the list's texts keep to their columns, the tool bar's captions show whole, and
// the window stays on the screen.
#include "support/DesktopGames.h"
#include "support/DesktopSession.h"
#include "support/MailServers.h"
#include "support/TempDir.h"
#include "views/ReadableColor.h"

#include <QDir>
#include <QFile>
#include <QFontMetrics>

#include <gtest/gtest.h>

#include <map>

namespace {

// A desktop's look as qt6ct sets it: the palette's main colours and the font size.
struct Look {
    const char* name;
    QColor window, base, text, highlight, highlightedText;
    int points = 10;
};

const Look darkLook{"dark",    QColor(0x20, 0x20, 0x20), QColor(0x33, 0x33, 0x33),
                    Qt::white, QColor(0x2a, 0x82, 0xda), Qt::white};
const Look highContrastLook{"high contrast", QColor(0x10, 0x10, 0x10), Qt::black,
                            Qt::white,       QColor(0xff, 0xff, 0x00), Qt::black};
const Look largeFontLook{"16-point font",
                         QColor(0xef, 0xef, 0xef),
                         Qt::white,
                         Qt::black,
                         QColor(0x30, 0x8c, 0xc6),
                         Qt::white,
                         16};

// The program's environment with the look: qt6ct's configuration and colour scheme in the
// configuration folder.
QProcessEnvironment lookEnvironment(const Folders& folders, const Look& look) {
    const QString folder = QString::fromStdString(folders.config.file("qt6ct"));
    QDir().mkpath(folder + QStringLiteral("/colors"));
    // The 21 colour roles in QPalette's order.
    const QColor roles[] = {look.text,
                            look.window,
                            look.window.lighter(150),
                            look.window.lighter(120),
                            look.window.darker(150),
                            look.window.darker(120),
                            look.text,
                            Qt::white,
                            look.text,
                            look.base,
                            look.window,
                            Qt::black,
                            look.highlight,
                            look.highlightedText,
                            QColor(0x41, 0x8c, 0xff),
                            QColor(0x80, 0x40, 0xc0),
                            look.base,
                            look.base,
                            look.window,
                            look.text,
                            look.text};
    QStringList colours;
    for (const QColor& c : roles)
        colours << c.name(QColor::HexArgb);
    const QString scheme = folder + QStringLiteral("/colors/look.conf");
    QFile schemeFile(scheme);
    EXPECT_TRUE(schemeFile.open(QIODevice::WriteOnly));
    const QString list = colours.join(QStringLiteral(", "));
    schemeFile.write(QStringLiteral("[ColorScheme]\nactive_colors=%1\ninactive_colors=%1\n"
                                    "disabled_colors=%1\n")
                         .arg(list)
                         .toUtf8());
    QFile config(folder + QStringLiteral("/qt6ct.conf"));
    EXPECT_TRUE(config.open(QIODevice::WriteOnly));
    const QString font = QStringLiteral("\"DejaVu Sans,%1,-1,5,50,0,0,0,0,0\"").arg(look.points);
    config.write(QStringLiteral("[Appearance]\ncolor_scheme_path=%1\ncustom_palette=true\n"
                                "style=Fusion\n[Fonts]\ngeneral=%2\nfixed=%2\n")
                     .arg(scheme, font)
                     .toUtf8());
    QProcessEnvironment env = folders.environment();
    env.insert(QStringLiteral("QT_QPA_PLATFORMTHEME"), QStringLiteral("qt6ct"));
    return env;
}

QRgb commonestColour(const QImage& screen, const QRect& area) {
    std::map<QRgb, int> counts;
    for (int y = area.top(); y <= area.bottom(); ++y)
        for (int x = area.left(); x <= area.right(); ++x)
            ++counts[screen.pixel(x, y)];
    QRgb commonest = 0;
    int most = -1;
    for (const auto& [colour, count] : counts)
        if (count > most)
            std::tie(commonest, most) = std::tie(colour, count);
    return commonest;
}

// How far the most contrasting pixel of the area stands out from its background, the
// area's commonest colour: the contrast of the text drawn there.
double textContrast(const QImage& screen, const QRect& area) {
    const QColor background(commonestColour(screen, area));
    double contrast = 1;
    for (int y = area.top(); y <= area.bottom(); ++y)
        for (int x = area.left(); x <= area.right(); ++x)
            contrast = std::max(contrast, contrastRatio(QColor(screen.pixel(x, y)), background));
    return contrast;
}

// The lines of text in the area, top to bottom: runs of pixel rows with something drawn on
// their background. A row of pixels that is mostly drawn over (a frame's line) holds none.
std::vector<QRect> textLines(const QImage& screen, const QRect& area) {
    std::vector<QRect> lines;
    int top = -1;
    for (int y = area.top(); y <= area.bottom() + 1; ++y) {
        bool text = false;
        if (y <= area.bottom()) {
            const QRgb background = commonestColour(screen, QRect(area.left(), y, area.width(), 1));
            int drawn = 0;
            for (int x = area.left(); x <= area.right(); ++x)
                drawn += screen.pixel(x, y) != background;
            text = drawn > 0 && drawn < area.width() / 2;
        }
        if (text && top < 0)
            top = y;
        if (!text && top >= 0) {
            if (y - top >= 3) // a row or two of stray pixels is no text
                lines.emplace_back(area.left(), top, area.width(), y - top);
            top = -1;
        }
    }
    return lines;
}

// The list's rows: as high as the selected one, whose selection colour shows its extent,
// from the top of the list down.
std::vector<QRect> listRows(const QImage& screen, const QRect& list, const QColor& highlight,
                            int count) {
    int top = -1, bottom = -1;
    for (int y = list.top(); y <= list.bottom(); ++y)
        if (QColor(commonestColour(screen, QRect(list.left(), y, list.width(), 1))) == highlight) {
            top = top < 0 ? y : top;
            bottom = y;
        }
    std::vector<QRect> rows;
    const int height = bottom - top + 1;
    if (top < 0 || height < 8)
        return rows;
    // The row's edges carry the focus frame: the text lies inside.
    for (int i = 0; i < count; ++i)
        rows.emplace_back(list.left() + 2, list.top() + i * height + 2, list.width() - 4,
                          height - 4);
    return rows;
}

// The longest run of pixel rows in the columns [left, right] of the window whose commonest
// colour is one of the given ones: the list view's rows (its base or the selection), or the
// event log's text.
QRect areaOf(const QImage& screen, const QRect& window, int left, int right,
             const std::vector<QColor>& colours) {
    QRect best;
    int runTop = -1;
    for (int y = window.top(); y <= window.bottom() + 1; ++y) {
        bool inRun = false;
        if (y <= window.bottom()) {
            const QRgb commonest = commonestColour(screen, QRect(left, y, right - left + 1, 1));
            for (const QColor& c : colours)
                inRun = inRun || QColor(commonest) == c;
        }
        if (inRun && runTop < 0)
            runTop = y;
        if (!inRun && runTop >= 0) {
            if (y - runTop > best.height())
                best = QRect(left, runTop, right - left + 1, y - runTop);
            runTop = -1;
        }
    }
    return best;
}

std::string describe(const std::vector<QRect>& areas, const std::vector<double>& contrasts) {
    std::string text;
    for (size_t i = 0; i < areas.size(); ++i)
        text += std::to_string(areas[i].top()) + "-" + std::to_string(areas[i].bottom()) + ": " +
                std::to_string(contrasts[i]) + "\n";
    return text;
}

// The contrast of the text in each area.
std::vector<double> contrastsOf(const QImage& screen, const std::vector<QRect>& areas) {
    std::vector<double> contrasts;
    for (const QRect& area : areas)
        contrasts.push_back(textContrast(screen, area));
    return contrasts;
}

// A list of four games, one in each look: its turn file gone (grey), results waiting
// (blue), a turn to send (red) and sent (plain). Each has a mailbox on the local dovecot.
struct LookGames {
    TempDir games;
    std::vector<Game> list;

    explicit LookGames(const std::string& userPrefix) {
        MailServers& servers = MailServers::instance();
        games.write("waiting/player2.rst", "results");
        for (const char* folder : {"gone", "ready", "quiet"})
            games.write(std::string(folder) + "/note.txt", "");
        const auto rst = [&](const char* folder) { return games.file(folder) + "/"; };
        list = {{"Gone", games.file("gone/player1.trn"), rst("gone"), userPrefix + "gone", "pw"},
                {"Waiting", games.write("player2.trn", "turn"), rst("waiting"), userPrefix + "wait",
                 "pw"},
                {"Ready", games.write("player3.trn", "turn"), rst("ready"), userPrefix + "ready",
                 "pw", true},
                {"Quiet", games.write("player4.trn", "turn"), rst("quiet"), userPrefix + "quiet",
                 "pw"}};
        for (const Game& g : list) {
            servers.addUser(g.user, g.password);
            servers.clearMailbox(g.user);
        }
    }
};

class Palettes : public ::testing::TestWithParam<Look> {};

// The designed colours were made for a white window: on a dark or high-contrast palette the
// list's rows (one of them selected) and the log's lines are drawn readable all the same.
TEST_P(Palettes, RowsAndLogLinesStandOutFromTheirBackground) {
    const Look look = GetParam();
    DesktopSession& desktop = DesktopSession::instance();
    const Folders folders;
    const LookGames games(look.name[0] == 'd' ? "dark" : "contrast");
    writeList(folders, games.list);
    CorvaneProcess corvane(QString::fromStdString(folders.data.path()), {},
                           lookEnvironment(folders, look));
    const QString window = corvane.showMainWindow();
    ASSERT_FALSE(window.isEmpty()) << titles() << corvane.errors().toStdString();
    ASSERT_TRUE(corvane.waitUntilIdle(window));
    desktop.key(QStringLiteral("Down"));
    desktop.key(QStringLiteral("Down")); // the second row, results waiting, is selected

    const QRect frame = desktop.geometry(window);
    QRect list;
    std::vector<QRect> rows;
    ASSERT_TRUE(eventually(
        [&] {
            const QImage screen = desktop.screenshot(QStringLiteral("list"));
            list = areaOf(screen, frame, frame.left() + 4, frame.right() - 24,
                          {look.base, look.highlight});
            rows = listRows(screen, list, look.highlight, int(games.list.size()));
            return !rows.empty();
        },
        5000));
    const QImage screen = desktop.screenshot(QStringLiteral("list"));
    const std::vector<double> rowContrasts = contrastsOf(screen, rows);
    for (const double contrast : rowContrasts)
        EXPECT_GE(contrast, readableContrast) << describe(rows, rowContrasts);
    // The second row is the selected one.
    EXPECT_EQ(QColor(commonestColour(screen, rows[1])), look.highlight);
    EXPECT_EQ(QColor(commonestColour(screen, rows[2])), look.base);

    // The log of a check: black, green, red, maroon and grey lines.
    desktop.key(QStringLiteral("alt+c"));
    ASSERT_TRUE(eventually([&] {
        return QFile::exists(QString::fromStdString(folders.data.file("log.rtf")));
    })) << titles();
    ASSERT_TRUE(corvane.waitUntilIdle(window));
    const QImage logged = desktop.screenshot(QStringLiteral("log"));
    // The log panel lies at (64, 64) in the area below the tool bar, 521 pixels wide.
    const QRect logText =
        areaOf(logged, QRect(frame.left(), list.top(), frame.width(), frame.bottom() - list.top()),
               frame.left() + 64 + 8, frame.left() + 64 + 470, {look.base});
    const std::vector<QRect> lines = textLines(logged, logText);
    const std::vector<double> lineContrasts = contrastsOf(logged, lines);
    EXPECT_GE(lines.size(), 9u) << describe(lines, lineContrasts);
    for (const double contrast : lineContrasts)
        EXPECT_GE(contrast, readableContrast) << describe(lines, lineContrasts);
}

INSTANTIATE_TEST_SUITE_P(Looks, Palettes, ::testing::Values(darkLook, highContrastLook),
                         [](const auto& info) {
                             return std::string(info.param.name[0] == 'd' ? "Dark"
                                                                          : "HighContrast");
                         });

// With a 16-point font the window grows to its tool bar, every caption shows whole (as wide
// as its text), and a long text of the list ends at its column instead of running into the
// next.
TEST(Looks, ALargeFontCutsNoCaptionAndKeepsTextsToTheirColumns) {
    DesktopSession& desktop = DesktopSession::instance();
    const Folders folders;
    const TempDir games;
    const std::string deep =
        games.write("a folder with a long name for the games of this winter/player35.trn", "turn");
    writeList(folders, {{"A game whose name runs on", deep, "", "", ""},
                        {"Short", games.write("player4.trn", "turn"), "", "", ""}});
    CorvaneProcess corvane(QString::fromStdString(folders.data.path()), {},
                           lookEnvironment(folders, largeFontLook));
    const QString window = corvane.showMainWindow();
    ASSERT_FALSE(window.isEmpty()) << titles() << corvane.errors().toStdString();
    ASSERT_TRUE(corvane.waitUntilIdle(window));

    desktop.key(QStringLiteral("Down"));
    const QRect frame = desktop.geometry(window);
    const QImage screen = desktop.screenshot(QStringLiteral("large-font"));
    QRect list = areaOf(screen, frame, frame.left() + 4, frame.right() - 24,
                        {largeFontLook.base, largeFontLook.highlight});
    // The columns' edges count from the list's left edge, where its base colour begins.
    const int middle = list.bottom() - 4;
    while (list.left() > frame.left() &&
           QColor(screen.pixel(list.left() - 1, middle)) == largeFontLook.base)
        list.setLeft(list.left() - 1);
    const std::vector<QRect> rows = listRows(screen, list, largeFontLook.highlight, 2);
    ASSERT_EQ(rows.size(), 2u);
    // Each long text ends before the next column begins (Filename at 100, Issue at 360).
    for (const int next : {100, 360})
        for (const QRect& row : rows) {
            const QRect gap(list.left() + next - 3, row.top(), 3, row.height());
            const QColor background(commonestColour(screen, row));
            int drawn = 0;
            for (int y = gap.top(); y <= gap.bottom(); ++y)
                for (int x = gap.left(); x <= gap.right(); ++x)
                    drawn += QColor(screen.pixel(x, y)) != background;
            EXPECT_EQ(drawn, 0) << "a text runs into the column at " << next;
        }

    // The tool bar's captions, each drawn as wide as its text at this font: none is cut.
    // They are the drawn stretches of the line of text below the icons.
    const QRect toolBar(frame.left(), frame.top(), frame.width(), list.top() - frame.top());
    const std::vector<QRect> bands = textLines(screen, toolBar);
    ASSERT_GE(bands.size(), 2u) << "icons and captions";
    const QRect captionLine = bands[1];
    // The tool bar's face may shade from line to line: each line's own commonest colour.
    std::map<int, QRgb> face;
    for (int y = captionLine.top(); y <= captionLine.bottom(); ++y)
        face[y] = commonestColour(screen, QRect(captionLine.left(), y, captionLine.width(), 1));
    std::vector<int> drawnWidths;
    int start = -1, last = -1;
    for (int x = captionLine.left(); x <= captionLine.right() + 10; ++x) {
        bool drawn = false;
        for (int y = captionLine.top(); y <= captionLine.bottom() && x <= captionLine.right(); ++y)
            drawn = drawn || screen.pixel(x, y) != face[y];
        if (drawn) {
            start = start < 0 ? x : start;
            last = x;
        } else if (start >= 0 && x - last > 8) { // a word's letters lie closer than that
            drawnWidths.push_back(last - start + 1);
            start = -1;
        }
    }
    QFont font(QStringLiteral("DejaVu Sans"));
    font.setPointSize(largeFontLook.points);
    const QFontMetrics metrics(font);
    size_t at = 0;
    for (const char* caption : {"Scan", "Add", "Edit", "Delete", "VGA", "Ships", "Send", "Check",
                                "Exit", "Help", "About"}) {
        const int whole = metrics.horizontalAdvance(QLatin1String(caption));
        while (at < drawnWidths.size() && std::abs(drawnWidths[at] - whole) > 4)
            ++at;
        EXPECT_LT(at, drawnWidths.size()) << caption << " is not drawn " << whole << " wide";
        ++at;
    }
    desktop.key(QStringLiteral("alt+x"));
    EXPECT_TRUE(corvane.waitForExit()) << titles();
}

// At a scale of 2 the designed place (213, 107) of a 652 x 352 window would run off the
// 1280 x 800 screen: the window stays on it, its close box with it.
TEST(Looks, AScaledWindowStaysOnTheScreen) {
    DesktopSession& desktop = DesktopSession::instance();
    const Folders folders;
    QProcessEnvironment env = folders.environment();
    env.insert(QStringLiteral("QT_SCALE_FACTOR"), QStringLiteral("2"));
    CorvaneProcess corvane(QString::fromStdString(folders.data.path()), {}, env);
    const QString window = corvane.showMainWindow();
    ASSERT_FALSE(window.isEmpty()) << titles() << corvane.errors().toStdString();
    const QRect onScreen = desktop.geometry(window);
    desktop.screenshot(QStringLiteral("scaled"));
    EXPECT_TRUE(QRect(0, 0, 1280, 800).contains(onScreen))
        << onScreen.x() << "," << onScreen.y() << " " << onScreen.width() << "x"
        << onScreen.height();
}

} // namespace
