#pragma once

#include <QCoro/QCoroTask>
#include <QDialog>

#include <cstdint>

class QComboBox;
class QLineEdit;
class QPushButton;
class GameList;
class MessageBoxes;

// The ally editor: one ally of a game entry, typed in. OK writes it into the entry at once
// (adding a slot for a new ally). One instance lives for the run.
class AllyDialog : public QDialog {
    Q_OBJECT
public:
    // boxes: for the help's error boxes.
    AllyDialog(GameList& list, MessageBoxes& boxes, QWidget* parent);

    // The ally slot edited, or -1 while a new ally is being added; after an add it
    // holds the new slot.
    std::int32_t editedAlly = -1;

    // Shows ally slot `slot` of the entry in entrySlot, or an empty new ally for -1.
    void loadAlly(std::int32_t entrySlot, std::int32_t slot);
    void onActivated();
    void onOkClicked();
    // Opens the help; a task, as a missing help file is told in a box.
    QCoro::Task<> onHelpClicked();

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
    GameList& m_list;
    MessageBoxes& m_boxes;
    std::int32_t m_entrySlot = -1; // the entry whose ally is edited
};
