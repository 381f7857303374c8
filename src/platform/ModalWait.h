#pragma once

#include <QCoro/QCoroTask>

class QDialog;

// Shows the dialog modal for the whole program, as exec() would, and waits for its answer
// (the result it finished with) on the one event loop. A dialog closed from outside (the
// program ending) answers Rejected.
QCoro::Task<int> showModal(QDialog& dialog);
