/*
 * Converts between QDateTime and a day count, splitting the count at its floor so that the
 * fraction stays a time of day.
 */
#include "DateTime.h"

#include <cmath>

namespace {
const QDate epoch(1899, 12, 30);
constexpr double msPerDay = 86400000.0;
} // namespace

SerialDateTime toTDateTime(const QDateTime& local) {
    const QDateTime t = local.toLocalTime();
    const double days = epoch.daysTo(t.date());
    return days + t.time().msecsSinceStartOfDay() / msPerDay;
}

QDateTime fromTDateTime(SerialDateTime value) {
    const double whole = std::floor(value);
    qint64 ms = std::llround((value - whole) * msPerDay);
    qint64 day = static_cast<qint64>(whole);
    // Rounding can reach a full day: 0.999999999 gives 86400000 ms, one past QTime's last value,
    // so it becomes midnight of the next date.
    if (ms >= qint64(msPerDay)) {
        ms -= qint64(msPerDay);
        ++day;
    }
    return QDateTime(epoch.addDays(day), QTime::fromMSecsSinceStartOfDay(int(ms)));
}

SerialDateTime serialNow() {
    return toTDateTime(QDateTime::currentDateTime());
}
