/*
 * Searches a screenshot pixel by pixel, after clipping the given area to the image, so an area
 * reaching past the screen's edge is allowed.
 */
#include "ScreenSearch.h"

#include "DesktopSession.h"

namespace {
bool sameColour(QRgb a, QRgb b) {
    // The mask drops the alpha byte: 0xFF102030 and 0x00102030 count as equal.
    return (a & 0xFFFFFF) == (b & 0xFFFFFF);
}
} // namespace

std::optional<QPoint> centreOfColour(const QImage& screen, const QRect& area, QRgb colour) {
    const QRect inside = area & screen.rect();
    qint64 sumX = 0, sumY = 0, count = 0;
    for (int y = inside.top(); y <= inside.bottom(); ++y)
        for (int x = inside.left(); x <= inside.right(); ++x)
            if (sameColour(screen.pixel(x, y), colour)) {
                sumX += x;
                sumY += y;
                ++count;
            }
    if (count == 0)
        return std::nullopt;
    // Division cuts to whole pixels: columns 10, 11 and 13 give 34 / 3 = 11.
    return QPoint(int(sumX / count), int(sumY / count));
}

std::optional<int> rightmostDrawn(const QImage& screen, const QRect& area) {
    const QRect inside = area & screen.rect();
    // Each row's pixel at the right edge is its background, so that column itself is never the
    // answer.
    for (int x = inside.right(); x >= inside.left(); --x)
        for (int y = inside.top(); y <= inside.bottom(); ++y)
            if (!sameColour(screen.pixel(x, y), screen.pixel(inside.right(), y)))
                return x;
    return std::nullopt;
}
