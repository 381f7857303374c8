#pragma once

#include <QColor>

// The designed colours (the list's rows, the log's lines, the editors' captions) were chosen
// for a white window. On a light background they are drawn as designed, and on any other
// (a dark or high-contrast palette, a selection colour) each is drawn as itself when it
// stands out enough, else as the nearest variant towards black or white that stands out well.

// The contrast ratio of two colours by their relative luminance (WCAG 2): 1 to 21.
double contrastRatio(const QColor& a, const QColor& b);

// Readable text: a contrast of at least this against its background.
inline constexpr double readableContrast = 4.5;

// The designed colour when it reaches readableContrast on background (or, on a light
// background, the design's own 4:1 of red and grey on white); else the colour mixed the
// least towards black or white (whichever stands out more on it) that reaches 7:1.
QColor readableOn(const QColor& designed, const QColor& background);
