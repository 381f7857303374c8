/*
 * Presents the drives with check boxes and returns the root folders of those the user ticked.
 * m_drives holds the rows on offer, either set by setDriveRows or read from the system when
 * FormActivate first needs them. FormActivate copies them into the list widget, which alone holds
 * the ticks, and tickedRoots collects from the widget.
 */
#include "TfrmSelect.h"

#include <QDialogButtonBox>
#include <QLabel>
#include <QListWidget>
#include <QPushButton>
#include <QShowEvent>
#include <QVBoxLayout>

namespace {
// The item data slot for a row's root folder, which the visible text does not give in a form to
// walk from.
constexpr int rootRole = Qt::UserRole;
}

TfrmSelect::TfrmSelect(QWidget* parent) : QDialog(parent) {
    setObjectName(QStringLiteral("frmSelect"));
    setWindowTitle(QStringLiteral("Drive selection"));
    resize(335, 202);

    Label1 = new QLabel(QStringLiteral("Please select required drives to be checked :"), this);
    Label1->setObjectName(QStringLiteral("Label1"));
    clbSelect = new QListWidget(this);
    clbSelect->setObjectName(QStringLiteral("clbSelect"));
    clbSelect->setMinimumSize(313, 113);
    // Selecting concerns the highlight and is separate from ticking, so several drives can still
    // be chosen.
    clbSelect->setSelectionMode(QAbstractItemView::SingleSelection);

    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
    BitBtn1 = buttons->button(QDialogButtonBox::Ok);
    BitBtn1->setObjectName(QStringLiteral("BitBtn1"));
    BitBtn1->setDefault(true);
    BitBtn2 = buttons->button(QDialogButtonBox::Cancel);
    BitBtn2->setObjectName(QStringLiteral("BitBtn2"));
    connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);

    auto* layout = new QVBoxLayout(this);
    layout->addWidget(Label1);
    layout->addWidget(clbSelect, 1);
    layout->addWidget(buttons);
}

void TfrmSelect::setDriveRows(std::vector<DriveRow> rows) {
    // Call this before the dialog is shown, since the widget is filled from m_drives only in
    // FormActivate.
    m_drives = std::move(rows);
}

std::vector<std::string> TfrmSelect::tickedRoots() const {
    std::vector<std::string> roots;
    for (int i = 0; i < clbSelect->count(); ++i) {
        const QListWidgetItem* row = clbSelect->item(i);
        // With no row ticked, or before the first showing, the result is empty.
        if (row->checkState() == Qt::Checked)
            roots.push_back(row->data(rootRole).toString().toStdString());
    }
    return roots;
}

void TfrmSelect::FormActivate() {
    // Tests whether rows were ever set, not whether there are some: an empty vector from
    // setDriveRows gives an empty list.
    if (!m_drives)
        m_drives = driveRows();
    clbSelect->clear();
    for (const DriveRow& drive : *m_drives) {
        auto* row = new QListWidgetItem(QString::fromStdString(drive.text), clbSelect);
        row->setFlags(Qt::ItemIsEnabled | Qt::ItemIsSelectable | Qt::ItemIsUserCheckable);
        // A list item shows a check box only once it has a check state, so this is needed besides
        // the checkable flag.
        row->setCheckState(Qt::Unchecked);
        row->setData(rootRole, QString::fromStdString(drive.root));
    }
}

void TfrmSelect::showEvent(QShowEvent* event) {
    // A window brought back by the desktop (spontaneous) keeps its ticks.
    if (!event->spontaneous())
        FormActivate();
    QDialog::showEvent(event);
}
