#pragma once

#include <QString>

#include <cstdint>
#include <memory>
#include <string>

class XConnection;

// Tells when the window manager of a display has started: a probe window, mapped before
// the manager starts, that the manager must frame and, once it is destroyed, let go.
//
// The probe is mapped first because openbox takes the events that arrive while it starts
// into a queue of its own, which it reads only when a further event wakes it: a window
// mapped then stays unmanaged until another X client happens to act. A window that is
// already mapped it manages while it starts, by walking the root window's children. Once it
// has listed the probe it takes no more events into its own queue before its event loop,
// so the probe's destruction reaches that loop, and the probe leaving the manager's client
// list shows that the loop runs.
//
// Each step waits for the X events that announce it, on a connection of the probe's own.
class WindowManagerProbe {
public:
    // Maps the probe; the display must accept clients.
    explicit WindowManagerProbe(const QString& display);
    ~WindowManagerProbe();
    WindowManagerProbe(const WindowManagerProbe&) = delete;
    WindowManagerProbe& operator=(const WindowManagerProbe&) = delete;

    // Empty once the manager has framed, listed and let go the probe within timeoutMs;
    // else the step still awaited.
    std::string waitUntilManaged(int timeoutMs);

private:
    std::unique_ptr<XConnection> m_x;
    std::uint32_t m_root = 0;
    std::uint32_t m_probe = 0;
};
