#include "ReadableColor.h"

#include <algorithm>
#include <cmath>

namespace {
constexpr double comfortableContrast = 7.0;
// A background at least this light (#e0e0e0 and above) counts as the design's white window,
// where a designed colour of at least designedWindowContrast is drawn as designed.
constexpr double designedBackgroundLuminance = 0.74;
constexpr double designedWindowContrast = 3.5;

double linear(double channel) {
    return channel <= 0.04045 ? channel / 12.92 : std::pow((channel + 0.055) / 1.055, 2.4);
}

double luminance(const QColor& c) {
    return 0.2126 * linear(c.redF()) + 0.7152 * linear(c.greenF()) + 0.0722 * linear(c.blueF());
}

QColor mixed(const QColor& from, const QColor& to, double share) {
    auto channel = [share](double a, double b) { return a + (b - a) * share; };
    return QColor::fromRgbF(float(channel(from.redF(), to.redF())),
                            float(channel(from.greenF(), to.greenF())),
                            float(channel(from.blueF(), to.blueF())));
}
} // namespace

double contrastRatio(const QColor& a, const QColor& b) {
    const double la = luminance(a);
    const double lb = luminance(b);
    return (std::max(la, lb) + 0.05) / (std::min(la, lb) + 0.05);
}

QColor readableOn(const QColor& designed, const QColor& background) {
    // On a light window, as the design's white, the designed colours stand as they are
    // (its red and grey reach 4:1 there); a colour made for another background does not.
    const double contrast = contrastRatio(designed, background);
    const bool designedWindow = luminance(background) >= designedBackgroundLuminance;
    if (contrast >= readableContrast || (designedWindow && contrast >= designedWindowContrast))
        return designed;
    // Black or white reaches at least 4.58 on any background.
    const QColor extreme =
        contrastRatio(Qt::black, background) >= contrastRatio(Qt::white, background)
            ? QColor(Qt::black)
            : QColor(Qt::white);
    // A colour that had to change goes on to a comfortable contrast (or as far as it can),
    // not just past the limit: black on a dark window becomes near white, not grey.
    const double wanted = std::min(comfortableContrast, contrastRatio(extreme, background));
    constexpr int steps = 40;
    for (int step = 1; step < steps; ++step) {
        const QColor variant = mixed(designed, extreme, double(step) / steps);
        // Rounded to 8 bits per channel, as it is drawn.
        const QColor drawn(variant.rgb());
        if (contrastRatio(drawn, background) >= wanted)
            return drawn;
    }
    return extreme;
}
