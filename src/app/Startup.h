#pragma once

#include <memory>

class MainWindow;

// Creates the program's windows in their order, each once: the main window (which
// loads the list file), then the entry editor, the password prompt, the About box, the
// drive selection and the ally editor, all hidden.
std::unique_ptr<MainWindow> createWindows();
