#pragma once

#include <QRect>
#include <QString>
#include <QStringList>

// Small checks for tests on the test desktop (DesktopSession).

// Runs an X tool (xprop, xwininfo) on the test desktop; its standard output.
QString x11Tool(const QString& program, const QStringList& args);

// A window's client area on the screen as a screenshot shows it (the absolute position
// xwininfo reports, whatever frame the window manager draws around the window).
QRect clientArea(const QString& windowId);

// True once the file exists, waiting for its folder to change (within timeoutMs).
bool waitForFile(const QString& path, int timeoutMs = 15000);
