#pragma once

#include <QObject>
#include <QTimer>

#include <array>

// The automatic check: how many minutes lie between two checks (0: off, the default),
// kept with QSettings in the user's configuration folder, and the timer that says when
// the next check is due.
class AutomaticCheck : public QObject {
    Q_OBJECT
public:
    // The intervals the user can choose from, in minutes; 0 is off.
    static constexpr std::array<int, 5> choices = {0, 5, 15, 30, 60};

    explicit AutomaticCheck(QObject* parent = nullptr);

    int minutes() const { return m_minutes; }
    bool on() const { return m_minutes > 0; }
    // The interval in milliseconds; 0 while off.
    int intervalMs() const;
    // Keeps the choice (one of `choices`; another value is taken as off) and starts
    // counting the interval anew.
    void setMinutes(int minutes);

Q_SIGNALS:
    // The interval has passed once more.
    void due();
    void changed();

private:
    void restartTimer();

    int m_minutes = 0;
    QTimer m_timer;
};
