#pragma once

#include "TempDir.h"

#include <QProcessEnvironment>

#include <string>

// The desktop's opener (xdg-open, which hands files and links to a browser or a mail
// program) for a program started on the test desktop.

// A PATH with no browser or opener on it: the folder's empty "bin".
QProcessEnvironment pathWithoutOpener(const TempDir& folder);

// A PATH whose only program is an xdg-open that writes each argument it is given, one a
// line, to `record`.
QProcessEnvironment pathWithRecordingOpener(const TempDir& folder, const std::string& record);

// A PATH whose only program is an xdg-open that finds no program for what it is given, as
// one with no browser installed: it records each argument as above and exits with 3.
QProcessEnvironment pathWithOpenerThatFindsNothing(const TempDir& folder,
                                                   const std::string& record);

// Waits, by the file system's events, until the file exists; false after ten seconds.
bool waitForFile(const std::string& path);
