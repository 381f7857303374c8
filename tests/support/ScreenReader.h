#pragma once

#include <QString>
#include <QStringList>

// Reading what a program on the test desktop shows as a screen reader does, through AT-SPI,
// rather than from pixels: every PrivateBus carries the accessibility bus's launcher
// (at-spi-bus-launcher), and CorvaneProcess starts the program with its accessibility on,
// so its widgets are objects on that bus with their texts.

// The texts of the program whose process id is `pid`, on the session bus at `busAddress`:
// each object's accessible name and, for text views and fields, its text, in the order of
// its windows' trees, one entry each (empty ones left out). Empty while the program has not
// put its windows there yet.
QStringList accessibleTexts(const QString& busAddress, qint64 pid);
