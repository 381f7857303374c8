/*
 * Finds things on a screenshot by pixel colour, and reads text by handing an enlarged copy to
 * tesseract. The colour searches first cut the area down to the screenshot, so they read no pixel
 * outside it.
 */
#include "ScreenSearch.h"

#include "DesktopSession.h"

#include <QProcess>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace {
// The mask drops the alpha byte, so 0xFFCC0000 and 0x00CC0000 count as the same colour.
bool sameColour(QRgb a, QRgb b) {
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
    // The mean is rounded down: columns 10 and 11 give 10. With scattered pixels the point may lie
    // on another colour.
    return QPoint(int(sumX / count), int(sumY / count));
}

// Comparing within a row allows a background that changes from row to row. The right edge itself
// must be background, since it is the reference.
std::optional<int> rightmostDrawn(const QImage& screen, const QRect& area) {
    const QRect inside = area & screen.rect();
    for (int x = inside.right(); x >= inside.left(); --x)
        for (int y = inside.top(); y <= inside.bottom(); ++y)
            if (!sameColour(screen.pixel(x, y), screen.pixel(inside.right(), y)))
                return x;
    return std::nullopt;
}

QString textOnScreen(const QImage& screen, const QRect& area) {
    const QTemporaryDir folder;
    const QString picture = folder.filePath(QStringLiteral("area.png"));
    screen.copy(area)
        .scaled(area.size() * 3, Qt::IgnoreAspectRatio, Qt::SmoothTransformation)
        .save(picture);
    QProcess tesseract;
    // One thread: its worker threads spin for every core, so a few readings at once (test
    // binaries run side by side) took each other's cores and ran many times longer.
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("OMP_THREAD_LIMIT"), QStringLiteral("1"));
    tesseract.setProcessEnvironment(env);
    tesseract.start(QStringLiteral("tesseract"), {picture, QStringLiteral("-")});
    if (!tesseract.waitForFinished() || tesseract.exitCode() != 0) {
        // ADD_FAILURE marks the test as failed but lets it go on, so the caller then receives an
        // empty text.
        ADD_FAILURE() << "tesseract could not read the screen: "
                      << tesseract.errorString().toStdString()
                      << tesseract.readAllStandardError().toStdString();
        return {};
    }
    return QString::fromUtf8(tesseract.readAllStandardOutput());
}
