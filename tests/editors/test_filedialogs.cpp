/*
 * Checks that filter strings such as "VGA TRN file|*.trn" become Qt name filters that match either
 * case, and that a file dialog opened with them returns the chosen path. The first two tests
 * examine the conversion alone, by its text and by matching names against it. The last one opens a
 * real QFileDialog on a temporary folder, where a handler set up beforehand inspects and closes
 * the dialog while it is modal.
 */
#include "EditorFixture.h"
#include "platform/FileDialogs.h"
#include "support/WaitForTask.h"

#include <QFileDialog>
#include <QFileSystemModel>
#include <QLineEdit>
#include <QRegularExpression>
#include <QTest>

#include <gtest/gtest.h>

namespace {

// The wildcards Qt reads out of a name filter, each as the expression it matches with.
bool nameFilterMatches(const QString& nameFilter, const QString& fileName) {
    // The last "(" is taken, so a parenthesis in the caption would not be mistaken for the start
    // of the wildcards. "All files (*)" leaves "*)", and chopped(1) drops the closing parenthesis.
    const qsizetype open = nameFilter.lastIndexOf(QLatin1Char('('));
    const QString wildcards = nameFilter.mid(open + 1).chopped(1);
    // The expression is anchored, so "player3.trn.bak" does not match "*.trn". It is also
    // case-sensitive, so a match in the other case has to come from the letter sets in the filter
    // itself.
    for (const QString& w : wildcards.split(QLatin1Char(' '), Qt::SkipEmptyParts))
        if (QRegularExpression(QRegularExpression::wildcardToRegularExpression(w))
                .match(fileName)
                .hasMatch())
            return true;
    return false;
}

TEST(FileDialogs, FiltersBecomeQtNameFiltersInOrder) {
    EXPECT_EQ(qtNameFilters("VGA TRN file|*.trn"),
              QStringList{QStringLiteral("VGA TRN file (*.[tT][rR][nN])")});
    const QStringList rst = qtNameFilters("VGA RST file|*.rst|All files|*.*");
    ASSERT_EQ(rst.size(), 2);
    EXPECT_TRUE(rst[0].startsWith(QStringLiteral("VGA RST file (")));
    // "*.*" must turn into "*", or names without a dot, such as README, would not be offered.
    EXPECT_EQ(rst[1], QStringLiteral("All files (*)"));
    EXPECT_EQ(qtNameFilters("Turns|*.trn;*.zip").size(), 1);
    EXPECT_TRUE(qtNameFilters("").isEmpty());
}

TEST(FileDialogs, WildcardsMatchLettersOfEitherCase) {
    struct Case {
        const char* filter;
        const char* name;
        bool matches;
    };
    const Case cases[] = {
        {"VGA TRN file|*.trn", "player3.trn", true},
        {"VGA TRN file|*.trn", "PLAYER3.TRN", true},
        {"VGA TRN file|*.trn", "player3.trn.bak", false},
        {"VGA TRN file|*.trn", "player3.rst", false},
        {"VGA exe file|winplan.exe", "WinPlan.EXE", true},
        {"VGA exe file|winplan.exe", "winplan.exe.old", false},
        {"VGA exe file|winplan.exe", "ships.exe", false},
        {"All files|*.*", "README", true},
        {"Turns|*.trn;*.zip", "Result.ZIP", true},
    };
    for (const Case& c : cases) {
        const QStringList filters = qtNameFilters(c.filter);
        // Stops before filters[0] is read from an empty list.
        ASSERT_EQ(filters.size(), 1);
        EXPECT_EQ(nameFilterMatches(filters[0], QString::fromLatin1(c.name)), c.matches)
            << c.filter << " " << c.name;
    }
}

TEST(FileDialogs, TheDesktopDialogOffersMatchingFilesOfEitherCase) {
    TempDir dir;
    dir.write("PLAYER3.TRN", "turn");
    dir.write("player4.trn", "turn");
    dir.write("notes.txt", "text");
    const FileOpenRequest request{.filter = "VGA TRN file|*.trn", .initialFolder = dir.path()};

    QStringList offered;
    OnNextModal pick([&](QDialog& d) {
        auto* dialog = qobject_cast<QFileDialog*>(&d);
        ASSERT_NE(dialog, nullptr);
        auto* model = dialog->findChild<QFileSystemModel*>();
        ASSERT_NE(model, nullptr);
        const QModelIndex folder = model->index(QString::fromStdString(dir.path()));
        // The folder is read in the background: wait until its files are listed.
        EXPECT_TRUE(QTest::qWaitFor([&] { return model->rowCount(folder) == 2; }));
        // Collected only after the wait, since rows could be missing before it. Two rows are
        // expected from three files because notes.txt does not match the filter.
        for (int row = 0; row < model->rowCount(folder); ++row)
            offered << model->index(row, 0, folder).data().toString();
        // Typed into the name box as a user would; selectFile() leaves a focused box alone.
        auto* name = dialog->findChild<QLineEdit*>(QStringLiteral("fileNameEdit"));
        ASSERT_NE(name, nullptr);
        name->setText(QStringLiteral("PLAYER3.TRN"));
        d.accept();
    });
    const std::optional<std::string> chosen = waitForTask(QtFileDialogs().openFile(request));
    // An ASSERT that fails inside the handler leaves only the handler, so the test goes on to
    // here.
    ASSERT_TRUE(pick.ran());
    offered.sort();
    EXPECT_EQ(offered, (QStringList{QStringLiteral("PLAYER3.TRN"), QStringLiteral("player4.trn")}));
    EXPECT_EQ(chosen, dir.file("PLAYER3.TRN"));

    OnNextModal cancel([](QDialog&) {}); // left open, so it is cancelled
    EXPECT_EQ(waitForTask(QtFileDialogs().openFile(request)), std::nullopt);
    EXPECT_TRUE(cancel.ran());
}

} // namespace
