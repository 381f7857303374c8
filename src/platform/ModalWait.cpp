#include "ModalWait.h"

#include <QCoro/QCoroSignal>
#include <QDialog>
#include <QPointer>

QCoro::Task<int> showModal(QDialog& dialog) {
    QPointer<QDialog> shown(&dialog);
    dialog.setWindowModality(Qt::ApplicationModal);
    dialog.show();
    const int result = co_await qCoro(&dialog, &QDialog::finished);
    co_return shown ? result : int(QDialog::Rejected);
}
