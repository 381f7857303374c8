#include "ScreenSearch.h"

#include "DesktopSession.h"

#include <QProcess>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace {
bool sameColour(QRgb a, QRgb b) {
    return (a & 0xFFFFFF) == (b & 0xFFFFFF);
}
} // namespace

QRect windowOnScreen(const DesktopSession& desktop, const QString& windowId) {
    QProcess xwininfo;
    xwininfo.setProcessEnvironment(desktop.environment());
    xwininfo.start(QStringLiteral("xwininfo"), {QStringLiteral("-id"), windowId});
    if (!xwininfo.waitForFinished())
        return {};
    QRect rect;
    for (const QString& line : QString::fromUtf8(xwininfo.readAllStandardOutput()).split(u'\n')) {
        const QString name = line.section(u':', 0, 0).trimmed();
        const int value = line.section(u':', 1).trimmed().toInt();
        if (name == QLatin1String("Absolute upper-left X"))
            rect.moveLeft(value);
        else if (name == QLatin1String("Absolute upper-left Y"))
            rect.moveTop(value);
        else if (name == QLatin1String("Width"))
            rect.setWidth(value);
        else if (name == QLatin1String("Height"))
            rect.setHeight(value);
    }
    return rect;
}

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
    return QPoint(int(sumX / count), int(sumY / count));
}

std::optional<int> firstRunOfColour(const QImage& screen, const QRect& area, int x, QRgb colour,
                                    int rows) {
    const QRect inside = area & screen.rect();
    int run = 0;
    for (int y = inside.top(); y <= inside.bottom(); ++y) {
        run = sameColour(screen.pixel(x, y), colour) ? run + 1 : 0;
        if (run == rows)
            return y - rows + 1;
    }
    return std::nullopt;
}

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
    tesseract.start(QStringLiteral("tesseract"), {picture, QStringLiteral("-")});
    if (!tesseract.waitForFinished() || tesseract.exitCode() != 0) {
        ADD_FAILURE() << "tesseract could not read the screen: "
                      << tesseract.errorString().toStdString()
                      << tesseract.readAllStandardError().toStdString();
        return {};
    }
    return QString::fromUtf8(tesseract.readAllStandardOutput());
}

bool clickFirstGameRow(const DesktopSession& desktop, const QString& mainWindow, int count) {
    const QRect window = windowOnScreen(desktop, mainWindow);
    const QImage screen = desktop.screenshot(QStringLiteral("before-row-click"));
    const int x = window.right() - 30;
    const std::optional<int> listTop = firstRunOfColour(screen, window, x, qRgb(255, 255, 255), 12);
    if (!listTop)
        return false;
    desktop.click(mainWindow, x - window.left(), *listTop - window.top() + 8, count);
    return true;
}
