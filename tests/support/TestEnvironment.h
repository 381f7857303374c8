#pragma once

#include <QByteArray>
#include <QtGlobal>

#include <ctime>

// Fixes the language and the time zone the tests expect (English dates, Central European
// time with its daylight saving), so a test binary run by hand reads as under CTest.
inline void pinTestEnvironment() {
    qunsetenv("LC_ALL");
    qputenv("LANG", "C.UTF-8");
    qputenv("TZ", "Europe/Berlin");
    ::tzset();
    // No test reaches the user's own keyring: one that needs a keyring starts its own.
    qunsetenv("DBUS_SESSION_BUS_ADDRESS");
}
