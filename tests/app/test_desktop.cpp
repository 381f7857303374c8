#include "app/ToolBarIcons.h"
#include "platform/HelpSystem.h"
#include "support/ScriptedMessageBoxes.h"
#include "support/TempDir.h"
#include "support/WaitForTask.h"

#include <QFile>
#include <QIcon>
#include <QImage>
#include <QPixmap>

#include <gtest/gtest.h>

#include <utility>

namespace {

// Collects what Qt reports while a picture is drawn: an SVG feature the renderer does not
// know shows up here, not as a failure.
struct QtMessages {
    static inline QStringList seen;
    QtMessageHandler previous;
    QtMessages() : previous(qInstallMessageHandler(&collect)) { seen.clear(); }
    ~QtMessages() { qInstallMessageHandler(previous); }
    static void collect(QtMsgType, const QMessageLogContext&, const QString& text) { seen << text; }
};

bool hasVisiblePixels(const QImage& image) {
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
            if (qAlpha(image.pixel(x, y)) > 0)
                return true;
    return false;
}

// The tool bar's picture indices and the program's pictures drawn for them.
const std::pair<int, const char*> toolBarPictures[] = {
    {1, "scan"}, {5, "about"},  {6, "delete"}, {9, "help"}, {17, "exit"},  {20, "edit"},
    {21, "add"}, {23, "check"}, {27, "send"},  {31, "vga"}, {32, "ships"},
};

TEST(DesktopPictures, ToolBarUsesTheProgramsOwnPicturesAtEverySize) {
    for (const auto& [index, name] : toolBarPictures) {
        SCOPED_TRACE(name);
        const QString resource = QStringLiteral(":/icons/toolbar/%1.svg").arg(QLatin1String(name));
        ASSERT_TRUE(QFile::exists(resource));
        QtMessages messages;
        const QIcon icon = toolBarIcon(index);
        for (int size : {16, 32}) {
            const QImage image = icon.pixmap(size, size).toImage();
            ASSERT_EQ(image.size(), QSize(size, size));
            EXPECT_TRUE(hasVisiblePixels(image));
        }
        // Drawn from the resource, not the desktop's stand-in.
        EXPECT_EQ(icon.pixmap(16, 16).toImage(), QIcon(resource).pixmap(16, 16).toImage());
        EXPECT_TRUE(messages.seen.isEmpty()) << messages.seen.join(u'\n').toStdString();
    }
}

TEST(DesktopPictures, AboutPictureAndProgramIconLoad) {
    QtMessages messages;
    const QPixmap about(QStringLiteral(":/icons/about.gif"));
    ASSERT_FALSE(about.isNull());
    // Twice the About box's 90 x 99 box, so it stays sharp on high-DPI screens.
    EXPECT_EQ(about.size(), QSize(180, 198));

    const QIcon program(QStringLiteral(":/icons/corvane.svg"));
    EXPECT_TRUE(hasVisiblePixels(program.pixmap(64, 64).toImage()));
    EXPECT_TRUE(messages.seen.isEmpty()) << messages.seen.join(u'\n').toStdString();
}

// A help folder in the user's data folder, with a topic page for "Allies" only.
TEST(DesktopHelp, TopicsOpenTheirPageOrTheAnchor) {
    TempDir data;
    const std::string help = data.write("corvane/help/corvane.html", "<h2 id=\"Allies\">");
    data.write("corvane/help/topics/Allies.html", "page");
    data.write("corvane/help/corvane.html.html", "not a topic page");
    qputenv("XDG_DATA_HOME", QByteArray::fromStdString(data.path()));
    const QString file = QUrl::fromLocalFile(QString::fromStdString(help)).toString();
    const QString folder = file.left(file.lastIndexOf(u'/') + 1);

    const struct {
        const char* topic;
        QString opened;
    } cases[] = {
        {"", file},
        {"Allies", folder + QStringLiteral("topics/Allies.html")},
        {"Edittinggamedetails", file + QStringLiteral("#Edittinggamedetails")},
        {"../corvane.html", file + QStringLiteral("#../corvane.html")},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.topic);
        EXPECT_EQ(helpOpenUrl(c.topic).toString(), c.opened);
    }
    EXPECT_EQ(helpUrl("Allies").toString(), file + QStringLiteral("#Allies"));

    qputenv("XDG_DATA_HOME", QByteArray::fromStdString(data.path() + "none"));
    EXPECT_TRUE(helpOpenUrl("Allies").isEmpty());
    qunsetenv("XDG_DATA_HOME");
}

// The test platform has nothing to open a file or a link with, as a desktop without a
// browser or opener: every request ends in an error box naming what could not be opened.
TEST(DesktopHelp, WithoutAnOpenerOrAFileAnErrorBoxSaysWhich) {
    TempDir data;
    const std::string help = data.write("corvane/help/corvane.html", "<h2 id=\"Allies\">");
    qputenv("XDG_DATA_HOME", QByteArray::fromStdString(data.path()));
    qputenv("XDG_DATA_DIRS", QByteArray::fromStdString(data.path() + "none"));
    // No opener on the PATH either: nothing on this machine is started.
    const QByteArray path = qgetenv("PATH");
    qputenv("PATH", QByteArray::fromStdString(data.path() + "/no-programs"));
    ScriptedMessageBoxes boxes;
    waitForTask(openHelpTopic("Allies", boxes));
    waitForTask(openHelpTopic("", boxes));
    waitForTask(openLink(QUrl(QStringLiteral("mailto:support@example.org")), boxes));
    qputenv("XDG_DATA_HOME", QByteArray::fromStdString(data.path() + "none"));
    waitForTask(openHelpTopic("", boxes));
    qunsetenv("XDG_DATA_HOME");
    qunsetenv("XDG_DATA_DIRS");
    qputenv("PATH", path);

    const std::string noOpener = "No web browser or file opener could open the help file " + help;
    EXPECT_EQ(boxes.texts(), (std::vector<std::string>{
                                 noOpener,
                                 noOpener,
                                 "No program could open the link mailto:support@example.org",
                                 "Cannot find the help file corvane.html",
                             }));
    for (const ScriptedMessageBoxes::Shown& box : boxes.shown) {
        EXPECT_EQ(box.kind, MessageKind::Error);
        EXPECT_EQ(box.buttons, buttonOk);
    }
}

} // namespace
