#include "ModalWait.h"

#include "Wakeup.h"

#include <QDialog>
#include <QPointer>

#include <optional>

// The task resumes from the event loop, after the dialog's own finishing has returned:
// a caller may then delete the dialog.
QCoro::Task<int> showModal(QDialog& dialog) {
    const QPointer<QDialog> shown(&dialog);
    std::optional<int> result;
    Wakeup wakeup;
    QObject answers; // the connection ends with the wait
    QObject::connect(&dialog, &QDialog::finished, &answers, [&](int r) {
        result = r;
        wakeup.wake();
    });
    wakeup.on(&dialog, &QObject::destroyed);
    dialog.setWindowModality(Qt::ApplicationModal);
    dialog.show();
    while (!result && shown)
        co_await wakeup;
    co_return result.value_or(int(QDialog::Rejected));
}
