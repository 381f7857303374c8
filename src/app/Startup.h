#pragma once

#include <memory>

class MainWindow;

// Creates the program's windows, each once, and wires each to what it uses: the main
// window (which loads the list file), then the ally editor, the entry editor that opens
// it, the password prompt, the About box and the drive selection, all hidden.
std::unique_ptr<MainWindow> createWindows();
