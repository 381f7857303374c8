#pragma once

#include <QDialog>

#include <cstdint>

class QComboBox;
class QLineEdit;
class QPushButton;
class TForm1;

// The ally editor: one ally of the entry the entry editor shows, typed in. OK writes it
// into the entry at once (adding a slot for a new ally). One instance lives for the run.
class TfrmEditAlly : public QDialog {
    Q_OBJECT
public:
    explicit TfrmEditAlly(TForm1& form);

    // The ally slot edited, or -1 while a new ally is being added; after an add it
    // holds the new slot.
    std::int32_t AllyIndex = -1;

    void LoadAlly(std::int32_t slot);
    void FormActivate();
    void buOkClick();
    void BitBtn1Click();

    QLineEdit* ebAlly = nullptr;
    QLineEdit* ebFile = nullptr;
    QLineEdit* ebSubject = nullptr;
    QComboBox* cbForward = nullptr;
    QPushButton* buOk = nullptr;
    QPushButton* BitBtn2 = nullptr; // Cancel
    QPushButton* BitBtn1 = nullptr; // Help

protected:
    void showEvent(QShowEvent* event) override;

private:
    TForm1& m_form;
};
