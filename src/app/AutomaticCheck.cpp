#include "AutomaticCheck.h"

#include <QSettings>
#include <QStandardPaths>

#include <algorithm>

namespace {
const char* const minutesKey = "AutomaticCheck/Minutes";

int validMinutes(int minutes) {
    const auto& c = AutomaticCheck::choices;
    return std::find(c.begin(), c.end(), minutes) != c.end() ? minutes : 0;
}

// The settings file corvane/corvane.conf in the user's configuration folder (beside the
// key file), looked up at each use: the toolkit's own lookup is made once per run.
QSettings settings() {
    return QSettings(QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation) +
                         QStringLiteral("/corvane/corvane.conf"),
                     QSettings::IniFormat);
}

// How long one minute of the interval lasts. CORVANE_MINUTE_MS shortens it, so that the
// tests see a check of "every 5 minutes" come without waiting for it; nothing else sets it.
int minuteMs() {
    bool ok = false;
    const int shortened = qEnvironmentVariableIntValue("CORVANE_MINUTE_MS", &ok);
    return ok && shortened > 0 ? shortened : 60 * 1000;
}
} // namespace

AutomaticCheck::AutomaticCheck(QObject* parent) : QObject(parent), m_timer(this) {
    connect(&m_timer, &QTimer::timeout, this, &AutomaticCheck::due);
    m_minutes = validMinutes(settings().value(QLatin1String(minutesKey), 0).toInt());
    restartTimer();
}

void AutomaticCheck::setMinutes(int minutes) {
    m_minutes = validMinutes(minutes);
    QSettings kept = settings();
    kept.setValue(QLatin1String(minutesKey), m_minutes);
    kept.sync();
    restartTimer();
    Q_EMIT changed();
}

int AutomaticCheck::intervalMs() const {
    return m_minutes * minuteMs();
}

void AutomaticCheck::restartTimer() {
    if (on())
        m_timer.start(intervalMs());
    else
        m_timer.stop();
}
