#include "GamePrograms.h"

#include "RunAndWait.h"
#include "platform/Ascii.h"
#include "platform/FileSystem.h"
#include "platform/MessageBoxes.h"

namespace {

// Shows Game + warning when the entry has no clientFolder folder; true when it has one.
bool hasProgramFolder(const GameEntry& entry, const char* warning, MessageBoxes& boxes) {
    if (!entry.clientFolder.empty())
        return true;
    boxes.messageBox(MessageKind::Warning, entry.game + warning, buttonOk);
    return false;
}

// Runs one of the game's programs from its clientFolder folder and waits for its end, the
// window hidden meanwhile.
void runHidden(const GameEntry& entry, const char* programName, LaunchWindow& window) {
    window.hideWhileRunning();
    runAndWait(programFileCommand(entry.clientFolder + programName), true);
    window.showAfterRunning();
}

// Offers the candidate as xyplan.dat; on Yes copies it over and deletes it. When
// xyplan.dat already is the candidate (a link to it, a hard link, the same file by another
// path), nothing is copied and nothing deleted: deleting would take the only copy.
void offerXyplanConversion(const std::string& trnFile, MessageBoxes& boxes) {
    const std::optional<std::string> candidate = xyplanCandidate(trnFile);
    if (!candidate || !fileExists(*candidate))
        return;
    const std::string question = *candidate + " found. Do you want to converted to XYPLAN.DAT?";
    if (boxes.messageBox(MessageKind::Confirmation, question, buttonYes | buttonNo) !=
        MessageAnswer::Yes)
        return;
    const std::string target = folderPart(trnFile) + "xyplan.dat";
    if (sameFile(*candidate, target))
        return;
    if (copyFileReplacing(*candidate, target))
        deleteFile(*candidate);
    else
        boxes.messageBox(MessageKind::Plain, "Failed to copy. Please exit and rename manually",
                         buttonOk);
}

} // namespace

std::optional<std::string> xyplanCandidate(const std::string& trnFile) {
    const std::string name = namePart(trnFile);
    if (name.size() < 7)
        return std::nullopt;
    return folderPart(trnFile) + "xyplan" + name[6] + ".dat";
}

void launchClient(const GameEntry& entry, MessageBoxes& boxes, LaunchWindow& window) {
    if (!hasProgramFolder(entry, " does not have a valid WINPLAN.EXE set", boxes))
        return;
    offerXyplanConversion(entry.turnFile, boxes);
    runHidden(entry, "winplan.exe", window);
}

void launchShipTool(const GameEntry& entry, MessageBoxes& boxes, LaunchWindow& window) {
    if (hasProgramFolder(entry, " does not have a valid SHIPS.EXE set", boxes))
        runHidden(entry, "ships.exe", window);
}
