#include "GamePrograms.h"

#include "RunAndWait.h"
#include "platform/Ascii.h"
#include "platform/FileSystem.h"
#include "platform/MessageBoxes.h"

namespace {

// Shows Game + warning when the entry has no clientFolder folder; true when it has one.
QCoro::Task<bool> hasProgramFolder(const GameEntry& entry, const char* warning,
                                   MessageBoxes& boxes) {
    if (!entry.clientFolder.empty())
        co_return true;
    co_await boxes.messageBox(MessageKind::Warning, entry.game + warning, buttonOk);
    co_return false;
}

// Runs a game program file and waits for its end, the window hidden meanwhile.
QCoro::Task<> runHidden(std::string programPath, LaunchWindow& window) {
    window.hideWhileRunning();
    co_await runAndWait(programFileCommand(programPath), true);
    window.showAfterRunning();
}

// Offers the candidate as xyplan.dat; on Yes copies it over and deletes it. When
// xyplan.dat already is the candidate (a link to it, a hard link, the same file by another
// path), nothing is copied and nothing deleted: deleting would take the only copy.
QCoro::Task<> offerXyplanConversion(std::string trnFile, MessageBoxes& boxes) {
    const std::optional<std::string> candidate = xyplanCandidate(trnFile);
    if (!candidate || !fileExists(*candidate))
        co_return;
    const std::string question = *candidate + " found. Do you want to converted to XYPLAN.DAT?";
    const MessageAnswer answer =
        co_await boxes.messageBox(MessageKind::Confirmation, question, buttonYes | buttonNo);
    if (answer != MessageAnswer::Yes)
        co_return;
    const std::string target = folderPart(trnFile) + "xyplan.dat";
    if (sameFile(*candidate, target))
        co_return;
    if (copyFileReplacing(*candidate, target))
        deleteFile(*candidate);
    else
        co_await boxes.messageBox(MessageKind::Plain,
                                  "Failed to copy. Please exit and rename manually", buttonOk);
}

} // namespace

std::optional<std::string> xyplanCandidate(const std::string& trnFile) {
    const std::string name = namePart(trnFile);
    if (name.size() < 7)
        return std::nullopt;
    return folderPart(trnFile) + "xyplan" + name[6] + ".dat";
}

QCoro::Task<> launchClient(const GameEntry& entry, MessageBoxes& boxes, LaunchWindow& window) {
    // Each wait's result is kept before it is tested: GCC 12 mishandles a co_await inside
    // a condition.
    const bool hasFolder =
        co_await hasProgramFolder(entry, " does not have a valid WINPLAN.EXE set", boxes);
    if (!hasFolder)
        co_return;
    co_await offerXyplanConversion(entry.turnFile, boxes);
    co_await runHidden(entry.clientFolder + "winplan.exe", window);
}

QCoro::Task<> launchShipTool(const GameEntry& entry, MessageBoxes& boxes, LaunchWindow& window) {
    const bool hasFolder =
        co_await hasProgramFolder(entry, " does not have a valid SHIPS.EXE set", boxes);
    if (hasFolder)
        co_await runHidden(entry.clientFolder + "ships.exe", window);
}
