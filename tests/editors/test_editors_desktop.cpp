// The entry editor and the ally editor of the real program on a real desktop, opened and
// used by keys and clicks.
#include "gamelist/ListFile.h"
#include "gamelist/PasswordProtector.h"
#include "support/DesktopSession.h"
#include "support/ScreenSearch.h"
#include "support/ScriptedMessageBoxes.h"
#include "support/StandInOpener.h"
#include "support/TempDir.h"
#include "support/WaitForTask.h"

#include <gtest/gtest.h>

namespace {

// The patterns are anchored at both ends, so only a window with exactly this title matches, not
// one that merely contains the words.
const QString entryEditor = QStringLiteral("^Add/Edit TRN Entry$");
const QString addAlly = QStringLiteral("^Add Ally$");
const QString errorBox = QStringLiteral("^Error$");

// The real program on a list of one game with one ally, its main window active.
struct EditorDesktop {
    // Declared before the process, so it is destroyed after it: the folder outlives the program
    // that works in it.
    TempDir data;
    DesktopSession& desktop = DesktopSession::instance();
    std::unique_ptr<CorvaneProcess> corvane;
    QString mainWindow;

    explicit EditorDesktop(const QProcessEnvironment& environment = {}) {
        GameList list;
        list.appendEntry(data.write("alpha/player3.trn", "turn"));
        GameEntry& entry = list.entries[0];
        entry.game = "Alpha";
        entry.allies = {Ally{"ally.one@example.org", "player7", "Result", forwardAlways, false}};
        entry.allySlots = entry.allyCount = 1;
        list.keepNewEntry();
        waitForTask(saveListFile(data.file("Corvane.adf"), list));
        corvane = std::make_unique<CorvaneProcess>(QString::fromStdString(data.path()),
                                                   QStringList{}, environment);
        mainWindow = corvane->showMainWindow();
    }

    // Opens the entry editor on the game: Down selects its row, Alt+E edits it.
    QString openEntryEditor() {
        if (mainWindow.isEmpty())
            return {};
        desktop.key(QStringLiteral("Down"));
        desktop.key(QStringLiteral("alt+e"));
        return desktop.waitForFocusedWindow(entryEditor);
    }

    // Closes the program by Alt+X and reads back the list file it wrote.
    GameList savedList() {
        desktop.activate(mainWindow);
        desktop.key(QStringLiteral("alt+x"));
        GameList saved;
        EXPECT_TRUE(corvane->waitForExit()) << titles();
        ScriptedMessageBoxes boxes;
        waitForTask(loadListFile(data.file("Corvane.adf"), saved, boxes));
        return saved;
    }

    // Opens the ally editor from the entry editor's "+", found by its green.
    QString pressPlus(const QString& editor) {
        const QRect area = desktop.geometry(editor);
        const QImage screen = desktop.screenshot(QStringLiteral("before-plus"));
        // The search stays within the editor's rectangle, so the same green elsewhere on the
        // desktop is ignored. The editor must not be covered, because the picture is of the whole
        // screen.
        const std::optional<QPoint> plus = centreOfColour(screen, area, qRgb(0x00, 0x80, 0x00));
        if (!plus)
            return {};
        // The point found is in screen coordinates and the click is relative to the window. With
        // the editor's left edge at 200 and the green at 230, the click goes to x = 30.
        desktop.click(editor, plus->x() - area.left(), plus->y() - area.top());
        return desktop.waitForFocusedWindow(addAlly);
    }

    // Joined titles of the windows now open, added to failed checks to show what was on the
    // desktop instead.
    std::string titles() const { return desktop.windowTitles().join(u'|').toStdString(); }
};

TEST(EditorsDesktop, BothEditorsOpenByKeysAndClicksWithTheirCaptionsWhole) {
    EditorDesktop d;
    const QString editor = d.openEntryEditor();
    ASSERT_FALSE(editor.isEmpty()) << d.titles();
    const QRect editorArea = d.desktop.geometry(editor);
    EXPECT_GE(editorArea.width(), 599);
    EXPECT_GE(editorArea.height(), 425);
    d.desktop.screenshot(QStringLiteral("entry-editor"));

    const QString ally = d.pressPlus(editor);
    ASSERT_FALSE(ally.isEmpty()) << d.titles();
    const QRect allyArea = d.desktop.geometry(ally);
    EXPECT_GE(allyArea.width(), 347);
    EXPECT_GE(allyArea.height(), 108);
    // No click is needed first: the ally editor opens with the focus in its address box.
    d.desktop.type(QStringLiteral("ally.two@example.org"));
    d.desktop.screenshot(QStringLiteral("ally-editor"));
    d.desktop.key(QStringLiteral("Return"));
    // The next Return is meant for the entry editor, so the ally editor has to be gone before it
    // is sent.
    ASSERT_TRUE(d.desktop.waitForNoWindow(addAlly)) << d.titles();
    d.desktop.screenshot(QStringLiteral("entry-editor-with-two-allies"));

    // OK (the default button), then Exit: the list file holds the new ally.
    d.desktop.key(QStringLiteral("Return"));
    ASSERT_TRUE(d.desktop.waitForNoWindow(entryEditor)) << d.titles();
    const GameList saved = d.savedList();
    // Still one used slot: the new ally joined the existing game, behind the one written by the
    // constructor.
    ASSERT_EQ(saved.usedSlots, 1);
    ASSERT_EQ(saved.entries[0].allies.size(), 2u);
    EXPECT_EQ(saved.entries[0].allies[1].address, "ally.two@example.org");
}

// A password typed in the editor, saved, then typed anew in the same run is stored as the
// new one: the save seals it again instead of writing back the form it kept. (This desktop
// has no keyring: the key file in its configuration folder seals the passwords.)
TEST(EditorsDesktop, APasswordTypedAnewAfterASaveIsStoredAsTheNewOne) {
    EditorDesktop d;
    ASSERT_FALSE(d.mainWindow.isEmpty()) << d.titles();
    PasswordProtector passwords(
        d.desktop.environment().value(QStringLiteral("XDG_CONFIG_HOME")).toStdString() +
        "/corvane/key");
    const auto stored = [&] {
        const ListFileContents saved = readListFileAt(d.data.file("Corvane.adf"));
        return saved.list.entries.empty()
                   ? std::string()
                   : passwords.unprotect(saved.list.entries[0].sealedPassword);
    };
    for (const char* typed : {"first pa55", "second pa55"}) {
        SCOPED_TRACE(typed);
        // From the game's name, twelve steps along the tab chain, to the password box.
        ASSERT_FALSE(d.openEntryEditor().isEmpty()) << d.titles();
        for (int i = 0; i < 12; ++i)
            d.desktop.key(QStringLiteral("Tab"));
        d.desktop.key(QStringLiteral("ctrl+a"));
        d.desktop.type(QString::fromUtf8(typed));
        d.desktop.screenshot(QStringLiteral("password-typed-") + QString::fromUtf8(typed).left(5));
        d.desktop.key(QStringLiteral("Return"));
        ASSERT_TRUE(d.desktop.waitForNoWindow(entryEditor)) << d.titles();
        EXPECT_TRUE(pollUntil([&] { return stored() == typed; }, 10000)) << stored();
    }
    d.savedList();
    EXPECT_EQ(stored(), "second pa55");
}

TEST(EditorsDesktop, AltAOpensTheEditorOnTheChosenTurnFile) {
    EditorDesktop d;
    ASSERT_FALSE(d.mainWindow.isEmpty()) << d.titles();
    // The file is created on disk first, so the Open dialog finds an existing file under the typed
    // path.
    const std::string trn = d.data.write("beta/player4.trn", "turn");
    d.desktop.key(QStringLiteral("alt+a"));
    ASSERT_FALSE(d.desktop.waitForFocusedWindow(QStringLiteral("^Open$")).isEmpty()) << d.titles();
    d.desktop.type(QString::fromStdString(trn));
    d.desktop.key(QStringLiteral("Return"));
    ASSERT_FALSE(d.desktop.waitForFocusedWindow(entryEditor).isEmpty()) << d.titles();
    // The text lands in the game box, which has the focus when the editor opens; the saved entry's
    // game confirms it below.
    d.desktop.type(QStringLiteral("Beta"));
    d.desktop.screenshot(QStringLiteral("entry-editor-for-add"));
    d.desktop.key(QStringLiteral("Return"));
    ASSERT_TRUE(d.desktop.waitForNoWindow(entryEditor)) << d.titles();

    const GameList saved = d.savedList();
    ASSERT_EQ(saved.liveCount, 2);
    EXPECT_EQ(saved.entries[1].turnFile, trn);
    EXPECT_EQ(saved.entries[1].game, "Beta");
}

TEST(EditorsDesktop, F1InEitherEditorWithoutAnOpenerShowsAnErrorBox) {
    const TempDir folder;
    // The folder is declared before the desktop object and so outlives the program that was
    // started with it in its environment.
    EditorDesktop d(pathWithoutOpener(folder));
    const QString editor = d.openEntryEditor();
    ASSERT_FALSE(editor.isEmpty()) << d.titles();
    d.desktop.key(QStringLiteral("F1"));
    ASSERT_FALSE(d.desktop.waitForFocusedWindow(errorBox).isEmpty()) << d.titles();
    d.desktop.screenshot(QStringLiteral("entry-editor-help-error"));
    d.desktop.key(QStringLiteral("Return"));
    // The error box must be gone before pressPlus, as it could hide the green "+" and would keep
    // the click from the editor.
    ASSERT_TRUE(d.desktop.waitForNoWindow(errorBox)) << d.titles();

    const QString ally = d.pressPlus(editor);
    ASSERT_FALSE(ally.isEmpty()) << d.titles();
    d.desktop.key(QStringLiteral("F1"));
    ASSERT_FALSE(d.desktop.waitForFocusedWindow(errorBox).isEmpty()) << d.titles();
    d.desktop.screenshot(QStringLiteral("ally-editor-help-error"));
    d.desktop.key(QStringLiteral("Return"));
    EXPECT_TRUE(d.desktop.waitForNoWindow(errorBox)) << d.titles();
}

TEST(EditorsDesktop, F1OpensTheEditorsTopicWithTheDesktopsOpener) {
    const TempDir folder;
    const std::string record = folder.file("opened");
    EditorDesktop d(pathWithRecordingOpener(folder, record));
    const QString editor = d.openEntryEditor();
    ASSERT_FALSE(editor.isEmpty()) << d.titles();
    d.desktop.key(QStringLiteral("F1"));
    // The opener runs as a separate process, so its record may appear some time after the key
    // press and is waited for.
    ASSERT_TRUE(waitForFile(record)) << d.titles();
    // Only the end of the record is compared, because the part before it depends on where the
    // program's help lies.
    EXPECT_TRUE(QString::fromStdString(readFileBytes(record))
                    .trimmed()
                    .endsWith(QStringLiteral("/help/topics/Edittinggamedetails.html")))
        << readFileBytes(record);
    // This looks at the plain titles, not a pattern: no window may be called exactly "Error".
    EXPECT_FALSE(d.desktop.windowTitles().contains(QStringLiteral("Error"))) << d.titles();
}

} // namespace
