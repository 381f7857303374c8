/*
 * Offers the drives as a check list and hands back the roots of the ticked ones. Showing the
 * dialog runs onActivated, which rebuilds the rows from m_drives; each row carries its root as
 * hidden item data, and tickedRoots reads it from there. The rows are rebuilt on showing and not
 * on closing, so the ticks can still be read after the dialog has been accepted.
 */
#include "DriveSelectionDialog.h"

#include <QDialogButtonBox>
#include <QLabel>
#include <QListWidget>
#include <QPushButton>
#include <QShowEvent>
#include <QVBoxLayout>

namespace {
constexpr int rootRole = Qt::UserRole;
}

DriveSelectionDialog::DriveSelectionDialog(QWidget* parent) : QDialog(parent) {
    setObjectName(QStringLiteral("frmSelect"));
    setWindowTitle(QStringLiteral("Drive selection"));
    resize(335, 202);

    promptLabel = new QLabel(QStringLiteral("Please select required drives to be checked :"), this);
    promptLabel->setObjectName(QStringLiteral("Label1"));
    driveList = new QListWidget(this);
    driveList->setObjectName(QStringLiteral("clbSelect"));
    driveList->setMinimumSize(313, 113);
    // This limits the highlighted row only; any number of rows can be ticked.
    driveList->setSelectionMode(QAbstractItemView::SingleSelection);

    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
    okButton = buttons->button(QDialogButtonBox::Ok);
    okButton->setObjectName(QStringLiteral("BitBtn1"));
    okButton->setDefault(true);
    cancelButton = buttons->button(QDialogButtonBox::Cancel);
    cancelButton->setObjectName(QStringLiteral("BitBtn2"));
    connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);

    auto* layout = new QVBoxLayout(this);
    layout->addWidget(promptLabel);
    layout->addWidget(driveList, 1);
    layout->addWidget(buttons);
}

void DriveSelectionDialog::setDriveRows(std::vector<DriveRow> rows) {
    // A list already on screen stays as it is; the new rows appear at the next fill.
    m_drives = std::move(rows);
}

std::vector<std::string> DriveSelectionDialog::tickedRoots() const {
    std::vector<std::string> roots;
    for (int i = 0; i < driveList->count(); ++i) {
        const QListWidgetItem* row = driveList->item(i);
        if (row->checkState() == Qt::Checked)
            roots.push_back(row->data(rootRole).toString().toStdString());
    }
    return roots;
}

void DriveSelectionDialog::onActivated() {
    // An empty vector set beforehand counts as given, so the system is not asked then. Once read,
    // the drives are kept for the life of the dialog.
    if (!m_drives)
        m_drives = driveRows();
    // Deletes the old items together with their ticks; otherwise each showing would add the drives
    // again.
    driveList->clear();
    for (const DriveRow& drive : *m_drives) {
        // Passing the list as parent appends the row and gives the list ownership of it.
        auto* row = new QListWidgetItem(QString::fromStdString(drive.text), driveList);
        row->setFlags(Qt::ItemIsEnabled | Qt::ItemIsSelectable | Qt::ItemIsUserCheckable);
        row->setCheckState(Qt::Unchecked);
        row->setData(rootRole, QString::fromStdString(drive.root));
    }
}

void DriveSelectionDialog::showEvent(QShowEvent* event) {
    // A window brought back by the desktop (spontaneous) keeps its ticks.
    if (!event->spontaneous())
        onActivated();
    QDialog::showEvent(event);
}
