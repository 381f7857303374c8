/*
 * Tests the path from a game entry to a finished child process: choosing the command line, running
 * it and waiting, and what happens to the window and the xyplan files around it. Shell scripts
 * take the place of the real programs and write a record file, which the tests read to see what
 * was started and how. RecordingWindow uses that same file to tell whether a window call came
 * before or after the run, and GameFolder joins these parts with scripted message boxes for the
 * client and ship tool tests.
 */
#include "StandIn.h"
#include "gamelist/GameList.h"
#include "launch/GamePrograms.h"
#include "launch/RunAndWait.h"
#include "launch/WrapperMode.h"
#include "support/ScriptedMessageBoxes.h"
#include "support/TempDir.h"

#include <QDir>
#include <QFile>

#include <gtest/gtest.h>

#include <unistd.h>

namespace {

using Lines = std::vector<std::string>;

std::string currentFolder() {
    return QDir::currentPath().toStdString();
}

// Sets an environment variable for one test and puts the old value back.
class ScopedEnv {
public:
    // The old value is read in the initialiser list, before the body overwrites it.
    ScopedEnv(const char* name, const std::string& value)
        : m_name(name), m_old(qgetenv(name)), m_had(qEnvironmentVariableIsSet(name)) {
        qputenv(name, QByteArray::fromStdString(value));
    }
    ~ScopedEnv() {
        // qgetenv gives an empty value both for an unset variable and for one set to "". The flag
        // keeps them apart, so a variable that was unset does not come back as an empty one.
        if (m_had)
            qputenv(m_name, m_old);
        else
            qunsetenv(m_name);
    }

private:
    // Only the pointer is kept, so the name must outlive this object; the tests pass string
    // literals.
    const char* m_name;
    QByteArray m_old;
    bool m_had;
};

// ---- runAndWait ----

TEST(runAndWait, PassesArgumentsExactlyAndInheritsFolderAndEnvironment) {
    TempDir dir;
    const std::string record = dir.file("record");
    const std::string program = writeStandIn(dir, "prog", record);
    ScopedEnv mark("CORVANE_MARK", "inherited");

    // Each argument is one that a shell would split, drop, expand or unquote. They arrive
    // unchanged only if no shell handles the command line on the way.
    runAndWait({program, "two words", "", "*", "$HOME", "'q'"}, true);

    EXPECT_EQ(recordLines(record), (Lines{program, "<two words>", "<>", "<*>", "<$HOME>", "<'q'>",
                                          currentFolder(), "mark=inherited", "group-leader"}));
}

TEST(runAndWait, BlocksUntilTheProcessHasEnded) {
    TempDir dir;
    const std::string done = dir.file("done");
    // The file appears only after the sleep, so a runAndWait that returned early would leave
    // nothing to read below.
    const std::string program =
        dir.write("slow", "#!/bin/sh\nsleep 0.3\necho finished > '" + done + "'\n");
    QFile::setPermissions(QString::fromStdString(program),
                          QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);

    runAndWait({program}, true);

    EXPECT_EQ(readFileBytes(done), "finished\n");
}

TEST(runAndWait, AFailedStartReturnsSilently) {
    TempDir dir;
    // Four ways to fail: an empty command, a missing path, a name not found on PATH and a file
    // without the execute bit. The test passes when none of them throws or ends the process.
    runAndWait({}, true);
    runAndWait({dir.file("missing")}, true);
    runAndWait({"corvane-no-such-program"}, true, ProgramLookup::SearchPath);
    const std::string notAProgram = dir.write("plain", "no shebang, no execute bit");
    runAndWait({notAProgram}, true);
    SUCCEED();
}

TEST(runAndWait, OnlyTheSearchLookupUsesThePath) {
    TempDir bin, elsewhere;
    const std::string record = elsewhere.file("record");
    writeStandIn(bin, "corvane-stand-in", record);
    ScopedEnv path("PATH", bin.path() + ":" + qEnvironmentVariable("PATH").toStdString());

    runAndWait({"corvane-stand-in"}, true, ProgramLookup::ExactPath);
    EXPECT_TRUE(recordLines(record).empty());

    runAndWait({"corvane-stand-in", "x"}, true, ProgramLookup::SearchPath);
    const Lines lines = recordLines(record);
    ASSERT_GE(lines.size(), 2u);
    EXPECT_EQ(lines[1], "<x>");
}

TEST(ProgramFileCommand, RunsWindowsProgramsThroughWine) {
    TempDir dir, bin;
    const std::string wine = writeStandIn(bin, "wine", dir.file("unused"));
    // This file has the execute bit and the one below does not, though both names end in .exe. The
    // bit decides first: native.exe runs directly, while WINPLAN.EXE goes to wine, its ending
    // matched in either case.
    const std::string native = writeStandIn(dir, "native.exe", dir.file("unused"));
    const std::string windows = writeStandIn(dir, "WINPLAN.EXE", dir.file("unused"), false);
    const std::string plain = writeStandIn(dir, "notes", dir.file("unused"), false);
    const std::string missing = dir.file("missing.exe");

    {
        ScopedEnv path("PATH", bin.path());
        EXPECT_EQ(programFileCommand(native), Lines{native});
        EXPECT_EQ(programFileCommand(windows), (Lines{wine, windows}));
        EXPECT_EQ(programFileCommand(plain), Lines{plain});
        EXPECT_EQ(programFileCommand(missing), Lines{missing}); // fails to start, silently
    }
    // Nothing creates this folder, so no wine can be found. A Windows program then yields an empty
    // command, which runAndWait accepts and ignores, while an executable file is unaffected.
    ScopedEnv noWine("PATH", dir.path() + "empty-bin");
    EXPECT_EQ(programFileCommand(windows), Lines{});
    EXPECT_EQ(programFileCommand(native), Lines{native});
}

// ---- the game-program commands ----

// Records what the commands and the wrapper mode do to the window, and whether the
// program had run by then.
struct RecordingWindow : LaunchWindow {
    // The file whose existence means that the program has run. Left empty, every event is noted as
    // "before run".
    std::string record;
    std::vector<std::string> events;
    void hideWhileRunning() override { note("hide"); }
    void showAfterRunning() override { note("show"); }
    void minimise() override { note("minimise"); }
    void restore() override { note("restore"); }
    void endWithoutSaving() override { note("end"); }
    // Looks for the record at the moment of the call, so each event carries its place in the
    // order. A normal launch gives "hide before run" and then "show after run"; a hide that came
    // too late would read "hide after run".
    void note(const std::string& event) {
        events.push_back(
            event + (QFile::exists(QString::fromStdString(record)) ? " after run" : " before run"));
    }
};

struct GameFolder {
    TempDir game, programs;
    // Uses programs, so it must stay declared after it: members are initialised in the order of
    // declaration.
    std::string record = programs.file("record");
    ScriptedMessageBoxes boxes;
    RecordingWindow window;
    GameEntry entry;

    // programFolder must end in "/" when given, because the paths are built by plain joining:
    // "Game Folder/" and "ships.exe" give "Game Folder/ships.exe".
    explicit GameFolder(const std::string& trnName = "player3.trn",
                        const std::string& programFolder = "") {
        window.record = record;
        entry.game = "Alpha";
        entry.turnFile = game.write(trnName, "turn");
        programs.mkdir(programFolder.empty() ? "." : programFolder);
        entry.clientFolder = programs.path() + programFolder;
        writeStandIn(programs, programFolder + "winplan.exe", record);
        writeStandIn(programs, programFolder + "ships.exe", record);
    }
    // The program the stand-in was started as, or "" when it did not run.
    std::string started() const {
        const Lines lines = recordLines(record);
        return lines.empty() ? std::string() : lines.front();
    }
};

TEST(GamePrograms, XyplanCandidateTakesTheSeventhCharacterOfTheName) {
    // The character is counted in the file name alone, without its folder: "player3.trn" gives
    // '3', and player10 and player11 both give '1' and so share a candidate. A name of six
    // characters has no seventh, hence no candidate, however long its folder is.
    const struct {
        const char* trn;
        std::optional<std::string> candidate;
    } cases[] = {
        {"/g/player3.trn", "/g/xyplan3.dat"},   {"/g/player10.trn", "/g/xyplan1.dat"},
        {"/g/player11.trn", "/g/xyplan1.dat"},  {"/g/PLAYER7.TRN", "/g/xyplan7.dat"},
        {"/g/abcdefg", "/g/xyplang.dat"},       {"/g/abcdef", std::nullopt},
        {"/a/long/folder/p.trn", std::nullopt}, {"player3.trn", "xyplan3.dat"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(xyplanCandidate(c.trn), c.candidate) << c.trn;
}

TEST(GamePrograms, WithoutWinplanFolderBothCommandsOnlyWarn) {
    const struct {
        // Both commands have the same signature, so one loop can hold them to the same rules and
        // only the warning differs.
        void (*command)(const GameEntry&, MessageBoxes&, LaunchWindow&);
        const char* warning;
    } cases[] = {
        {launchClient, "Alpha does not have a valid WINPLAN.EXE set"},
        {launchShipTool, "Alpha does not have a valid SHIPS.EXE set"},
    };
    for (const auto& c : cases) {
        GameFolder f;
        // A candidate is present on purpose: the folder check must come before the xyplan
        // question, so the warning stays the only box.
        f.game.write("xyplan3.dat", "per player");
        f.entry.clientFolder.clear();
        c.command(f.entry, f.boxes, f.window);
        ASSERT_EQ(f.boxes.shown.size(), 1u);
        EXPECT_EQ(f.boxes.shown[0].kind, MessageKind::Warning);
        EXPECT_EQ(f.boxes.shown[0].text, c.warning);
        EXPECT_EQ(f.boxes.shown[0].buttons, buttonOk);
        EXPECT_TRUE(f.window.events.empty());
        EXPECT_EQ(f.started(), "");
    }
}

TEST(GamePrograms, YesCopiesTheCandidateOverXyplanAndDeletesIt) {
    GameFolder f;
    const std::string candidate = f.game.write("xyplan3.dat", "per player");
    f.game.write("xyplan.dat", "old shared");
    // The answer has to be in place before the launch, since launchClient asks during the call.
    f.boxes.answer(MessageAnswer::Yes);

    launchClient(f.entry, f.boxes, f.window);

    ASSERT_EQ(f.boxes.shown.size(), 1u);
    EXPECT_EQ(f.boxes.shown[0].kind, MessageKind::Confirmation);
    EXPECT_EQ(f.boxes.shown[0].text, candidate + " found. Do you want to converted to XYPLAN.DAT?");
    EXPECT_EQ(f.boxes.shown[0].buttons, buttonYes | buttonNo);
    // The shared file has the player's bytes and the candidate is gone, so Yes amounts to a move
    // that replaces the old xyplan.dat.
    EXPECT_EQ(readFileBytes(f.game.file("xyplan.dat")), "per player");
    EXPECT_FALSE(QFile::exists(QString::fromStdString(candidate)));
    EXPECT_EQ(f.started(), f.entry.clientFolder + "winplan.exe");
    EXPECT_EQ(f.window.events, (Lines{"hide before run", "show after run"}));
}

TEST(GamePrograms, NoLeavesBothFilesAndStillStartsTheClient) {
    // The seventh character of "player10.trn" is '1', so the question is about xyplan1.dat.
    GameFolder f("player10.trn");
    f.game.write("xyplan1.dat", "per player");
    f.game.write("xyplan.dat", "old shared");
    f.boxes.answer(MessageAnswer::No);

    launchClient(f.entry, f.boxes, f.window);

    ASSERT_EQ(f.boxes.texts(), Lines{f.game.file("xyplan1.dat") +
                                     " found. Do you want to converted to XYPLAN.DAT?"});
    EXPECT_EQ(readFileBytes(f.game.file("xyplan1.dat")), "per player");
    EXPECT_EQ(readFileBytes(f.game.file("xyplan.dat")), "old shared");
    EXPECT_EQ(f.started(), f.entry.clientFolder + "winplan.exe");
}

TEST(GamePrograms, AFailedCopyShowsThePlainBoxAndStillStartsTheClient) {
    GameFolder f;
    const std::string candidate = f.game.write("xyplan3.dat", "per player");
    f.game.mkdir("xyplan.dat"); // a folder cannot be replaced by the copy
    f.boxes.answer(MessageAnswer::Yes);

    launchClient(f.entry, f.boxes, f.window);

    ASSERT_EQ(f.boxes.shown.size(), 2u);
    EXPECT_EQ(f.boxes.shown[1].kind, MessageKind::Plain);
    EXPECT_EQ(f.boxes.shown[1].text, "Failed to copy. Please exit and rename manually");
    EXPECT_EQ(f.boxes.shown[1].buttons, buttonOk);
    // The candidate may be deleted only after a successful copy; here it is still the only copy of
    // the player's data.
    EXPECT_EQ(readFileBytes(candidate), "per player");
    EXPECT_EQ(f.started(), f.entry.clientFolder + "winplan.exe");
}

// xyplan.dat and the candidate are one file: Yes must leave the player's data where it is.
TEST(GamePrograms, YesDeletesNothingWhenXyplanAlreadyIsTheCandidate) {
    // Four ways for two names to reach the same data. Copying would change nothing, and deleting
    // the candidate afterwards would remove the data itself or leave a link pointing nowhere, so
    // the delete must be skipped in each case.
    const struct {
        const char* how;
        void (*join)(const std::string& candidate, const std::string& target);
    } cases[] = {
        {"xyplan.dat links to the candidate",
         [](const std::string& c, const std::string& t) {
             ASSERT_EQ(::symlink(c.c_str(), t.c_str()), 0);
         }},
        {"the candidate links to xyplan.dat",
         [](const std::string& c, const std::string& t) {
             // Moves the data to xyplan.dat first, so here the candidate is the link and the
             // target the real file, the reverse of the case above.
             ASSERT_EQ(::rename(c.c_str(), t.c_str()), 0);
             ASSERT_EQ(::symlink(t.c_str(), c.c_str()), 0);
         }},
        {"a hard link", [](const std::string& c,
                           const std::string& t) { ASSERT_EQ(::link(c.c_str(), t.c_str()), 0); }},
        {"a link by a relative path",
         [](const std::string&, const std::string& t) {
             // A relative link is resolved from the folder it lies in. Its text differs from the
             // candidate's full path, so comparing the two as strings would not show that they are
             // one file.
             ASSERT_EQ(::symlink("./xyplan3.dat", t.c_str()), 0);
         }},
    };
    for (const auto& c : cases) {
        // Adds the case's name to any failure below, including those inside the launch checks.
        SCOPED_TRACE(c.how);
        GameFolder f;
        const std::string candidate = f.game.write("xyplan3.dat", "per player");
        const std::string target = f.game.file("xyplan.dat");
        c.join(candidate, target);
        f.boxes.answer(MessageAnswer::Yes);

        launchClient(f.entry, f.boxes, f.window);

        EXPECT_EQ(f.boxes.texts(),
                  Lines{candidate + " found. Do you want to converted to XYPLAN.DAT?"});
        EXPECT_EQ(readFileBytes(target), "per player");
        EXPECT_EQ(readFileBytes(candidate), "per player");
        EXPECT_EQ(f.started(), f.entry.clientFolder + "winplan.exe");
    }
}

TEST(GamePrograms, NoQuestionWithoutACandidateOrForAShortName) {
    // The two names skip the question for different reasons: player3.trn has a candidate name but
    // no such file, while p.trn is too short to have one. The xyplan4.dat below must not be taken
    // for either.
    for (const char* trn : {"player3.trn", "p.trn"}) {
        GameFolder f(trn);
        f.game.write("xyplan.dat", "shared");
        f.game.write("xyplan4.dat", "another player's");

        launchClient(f.entry, f.boxes, f.window);

        EXPECT_TRUE(f.boxes.shown.empty()) << trn;
        EXPECT_EQ(readFileBytes(f.game.file("xyplan.dat")), "shared");
        EXPECT_EQ(f.started(), f.entry.clientFolder + "winplan.exe");
    }
}

TEST(GamePrograms, ProgramPathWithBlanksRunsAsOnePathInTheProgramsOwnFolder) {
    GameFolder f("player3.trn", "Game Folder/");
    f.game.write("xyplan3.dat", "per player"); // the ship tool asks nothing about it

    launchShipTool(f.entry, f.boxes, f.window);

    EXPECT_TRUE(f.boxes.shown.empty());
    const Lines lines = recordLines(f.record);
    // The record holds the program path, then one line for each argument, then the folder. With no
    // arguments the folder is therefore the second line.
    ASSERT_GE(lines.size(), 2u);
    EXPECT_EQ(lines[0], f.programs.path() + "Game Folder/ships.exe");
    EXPECT_EQ(lines[1], currentFolder()); // no arguments; this program's folder, not WINPLAN's
    EXPECT_EQ(f.window.events, (Lines{"hide before run", "show after run"}));
}

TEST(GamePrograms, AWindowsClientRunsThroughWine) {
    GameFolder f;
    TempDir bin;
    const std::string wineRecord = bin.file("wine-record");
    const std::string wine = writeStandIn(bin, "wine", wineRecord);
    // Writes winplan.exe again, this time without the execute bit, so the client counts as a
    // Windows program.
    const std::string client = writeStandIn(f.programs, "winplan.exe", f.record, false);
    ScopedEnv path("PATH", bin.path() + ":" + qEnvironmentVariable("PATH").toStdString());

    launchClient(f.entry, f.boxes, f.window);

    const Lines lines = recordLines(wineRecord);
    ASSERT_GE(lines.size(), 3u);
    EXPECT_EQ(lines[0], wine);
    EXPECT_EQ(lines[1], "<" + client + ">");
    EXPECT_EQ(lines[2], currentFolder());
}

TEST(GamePrograms, AMissingProgramShowsTheWindowAgainAtOnce) {
    GameFolder f;
    QFile::remove(QString::fromStdString(f.entry.clientFolder + "winplan.exe"));

    launchClient(f.entry, f.boxes, f.window);

    EXPECT_TRUE(f.boxes.shown.empty());
    // The window must come back even though nothing started. "show before run" is expected because
    // the record file never appears.
    EXPECT_EQ(f.window.events, (Lines{"hide before run", "show before run"}));
}

// ---- the wrapper mode ----

TEST(WrapperMode, CommandStopsAtTheFirstEmptyArgument) {
    // An empty argument ends the command and everything after it is dropped. When it comes first,
    // no command is left at all.
    const struct {
        Lines arguments, command;
    } cases[] = {
        {{}, {}},
        {{"prog"}, {"prog"}},
        {{"prog", "a b", "c"}, {"prog", "a b", "c"}},
        {{"prog", "a", "", "dropped"}, {"prog", "a"}},
        {{"", "dropped"}, {}},
    };
    for (const auto& c : cases)
        EXPECT_EQ(wrapperCommand(c.arguments), c.command);
}

TEST(WrapperMode, AfterTheCommandRestoresWhenATurnIsPendingElseEnds) {
    for (const bool pending : {true, false}) {
        TempDir dir;
        RecordingWindow window;
        window.record = dir.file("record");
        const std::string program = writeStandIn(dir, "prog", window.record);
        GameList list;
        // write creates the turn file and file only names a path, so the entry has a pending turn
        // in the first round and none in the second.
        list.appendEntry(pending ? dir.write("player1.trn", "turn") : dir.file("player1.trn"));
        list.keepNewEntry();

        runWrapperMode({program, "a b"}, list, window);

        EXPECT_EQ(recordLines(window.record)[1], "<a b>");
        // The window is minimised before the program starts in both rounds; only what follows the
        // run depends on the list.
        EXPECT_EQ(window.events,
                  (Lines{"minimise before run", pending ? "restore after run" : "end after run"}))
            << pending;
    }
}

TEST(WrapperMode, NothingHappensWithoutACommandAndAFailedStartCountsAsEnded) {
    GameList list;
    RecordingWindow window;
    runWrapperMode({}, list, window);
    runWrapperMode({"", "prog"}, list, window);
    // An empty command returns before the window is touched: neither minimised nor ended.
    EXPECT_TRUE(window.events.empty());

    runWrapperMode({"corvane-no-such-program"}, list, window);
    // The failed start is treated like a program that has ended. The list is empty, so no turn is
    // pending and the window is ended rather than restored.
    EXPECT_EQ(window.events, (Lines{"minimise before run", "end before run"}));
}

} // namespace
