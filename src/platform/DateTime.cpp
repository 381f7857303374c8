#include "DateTime.h"

#include <QLocale>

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
    if (ms >= qint64(msPerDay)) {
        ms -= qint64(msPerDay);
        ++day;
    }
    return QDateTime(epoch.addDays(day), QTime::fromMSecsSinceStartOfDay(int(ms)));
}

SerialDateTime serialNow() {
    return toTDateTime(QDateTime::currentDateTime());
}

std::string formatDateTime(const std::string& pattern, SerialDateTime value) {
    const QDateTime t = fromTDateTime(value);
    const QLocale locale;
    const auto two = [](int v) { return QStringLiteral("%1").arg(v, 2, 10, QLatin1Char('0')); };
    const auto lower = [](char c) { return (c >= 'A' && c <= 'Z') ? char(c - 'A' + 'a') : c; };
    QString out;
    bool afterHour = false; // "m" right after "h" means minutes, as in hh:mm
    size_t i = 0;
    while (i < pattern.size()) {
        const char c = pattern[i];
        if (c == '"' || c == '\'') {
            const size_t end = pattern.find(c, i + 1);
            const size_t stop = end == std::string::npos ? pattern.size() : end;
            out += QString::fromStdString(pattern.substr(i + 1, stop - i - 1));
            i = stop == pattern.size() ? stop : stop + 1;
            continue;
        }
        const char lc = lower(c);
        size_t n = 1;
        while (i + n < pattern.size() && lower(pattern[i + n]) == lc)
            ++n;
        const QDate d = t.date();
        const QTime tm = t.time();
        switch (lc) {
        case 'd':
            out += n == 1   ? QString::number(d.day())
                   : n == 2 ? two(d.day())
                   : n == 3 ? locale.dayName(d.dayOfWeek(), QLocale::ShortFormat)
                            : locale.dayName(d.dayOfWeek(), QLocale::LongFormat);
            afterHour = false;
            break;
        case 'm':
            if (afterHour && n <= 2)
                out += n == 1 ? QString::number(tm.minute()) : two(tm.minute());
            else
                out += n == 1   ? QString::number(d.month())
                       : n == 2 ? two(d.month())
                       : n == 3 ? locale.monthName(d.month(), QLocale::ShortFormat)
                                : locale.monthName(d.month(), QLocale::LongFormat);
            afterHour = false;
            break;
        case 'y':
            out += n <= 2 ? two(d.year() % 100) : QString::number(d.year());
            afterHour = false;
            break;
        case 'h':
            out += n == 1 ? QString::number(tm.hour()) : two(tm.hour());
            afterHour = true;
            break;
        case 'n':
            out += n == 1 ? QString::number(tm.minute()) : two(tm.minute());
            break;
        case 's':
            out += n == 1 ? QString::number(tm.second()) : two(tm.second());
            break;
        default:
            out += QString::fromStdString(pattern.substr(i, n));
            break;
        }
        i += n;
    }
    return out.toStdString();
}
