#pragma once

#include <QDialog>

class MessageBoxes;
class QFrame;
class QGridLayout;
class QLabel;

// The About box: the program's picture, name, version, rights, support address and
// comments. Pressing the picture opens the maker's web page; the address opens a mail,
// or an error box when the desktop has no program for it.
class AboutBox : public QDialog {
    Q_OBJECT
public:
    AboutBox(QWidget* parent, MessageBoxes& boxes);

    QLabel* programIcon = nullptr;
    QLabel* versionLabel = nullptr;
    QLabel* supportLabel = nullptr;

    static constexpr const char* webPage = "https://corvane.example.org/";
    static constexpr const char* supportAddress = "support@corvane.example.org";

    void onActivated();
    void onIconPressed();
    void onSupportClicked();

protected:
    void showEvent(QShowEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    QFrame* buildPanel();
    QGridLayout* buildCaptions(QFrame* panel);

    MessageBoxes& m_boxes;
};
