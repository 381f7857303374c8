#pragma once

#include "launch/LaunchWindow.h"

class MainWindow;

// The main window as the launch commands and the wrapper mode see it: hidden or minimised
// while the program runs (hidden on Wayland, whose shell cannot bring a minimised window
// back), and restored once the window manager has taken the minimise.
class LaunchedProgramWindow : public LaunchWindow {
public:
    explicit LaunchedProgramWindow(MainWindow& form) : m_form(form) {}
    void hideWhileRunning() override;
    void showAfterRunning() override;
    void minimise() override;
    void restore() override;
    void endWithoutSaving() override;

private:
    MainWindow& m_form;
};
