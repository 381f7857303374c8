/*
 * Starts real shell scripts in place of the game's programs and wine, and judges each launch by
 * what the script wrote to its record file or passed through a FIFO. The tests go from the bottom
 * layer up: first the coroutine that starts a process, then the choice of command line, then the
 * client and ship tool commands with their question boxes, and last the wrapper mode. A fake
 * window notes its calls next to whether the record exists, which gives the order of window
 * changes and program start. One test starts this same executable again, and a static initialiser
 * turns that copy into a launcher that ends early.
 */
#include "StandIn.h"
#include "gamelist/GameList.h"
#include "launch/GamePrograms.h"
#include "launch/RunAndWait.h"
#include "launch/WrapperMode.h"
#include "support/ScriptedMessageBoxes.h"
#include "support/TempDir.h"
#include "support/WaitForTask.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QTimer>

#include <gtest/gtest.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <poll.h>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace {

using Lines = std::vector<std::string>;

std::string currentFolder() {
    return QDir::currentPath().toStdString();
}

// Sets an environment variable for one test and puts the old value back.
class ScopedEnv {
public:
    // The initialisers save the old state before the body overwrites it. Callers that extend PATH
    // build the new value from the old one before this runs.
    ScopedEnv(const char* name, const std::string& value)
        : m_name(name), m_old(qgetenv(name)), m_had(qEnvironmentVariableIsSet(name)) {
        qputenv(name, QByteArray::fromStdString(value));
    }
    ~ScopedEnv() {
        if (m_had)
            qputenv(m_name, m_old);
        else
            qunsetenv(m_name);
    }

private:
    // Only the pointer is kept, so the name must outlive the object; the callers pass string
    // literals.
    const char* m_name;
    QByteArray m_old;
    // Tells an unset variable from one set to nothing, since qgetenv gives an empty array for
    // both. Without it the destructor would leave an unset variable defined as empty.
    bool m_had;
};

// What writers put into the FIFO at path until the last one closes it, waiting at most
// timeoutMs; empty when no writer comes.
std::string readFifo(const std::string& path, int timeoutMs) {
    // O_NONBLOCK lets the open succeed with no writer there yet. A blocking open would wait for
    // one without regard to timeoutMs.
    const int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK);
    if (fd < 0)
        return {};
    std::string text;
    // One deadline covers the whole read: each poll gets only the time still left, so a writer
    // sending many small pieces does not restart the timeout.
    const QDeadlineTimer deadline(timeoutMs);
    pollfd ready{fd, POLLIN, 0};
    while (::poll(&ready, 1, int(deadline.remainingTime())) > 0) {
        char buffer[256];
        const ssize_t got = ::read(fd, buffer, sizeof buffer);
        // Zero means that the last writer has closed its end, the normal way out. An error also
        // stops the loop, and the text gathered so far is still returned.
        if (got <= 0)
            break;
        text.append(buffer, size_t(got));
    }
    ::close(fd);
    return text;
}

void makeExecutable(const std::string& path) {
    QFile::setPermissions(QString::fromStdString(path),
                          QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
}

// Set in the copy of this test program that TheProgramRunsOnWhenThisProgramEnds starts:
// that copy starts the stand-in game found in the folder named, waits until the game says
// it runs, and ends as the program ends, its task still waiting, before any test runs.
constexpr const char* gameFolderVariable = "CORVANE_TEST_LEAVE_GAME_IN";

// Being a namespace-scope constant, this runs before main and so before GoogleTest starts. In an
// ordinary run the variable is unset and the lambda returns at once. It must stay below
// gameFolderVariable, which it names.
const bool leftGameRunning = [] {
    const char* folder = std::getenv(gameFolderVariable);
    if (!folder)
        return false;
    {
        // The application keeps references to argc and argv, so they are declared before it and
        // outlive it. The inner block ends the waiting task first and then the application object,
        // both before the exit below.
        int argc = 1;
        char name[] = "test_launch";
        char* argv[] = {name, nullptr};
        QCoreApplication app(argc, argv);
        // The name is appended without a separator, so the folder in the variable has to end in a
        // slash, as the path from TempDir does.
        QCoro::Task<> game = runAndWait({std::string(folder) + "game"}, true);
        readFifo(std::string(folder) + "ready", 10000); // the game has started
    }
    // Leaves from inside the initialiser, so the copy never reaches main. The status 0 is what the
    // parent test checks.
    std::exit(0);
}();

// ---- runAndWait ----

TEST(runAndWait, PassesArgumentsExactlyAndInheritsFolderAndEnvironment) {
    TempDir dir;
    const std::string record = dir.file("record");
    const std::string program = writeStandIn(dir, "prog", record);
    ScopedEnv mark("CORVANE_MARK", "inherited");

    // A shell in between would split, expand or unquote these arguments: a blank, an empty string,
    // a wildcard, a variable and quotes. Each must come back as exactly one bracketed line.
    waitForTask(runAndWait({program, "two words", "", "*", "$HOME", "'q'"}, true));

    // The first line has no brackets because it is the script's own path. The last one appears
    // only if the child's process group id equals its own process id.
    EXPECT_EQ(recordLines(record), (Lines{program, "<two words>", "<>", "<*>", "<$HOME>", "<'q'>",
                                          currentFolder(), "mark=inherited", "group-leader"}));
}

// The task ends when the program ends, and the event loop runs all the while: a timer
// keeps firing during the game.
TEST(runAndWait, TheEventLoopRunsUntilTheProcessHasEnded) {
    TempDir dir;
    const std::string done = dir.file("done");
    // The file is written after the sleep, so a task that ended early would find it missing or
    // empty.
    const std::string program =
        dir.write("slow", "#!/bin/sh\nsleep 1\necho finished > '" + done + "'\n");
    makeExecutable(program);
    int ticks = 0;
    QTimer timer;
    timer.setInterval(50);
    QObject::connect(&timer, &QTimer::timeout, [&ticks] { ++ticks; });
    timer.start();

    QCoro::Task<> game = runAndWait({program}, true);
    EXPECT_FALSE(game.isReady());
    waitForTask(std::move(game));
    timer.stop();

    EXPECT_EQ(readFileBytes(done), "finished\n") << "the task ended before the program";
    // One second at 50 ms allows about 20 ticks; asking for 5 leaves room for a slow machine but
    // still fails if the loop was blocked.
    EXPECT_GE(ticks, 5) << "the event loop did not run while the program ran";
}

// The script cannot finish until the test writes to "go", so a ready task proves that only the
// start was awaited. No sleep or timing guess is needed.
TEST(runAndWait, WithoutWaitTheTaskEndsOnceTheProgramHasStarted) {
    TempDir dir;
    for (const char* fifo : {"go", "done"})
        ASSERT_EQ(::mkfifo(dir.file(fifo).c_str(), 0600), 0);
    const std::string program =
        dir.write("held", "#!/bin/sh\nread line < '" + dir.file("go") + "'\necho \"$line\" > '" +
                              dir.file("done") + "'\n");
    makeExecutable(program);
    // Held open here, so the program's read waits for the word.
    const int go = ::open(dir.file("go").c_str(), O_RDWR);
    ASSERT_GE(go, 0);

    QCoro::Task<> started = runAndWait({program}, false);
    // Checked before the event loop gets a turn, so the task must already be complete when the
    // call returns.
    EXPECT_TRUE(started.isReady()) << "the task waited for the program's end";

    ASSERT_EQ(::write(go, "let go\n", 7), 7);
    // The script's own open of "done" blocks until this reader arrives, so the word cannot be
    // missed. Its read drops the newline and echo adds it again.
    EXPECT_EQ(readFifo(dir.file("done"), 10000), "let go\n");
    ::close(go);
}

// Ending this program (its windows, the application object, the process) while a game it
// started runs neither kills the game nor fails: the game runs on to its end.
TEST(runAndWait, TheProgramRunsOnWhenThisProgramEnds) {
    TempDir dir;
    for (const char* fifo : {"ready", "go", "done"})
        ASSERT_EQ(::mkfifo(dir.file(fifo).c_str(), 0600), 0);
    // It keeps "go" open (read and write, so the open does not block), says it runs, and
    // waits for a word from this test, which it hands back through "done".
    const std::string go = dir.file("go"), ready = dir.file("ready"), done = dir.file("done");
    // The order inside the script matters: "go" is opened before "started" is sent. Once the copy
    // has seen that word and ended, the FIFO is sure to have a reader for as long as the game
    // lives.
    makeExecutable(dir.write("game", "#!/bin/sh\nexec 3<>'" + go + "'\necho started > '" + ready +
                                         "'\nread line <&3\necho \"$line\" > '" + done + "'\n"));
    QProcess corvane;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QString::fromLatin1(gameFolderVariable), QString::fromStdString(dir.path()));
    corvane.setProcessEnvironment(environment);
    // The copy gets no arguments, because the environment variable alone sends it down the early
    // path.
    corvane.start(QCoreApplication::applicationFilePath(), {});
    // Longer than the 10 seconds the copy may spend waiting for its game, so a game that fails to
    // start does not show up as a timeout here.
    ASSERT_TRUE(corvane.waitForFinished(30000));
    EXPECT_EQ(corvane.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(corvane.exitCode(), 0);
    // Qt prints a warning when a QProcess is destroyed while its process runs; empty error output
    // shows that the copy ended without one.
    EXPECT_EQ(corvane.readAllStandardError().toStdString(), "");

    // The game still holds "go" open, so a writer that does not wait finds a reader.
    const int word = ::open(go.c_str(), O_WRONLY | O_NONBLOCK);
    ASSERT_GE(word, 0) << "the game ended with this program: " << std::strerror(errno);
    ASSERT_EQ(::write(word, "still running\n", 14), 14);
    ::close(word);
    EXPECT_EQ(readFifo(done, 10000), "still running\n");
}

// Every message the program logs while the object lives.
class LoggedMessages {
public:
    // Installing returns the handler that was active, which the destructor puts back.
    LoggedMessages() { m_previous = qInstallMessageHandler(&LoggedMessages::record); }
    ~LoggedMessages() {
        qInstallMessageHandler(m_previous);
        // The list is static and outlives the object, so it is emptied here to let the next object
        // start clean.
        texts().clear();
    }
    // Static because Qt's handler is a plain function with no object to reach. All instances share
    // this list, so only one should exist at a time.
    static std::vector<std::string>& texts() {
        static std::vector<std::string> logged;
        return logged;
    }

private:
    // Messages are only stored, not handed on to the previous handler, so they do not appear in
    // the test output while the object lives.
    static void record(QtMsgType, const QMessageLogContext&, const QString& text) {
        texts().push_back(text.toStdString());
    }
    QtMessageHandler m_previous;
};

// A command that cannot start ends the wait at once, throws nothing and logs nothing.
TEST(runAndWait, AFailedStartEndsTheTaskSilently) {
    TempDir dir;
    const std::string notAProgram = dir.write("plain", "no shebang, no execute bit");
    const struct {
        const char* what;
        std::vector<std::string> command;
        ProgramLookup lookup;
    } cases[] = {
        {"no command", {}, ProgramLookup::ExactPath},
        {"an empty program", {""}, ProgramLookup::ExactPath},
        {"a missing file", {dir.file("missing")}, ProgramLookup::ExactPath},
        {"a name not on the PATH", {"corvane-no-such-program"}, ProgramLookup::SearchPath},
        {"a file that is no program", {notAProgram}, ProgramLookup::ExactPath},
    };
    for (const auto& c : cases) {
        // Created anew for each case, so a message is reported against the command that caused it.
        const LoggedMessages logged;
        QElapsedTimer waited;
        waited.start();
        EXPECT_NO_THROW(waitForTask(runAndWait(c.command, true, c.lookup))) << c.what;
        EXPECT_LT(waited.elapsed(), 5000) << c.what;
        // Comparing with an empty vector, instead of asking for emptiness, makes a failure print
        // the messages that were logged.
        EXPECT_EQ(LoggedMessages::texts(), std::vector<std::string>()) << c.what;
    }
}

TEST(runAndWait, OnlyTheSearchLookupUsesThePath) {
    TempDir bin, elsewhere;
    const std::string record = elsewhere.file("record");
    writeStandIn(bin, "corvane-stand-in", record);
    ScopedEnv path("PATH", bin.path() + ":" + qEnvironmentVariable("PATH").toStdString());

    waitForTask(runAndWait({"corvane-stand-in"}, true, ProgramLookup::ExactPath));
    EXPECT_TRUE(recordLines(record).empty());

    waitForTask(runAndWait({"corvane-stand-in", "x"}, true, ProgramLookup::SearchPath));
    const Lines lines = recordLines(record);
    ASSERT_GE(lines.size(), 2u);
    EXPECT_EQ(lines[1], "<x>");
}

// Nothing is started here; only the command lines are compared. The three files in the first
// folder hold the same script, so the results can differ only through their names and execute
// bits.
TEST(ProgramFileCommand, RunsWindowsProgramsThroughWine) {
    TempDir dir, bin;
    const std::string wine = writeStandIn(bin, "wine", dir.file("unused"));
    // The execute bit wins over the .exe ending: this one is run directly, with or without wine on
    // the PATH.
    const std::string native = writeStandIn(dir, "native.exe", dir.file("unused"));
    // No execute bit and an upper-case ending: this goes to wine, which shows that the ending is
    // matched without regard to case.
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
    // This folder is never created, so no wine can be found. A Windows program then yields an
    // empty command, which runAndWait ends at once without starting anything.
    ScopedEnv noWine("PATH", dir.path() + "empty-bin");
    EXPECT_EQ(programFileCommand(windows), Lines{});
    EXPECT_EQ(programFileCommand(native), Lines{native});
}

// ---- the game-program commands ----

// Records what the commands and the wrapper mode do to the window, and whether the
// program had run by then.
struct RecordingWindow : LaunchWindow {
    // Set this before the first event. Left empty it names no file, so events read "before run".
    // The shell creates the record as the script begins, so "after run" shows that the program
    // started, not by itself that it ended.
    std::string record;
    std::vector<std::string> events;
    void hideWhileRunning() override { note("hide"); }
    void showAfterRunning() override { note("show"); }
    void minimise() override { note("minimise"); }
    void restore() override { note("restore"); }
    void endWithoutSaving() override { note("end"); }
    void note(const std::string& event) {
        events.push_back(
            event + (QFile::exists(QString::fromStdString(record)) ? " after run" : " before run"));
    }
};

// The turn file and the programs live in separate folders, so a test can tell files handled beside
// the turn from those beside the program.
struct GameFolder {
    TempDir game, programs;
    // Initialised from programs, which must therefore stay declared above it.
    std::string record = programs.file("record");
    ScriptedMessageBoxes boxes;
    RecordingWindow window;
    GameEntry entry;

    // A programFolder that is given must end in a slash, because the program names are appended to
    // it directly.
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
    // The count starts at the file name, not the path: "player3" gives 3, while "player10" and
    // "player11" both give 1 and so share a candidate. "abcdefg" is just long enough; "abcdef" has
    // no seventh character and gives none, nor does "p.trn" in a long folder.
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
        QCoro::Task<> (*command)(const GameEntry&, MessageBoxes&, LaunchWindow&);
        const char* warning;
    } cases[] = {
        {launchClient, "Alpha does not have a valid WINPLAN.EXE set"},
        {launchShipTool, "Alpha does not have a valid SHIPS.EXE set"},
    };
    for (const auto& c : cases) {
        GameFolder f;
        // A candidate is present on purpose: the single warning box shows that the folder is
        // checked before the question about the file is asked.
        f.game.write("xyplan3.dat", "per player");
        f.entry.clientFolder.clear();
        waitForTask(c.command(f.entry, f.boxes, f.window));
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
    // The answer is scripted before the launch, so it is ready when the question comes up.
    f.boxes.answer(MessageAnswer::Yes);

    waitForTask(launchClient(f.entry, f.boxes, f.window));

    ASSERT_EQ(f.boxes.shown.size(), 1u);
    EXPECT_EQ(f.boxes.shown[0].kind, MessageKind::Confirmation);
    EXPECT_EQ(f.boxes.shown[0].text, candidate + " found. Do you want to converted to XYPLAN.DAT?");
    EXPECT_EQ(f.boxes.shown[0].buttons, buttonYes | buttonNo);
    EXPECT_EQ(readFileBytes(f.game.file("xyplan.dat")), "per player");
    EXPECT_FALSE(QFile::exists(QString::fromStdString(candidate)));
    EXPECT_EQ(f.started(), f.entry.clientFolder + "winplan.exe");
    // The record must be missing at the hide and present at the show, which fixes the order hide,
    // run, show.
    EXPECT_EQ(f.window.events, (Lines{"hide before run", "show after run"}));
}

TEST(GamePrograms, NoLeavesBothFilesAndStillStartsTheClient) {
    // The seventh character of "player10" is 1, hence the candidate xyplan1.dat below.
    GameFolder f("player10.trn");
    f.game.write("xyplan1.dat", "per player");
    f.game.write("xyplan.dat", "old shared");
    f.boxes.answer(MessageAnswer::No);

    waitForTask(launchClient(f.entry, f.boxes, f.window));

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

    waitForTask(launchClient(f.entry, f.boxes, f.window));

    ASSERT_EQ(f.boxes.shown.size(), 2u);
    EXPECT_EQ(f.boxes.shown[1].kind, MessageKind::Plain);
    EXPECT_EQ(f.boxes.shown[1].text, "Failed to copy. Please exit and rename manually");
    EXPECT_EQ(f.boxes.shown[1].buttons, buttonOk);
    // The candidate may be deleted only after a successful copy; here it is the only copy of the
    // player's data.
    EXPECT_EQ(readFileBytes(candidate), "per player");
    EXPECT_EQ(f.started(), f.entry.clientFolder + "winplan.exe");
}

// xyplan.dat and the candidate are one file: Yes must leave the player's data where it is.
TEST(GamePrograms, YesDeletesNothingWhenXyplanAlreadyIsTheCandidate) {
    const struct {
        const char* how;
        // The helpers return void because ASSERT_EQ needs it. A failed assertion leaves only the
        // helper, and the test body goes on.
        void (*join)(const std::string& candidate, const std::string& target);
    } cases[] = {
        {"xyplan.dat links to the candidate",
         [](const std::string& c, const std::string& t) {
             ASSERT_EQ(::symlink(c.c_str(), t.c_str()), 0);
         }},
        {"the candidate links to xyplan.dat",
         [](const std::string& c, const std::string& t) {
             // The data moves to xyplan.dat first, then a link takes the candidate's old name.
             // Deleting xyplan.dat to make room for a copy would leave that link pointing at
             // nothing.
             ASSERT_EQ(::rename(c.c_str(), t.c_str()), 0);
             ASSERT_EQ(::symlink(t.c_str(), c.c_str()), 0);
         }},
        {"a hard link", [](const std::string& c,
                           const std::string& t) { ASSERT_EQ(::link(c.c_str(), t.c_str()), 0); }},
        {"a link by a relative path",
         [](const std::string&, const std::string& t) {
             // The link text is resolved from the link's own folder, so comparing it with the
             // candidate's full path as text would not reveal that they are one file.
             ASSERT_EQ(::symlink("./xyplan3.dat", t.c_str()), 0);
         }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.how);
        GameFolder f;
        const std::string candidate = f.game.write("xyplan3.dat", "per player");
        const std::string target = f.game.file("xyplan.dat");
        c.join(candidate, target);
        f.boxes.answer(MessageAnswer::Yes);

        waitForTask(launchClient(f.entry, f.boxes, f.window));

        // The question is still asked, and no failure box follows it: having nothing to copy
        // counts as success.
        EXPECT_EQ(f.boxes.texts(),
                  Lines{candidate + " found. Do you want to converted to XYPLAN.DAT?"});
        EXPECT_EQ(readFileBytes(target), "per player");
        EXPECT_EQ(readFileBytes(candidate), "per player");
        EXPECT_EQ(f.started(), f.entry.clientFolder + "winplan.exe");
    }
}

TEST(GamePrograms, NoQuestionWithoutACandidateOrForAShortName) {
    for (const char* trn : {"player3.trn", "p.trn"}) {
        GameFolder f(trn);
        f.game.write("xyplan.dat", "shared");
        // A file for seventh character 4 must not be offered for player3.trn, whose candidate
        // would be xyplan3.dat, nor for p.trn, whose name is too short to have one.
        f.game.write("xyplan4.dat", "another player's");

        waitForTask(launchClient(f.entry, f.boxes, f.window));

        EXPECT_TRUE(f.boxes.shown.empty()) << trn;
        EXPECT_EQ(readFileBytes(f.game.file("xyplan.dat")), "shared");
        EXPECT_EQ(f.started(), f.entry.clientFolder + "winplan.exe");
    }
}

TEST(GamePrograms, ProgramPathWithBlanksRunsAsOnePathInTheProgramsOwnFolder) {
    // If the command were split at the blank, it would look for a program called "Game" and leave
    // no record.
    GameFolder f("player3.trn", "Game Folder/");
    f.game.write("xyplan3.dat", "per player"); // the ship tool asks nothing about it

    waitForTask(launchShipTool(f.entry, f.boxes, f.window));

    EXPECT_TRUE(f.boxes.shown.empty());
    const Lines lines = recordLines(f.record);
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
    const std::string client = writeStandIn(f.programs, "winplan.exe", f.record, false);
    ScopedEnv path("PATH", bin.path() + ":" + qEnvironmentVariable("PATH").toStdString());

    waitForTask(launchClient(f.entry, f.boxes, f.window));

    const Lines lines = recordLines(wineRecord);
    ASSERT_GE(lines.size(), 3u);
    EXPECT_EQ(lines[0], wine);
    EXPECT_EQ(lines[1], "<" + client + ">");
    EXPECT_EQ(lines[2], currentFolder());
}

TEST(GamePrograms, AMissingProgramShowsTheWindowAgainAtOnce) {
    GameFolder f;
    QFile::remove(QString::fromStdString(f.entry.clientFolder + "winplan.exe"));

    waitForTask(launchClient(f.entry, f.boxes, f.window));

    EXPECT_TRUE(f.boxes.shown.empty());
    // Both events read "before run" because no record was ever written. The window must come back
    // even though nothing ran.
    EXPECT_EQ(f.window.events, (Lines{"hide before run", "show before run"}));
}

// ---- the wrapper mode ----

TEST(WrapperMode, CommandStopsAtTheFirstEmptyArgument) {
    // What follows an empty argument is dropped even if it is not empty itself, and an empty first
    // argument leaves no command at all.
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
        // Both rounds add the same path, but only the pending one creates the file. The turn thus
        // counts as pending by the file being on disk.
        list.appendEntry(pending ? dir.write("player1.trn", "turn") : dir.file("player1.trn"));
        list.keepNewEntry();

        waitForTask(runWrapperMode({program, "a b"}, list, window));

        EXPECT_EQ(recordLines(window.record)[1], "<a b>");
        EXPECT_EQ(window.events,
                  (Lines{"minimise before run", pending ? "restore after run" : "end after run"}))
            << pending;
    }
}

TEST(WrapperMode, NothingHappensWithoutACommandAndAFailedStartCountsAsEnded) {
    GameList list;
    RecordingWindow window;
    waitForTask(runWrapperMode({}, list, window));
    waitForTask(runWrapperMode({"", "prog"}, list, window));
    // Both calls come down to an empty command, which must return before the window is minimised.
    EXPECT_TRUE(window.events.empty());

    waitForTask(runWrapperMode({"corvane-no-such-program"}, list, window));
    // A start that fails goes through the same steps as a program that ran and ended. The list is
    // empty, so no turn is pending and the window ends instead of being restored.
    EXPECT_EQ(window.events, (Lines{"minimise before run", "end before run"}));
}

} // namespace
