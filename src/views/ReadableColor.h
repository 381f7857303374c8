#pragma once

#include <QColor>

// The designed colours (the list's rows, the log's lines, the editors' captions) were chosen
// for a white window. On the desktop's own background, dark or high-contrast, each is drawn
// as itself when it stands out enough, else as the nearest variant towards black or white
// that does.

// The contrast ratio of two colours by their relative luminance (WCAG 2): 1 to 21.
double contrastRatio(const QColor& a, const QColor& b);

// Readable text: a contrast of at least this against its background.
inline constexpr double readableContrast = 4.5;

// The designed colour when it reaches readableContrast on background, else the colour mixed
// the least towards black or white (whichever stands out more on it) that reaches 7:1.
QColor readableOn(const QColor& designed, const QColor& background);
