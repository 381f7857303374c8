#pragma once

#include "ListFile.h"

#include <optional>
#include <string>

// The list file read on a worker thread from the program's start, while the toolkit and the
// windows are set up, so that the load waits only for what is left of the reading. These
// are called from the GUI thread.

// Starts reading the list file at `path` ahead; a read ahead not taken yet is dropped.
void startReadingListFileAhead(const std::string& path);

// Drops what was read ahead, once its reading has ended: another copy of the program holds
// the list file, which may change before this copy loads it.
void discardListFileReadAhead();

// Waits until the reading ahead has ended, when one is pending: a change to the file after
// this is one the reading cannot have seen.
void waitForListFileReadAhead();

// What was read ahead of `path`, once its reading has ended, when the file there is still
// the one that was read (the same file, size and modification time). Nothing when no read
// of `path` was started, or the file has changed since: the caller then reads it anew.
// It is handed out once.
std::optional<ListFileContents> takeListFileReadAhead(const std::string& path);
