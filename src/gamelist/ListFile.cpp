#include "ListFile.h"

#include "platform/FileSystem.h"

std::string listFilePath() { return dataFolder() + "Corvane.adf"; }

void LoadListFile(const std::string&, TGameList&, MessageBoxes&) {}

void SaveListFile(const std::string&, const TGameList&) {}
