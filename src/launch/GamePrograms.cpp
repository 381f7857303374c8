#include "GamePrograms.h"

#include "RunAndWait.h"
#include "platform/Ascii.h"
#include "platform/FileSystem.h"
#include "platform/MessageBoxes.h"

namespace {

// Shows Game + warning when the entry has no WINPLAN folder; true when it has one.
bool hasProgramFolder(const TTRNData& entry, const char* warning, MessageBoxes& boxes) {
    if (!entry.WINPLAN.empty())
        return true;
    boxes.messageBox(TMsgDlgType::Warning, entry.Game + warning, mbOK);
    return false;
}

// Runs one of the game's programs from its WINPLAN folder and waits for its end, the
// window hidden meanwhile.
void runHidden(const TTRNData& entry, const char* programName, ProgramWindow& window) {
    window.hideWhileRunning();
    RunAndWait(programFileCommand(entry.WINPLAN + programName), true);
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
    if (boxes.messageBox(TMsgDlgType::Confirmation, question, mbYes | mbNo) != TModalResult::Yes)
        return;
    const std::string target = folderPart(trnFile) + "xyplan.dat";
    if (sameFile(*candidate, target))
        return;
    if (copyFileReplacing(*candidate, target))
        deleteFile(*candidate);
    else
        boxes.messageBox(TMsgDlgType::Plain, "Failed to copy. Please exit and rename manually",
                         mbOK);
}

} // namespace

std::optional<std::string> xyplanCandidate(const std::string& trnFile) {
    const std::string name = namePart(trnFile);
    if (name.size() < 7)
        return std::nullopt;
    return folderPart(trnFile) + "xyplan" + name[6] + ".dat";
}

void launchClient(const TTRNData& entry, MessageBoxes& boxes, ProgramWindow& window) {
    if (!hasProgramFolder(entry, " does not have a valid WINPLAN.EXE set", boxes))
        return;
    offerXyplanConversion(entry.TRNFile, boxes);
    runHidden(entry, "winplan.exe", window);
}

void launchShipTool(const TTRNData& entry, MessageBoxes& boxes, ProgramWindow& window) {
    if (hasProgramFolder(entry, " does not have a valid SHIPS.EXE set", boxes))
        runHidden(entry, "ships.exe", window);
}
