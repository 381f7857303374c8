#pragma once

#include "DriveList.h"

#include <QDialog>

#include <optional>
#include <string>
#include <vector>

class QLabel;
class QListWidget;
class QPushButton;

// The drive selection of the Scan command: a check list of the drives, every row
// unticked each time the dialog is shown, with OK and Cancel.
class DriveSelectionDialog : public QDialog {
    Q_OBJECT
public:
    explicit DriveSelectionDialog(QWidget* parent = nullptr);

    QLabel* promptLabel = nullptr;
    QListWidget* driveList = nullptr;
    QPushButton* okButton = nullptr;     // OK
    QPushButton* cancelButton = nullptr; // Cancel

    // The drives offered. They are read from the system once, at the first showing,
    // unless given here before; a test gives its own folders this way.
    void setDriveRows(std::vector<DriveRow> rows);

    // The roots of the ticked rows, top to bottom.
    std::vector<std::string> tickedRoots() const;

    // Fills the list afresh with the drives, all unticked.
    void onActivated();

protected:
    void showEvent(QShowEvent* event) override;

private:
    std::optional<std::vector<DriveRow>> m_drives;
};
