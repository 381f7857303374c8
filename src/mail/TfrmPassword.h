#pragma once

#include <QDialog>

#include <string>

class QLabel;
class QLineEdit;
class QPushButton;

// The password prompt (POP3, or SMTP for a server that wants a login), created once and reused: it
// shows the account and asks for the password, masked. OK starts disabled and is enabled by the
// first change of the password box in the program's run; nothing disables it again.
class TfrmPassword : public QDialog {
    Q_OBJECT
public:
    explicit TfrmPassword(QWidget* parent);

    // Empties the box, shows the service's account (host and user), runs the prompt
    // modally and returns the typed text however the prompt was closed.
    std::string ask(const std::string& host, const std::string& user, const char* service);

    void ebPsswrdChange();

    QLabel* Label1 = nullptr;
    QLabel* laPOP3 = nullptr;
    QLabel* Label3 = nullptr;
    QLabel* laUserID = nullptr;
    QLabel* Label5 = nullptr;
    QLineEdit* ebPsswrd = nullptr;
    QPushButton* buOk = nullptr;
    QPushButton* BitBtn2 = nullptr;
};
