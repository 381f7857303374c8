#pragma once

#include <QObject>

// A signal for a wait on work of the program's own (another task's login or sign-in done):
// the task that waits wakes on `given` (Wakeup::on), the task that did the work gives it.
class Notice : public QObject {
    Q_OBJECT

public:
    void give() { Q_EMIT given(); }

Q_SIGNALS:
    void given();
};
