#pragma once

#include <QImage>
#include <QPoint>
#include <QRect>
#include <QString>

#include <optional>

class DesktopSession;

// Finding what a desktop test clicks on a screenshot of the real program: controls that
// are no X windows of their own are found by their colours. Texts are read through AT-SPI
// (ScreenReader.h), never from pixels.

// Where a window's contents lie on the screen, as a screenshot shows them: the desktop's
// own geometry(), under the name the screen searches were first written with.
QRect windowOnScreen(const DesktopSession& desktop, const QString& windowId);

// The centre of the pixels of exactly this colour inside the area of the screen; none
// when no pixel has it.
std::optional<QPoint> centreOfColour(const QImage& screen, const QRect& area, QRgb colour);

// The rightmost column of the area where something is drawn: a pixel of another colour
// than the area's right edge in the same row; none when the area is empty.
std::optional<int> rightmostDrawn(const QImage& screen, const QRect& area);
