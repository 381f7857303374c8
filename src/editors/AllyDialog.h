#pragma once

#include <QDialog>

#include <cstdint>

class QComboBox;
class QLineEdit;
class QPushButton;
class MainWindow;

// The ally editor: one ally of the entry the entry editor shows, typed in. OK writes it
// into the entry at once (adding a slot for a new ally). One instance lives for the run.
class AllyDialog : public QDialog {
    Q_OBJECT
public:
    explicit AllyDialog(MainWindow& form);

    // The ally slot edited, or -1 while a new ally is being added; after an add it
    // holds the new slot.
    std::int32_t editedAlly = -1;

    void loadAlly(std::int32_t slot);
    void onActivated();
    void onOkClicked();
    void onHelpClicked();

    QLineEdit* addressEdit = nullptr;
    QLineEdit* attachmentFilterEdit = nullptr;
    QLineEdit* subjectEdit = nullptr;
    QComboBox* forwardBox = nullptr;
    QPushButton* okButton = nullptr;
    QPushButton* cancelButton = nullptr; // Cancel
    QPushButton* helpButton = nullptr;   // Help

protected:
    void showEvent(QShowEvent* event) override;

private:
    MainWindow& m_form;
};
