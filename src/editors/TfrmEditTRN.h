#pragma once

#include "gamelist/TTRNData.h"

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
class TForm1;

// The game entry editor: every setting of one game entry, edited in place in its slot
// of the game list. Field edits are stored by OK only; the ally strip at the bottom
// writes every ally change into the entry at once. One instance lives for the run.
class TfrmEditTRN : public QDialog {
    Q_OBJECT
public:
    explicit TfrmEditTRN(TForm1& form);

    // The slot of the entry shown; kept after the dialog closes.
    std::int32_t EditIndex = 0;

    // The entry in slot EditIndex, or nullptr when there is none. Add shows a new entry
    // before it counts as a slot of the list, so this reaches past TRNSlots.
    TTRNData* editedEntry();

    void LoadEntry(std::int32_t slot);
    void EntryChanged();
    void buOkClick();
    void buFindClick();
    void SpeedButton1Click();
    void Button2Click();

    // The ally strip.
    void SpeedButton2Click();
    void SpeedButton3Click();
    void lbAllyDblClick();

    // Where the "Find EXE" dialog starts: the folder of the TRN file of the last OK.
    std::string findExeFolder() const { return m_findExeFolder; }

    QLabel* laFile = nullptr;
    QLineEdit* ebGame = nullptr;
    QLineEdit* ebWINPLAN = nullptr;
    QToolButton* buFind = nullptr;
    QLineEdit* ebHostname = nullptr;
    QLineEdit* ebSMTP = nullptr;
    QLineEdit* ebSMTPID = nullptr;
    QLineEdit* ebSubject = nullptr;
    QLineEdit* ebReplyto = nullptr;
    QLineEdit* ebHostEmail = nullptr;
    QLineEdit* ebHostFile = nullptr;
    QLineEdit* ebRST = nullptr;
    QToolButton* SpeedButton1 = nullptr;
    QLineEdit* ebPOP3 = nullptr;
    QLineEdit* ebPOP3ID = nullptr;
    QLineEdit* ebPsswrd = nullptr;
    QLineEdit* ebToFilter = nullptr;
    QLineEdit* ebFROMFilter = nullptr;
    QLineEdit* ebSubjectFilter = nullptr;
    QLineEdit* ebAttachedFilter = nullptr;
    QCheckBox* cbDelete = nullptr;
    QHeaderView* hcAlly = nullptr;
    QListWidget* lbAlly = nullptr;
    QToolButton* SpeedButton2 = nullptr; // "+"
    QToolButton* SpeedButton3 = nullptr; // "-"
    QPushButton* buOk = nullptr;
    QPushButton* BitBtn2 = nullptr; // Cancel
    QPushButton* BitBtn1 = nullptr; // Help

    // The seventeen edit boxes with the entry field each one shows, in load order.
    struct BoxField {
        QLineEdit* TfrmEditTRN::*box;
        std::string TTRNData::*field;
    };
    static const BoxField boxFields[17];

private:
    void buildGameArea(QVBoxLayout* column);
    void buildReceivingArea(QVBoxLayout* column);
    void buildAllyStrip(QHBoxLayout* bottom);
    void buildButtons(QHBoxLayout* bottom);
    // The slot the selected ally row carries, or -1.
    int selectedAllySlot() const;
    // Puts the folder part of a chosen file into a box; nothing when cancelled.
    void browseInto(QLineEdit* box, const std::string& filter, const std::string& folder);

    TForm1& m_form;
    std::string m_findExeFolder;
};
