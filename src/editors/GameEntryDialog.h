#pragma once

#include "gamelist/GameEntry.h"

#include <QCoro/QCoroTask>
#include <QDialog>

#include <cstdint>
#include <string>

class QCheckBox;
class QHBoxLayout;
class QHeaderView;
class QLabel;
class QLineEdit;
class QListWidget;
class QPushButton;
class QToolButton;
class QVBoxLayout;
class AllyDialog;
class FileDialogs;
class GameList;
class MessageBoxes;

// The game entry editor: every setting of one game entry, edited in place in its slot
// of the game list. Field edits are stored by OK only; the ally strip at the bottom
// writes every ally change into the entry at once. One instance lives for the run.
class GameEntryDialog : public QDialog {
    Q_OBJECT
public:
    // Edits the entries of list; browses with files, asks and reports help errors with
    // boxes, and edits an ally in allyEditor.
    GameEntryDialog(GameList& list, FileDialogs& files, MessageBoxes& boxes, AllyDialog& allyEditor,
                    QWidget* parent);

    // The slot of the entry shown; kept after the dialog closes.
    std::int32_t editedSlot = 0;

    // The entry in slot editedSlot, or nullptr when there is none. Add shows a new entry
    // before it counts as a slot of the list, so this reaches past usedSlots.
    GameEntry* editedEntry();

    // Shows the entry in slot (its stored password opened first, which may wait for the
    // keyring; a KeyringError escapes), every use opening with OK disabled.
    QCoro::Task<> loadEntry(std::int32_t slot);
    void onEntryChanged();
    void onOkClicked();
    // The handlers that wait for a dialog or a box are tasks; connected as slots, each
    // runs to its end on its own.
    QCoro::Task<> onFindClicked();
    QCoro::Task<> onBrowseResultFolderClicked();
    QCoro::Task<> onHelpClicked();

    // The ally strip.
    QCoro::Task<> onAddAllyClicked();
    void onRemoveAllyClicked();
    QCoro::Task<> onAllyDoubleClicked();

    // Where the "Find EXE" dialog starts: the folder of the TRN file of the last OK.
    std::string findExeFolder() const { return m_findExeFolder; }

    QLabel* turnFileLabel = nullptr;
    QLineEdit* gameEdit = nullptr;
    QLineEdit* clientFolderEdit = nullptr;
    QToolButton* findButton = nullptr;
    QLineEdit* hostNameEdit = nullptr;
    QLineEdit* smtpServerEdit = nullptr;
    QLineEdit* smtpUserEdit = nullptr;
    QLineEdit* subjectEdit = nullptr;
    QLineEdit* replyToEdit = nullptr;
    QLineEdit* hostAddressEdit = nullptr;
    QLineEdit* hostFileNameEdit = nullptr;
    QLineEdit* resultFolderEdit = nullptr;
    QToolButton* browseResultFolderButton = nullptr;
    QLineEdit* pop3ServerEdit = nullptr;
    QLineEdit* pop3UserEdit = nullptr;
    QLineEdit* passwordEdit = nullptr;
    QLineEdit* toFilterEdit = nullptr;
    QLineEdit* fromFilterEdit = nullptr;
    QLineEdit* subjectFilterEdit = nullptr;
    QLineEdit* attachmentFilterEdit = nullptr;
    QCheckBox* deleteOnSuccessBox = nullptr;
    QHeaderView* allyHeader = nullptr;
    QListWidget* allyList = nullptr;
    QToolButton* addAllyButton = nullptr;    // "+"
    QToolButton* removeAllyButton = nullptr; // "-"
    QPushButton* okButton = nullptr;
    QPushButton* cancelButton = nullptr; // Cancel
    QPushButton* helpButton = nullptr;   // Help

    // The seventeen edit boxes with the entry field each one shows, in load order.
    struct BoxField {
        QLineEdit* GameEntryDialog::*box;
        std::string GameEntry::*field;
    };
    static const BoxField boxFields[17];

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void buildGameArea(QVBoxLayout* column);
    void buildReceivingArea(QVBoxLayout* column);
    void buildAllyStrip(QHBoxLayout* bottom);
    void buildButtons(QHBoxLayout* bottom);
    void connectControls();
    // The slot the selected ally row carries, or -1.
    int selectedAllySlot() const;
    // Puts the folder part of a chosen file into a box; nothing when cancelled.
    QCoro::Task<> browseInto(QLineEdit* box, std::string filter, std::string folder);

    GameList& m_list;
    FileDialogs& m_files;
    MessageBoxes& m_boxes;
    AllyDialog& m_allyEditor;
    std::string m_findExeFolder;
};
