#pragma once

// What launching a program does to the main window. The game-program commands hide it
// while the program runs and show it again when it has ended; the wrapper mode minimises
// it around the wrapped command, then restores it or ends the program. The calls come from
// a task that then waits on the event loop, which hands each change to the display.
class LaunchWindow {
public:
    virtual ~LaunchWindow() = default;
    virtual void hideWhileRunning() = 0;
    virtual void showAfterRunning() = 0;
    virtual void minimise() = 0;
    virtual void restore() = 0;
    // Ends the program at once without the closing step, so the list file keeps its bytes.
    virtual void endWithoutSaving() = 0;
};
