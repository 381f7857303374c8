#pragma once

#include "GameList.h"

#include <stdexcept>
#include <string>

class MessageBoxes;

// A failure of the list file's reader or writer, with the text the user sees
// ("Stream read error", "Invalid property value", "Cannot open file ...",
// "Cannot create file ...").
class ListFileError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// The list file's full path: "Corvane.adf" in the data folder.
std::string listFilePath();

// Loads the list file into the (empty) game list. A missing file leaves it empty. A bad
// header shows its error box; an older version makes the backup and shows its
// information box. A read failure throws ListFileError after the complete entries read
// so far have been made live.
void LoadListFile(const std::string& path, TGameList& list, MessageBoxes& boxes);

// Writes the game list's live entries as version 7, atomically. Throws ListFileError
// ("Cannot create file " + path) when it cannot.
void SaveListFile(const std::string& path, const TGameList& list);
