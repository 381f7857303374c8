#pragma once

#include <QDialog>

#include <QCoro/QCoroTask>

#include <string>

class QLabel;
class QLineEdit;
class QPushButton;

// The password prompt (POP3, or SMTP for a server that wants a login), created once and reused: it
// shows the account and asks for the password, masked. OK starts disabled and is enabled by the
// first change of the password box in the program's run; nothing disables it again.
class PasswordDialog : public QDialog {
    Q_OBJECT
public:
    explicit PasswordDialog(QWidget* parent);

    // Empties the box, shows the service's account (host and user), shows the prompt
    // modally, waits for it on the event loop and returns the typed text however the
    // prompt was closed.
    QCoro::Task<std::string> ask(std::string host, std::string user, const char* service);

    void ebPsswrdChange();

    QLabel* accountLabel = nullptr;
    QLabel* serverLabel = nullptr;
    QLabel* userCaptionLabel = nullptr;
    QLabel* userLabel = nullptr;
    QLabel* passwordCaptionLabel = nullptr;
    QLineEdit* passwordEdit = nullptr;
    QPushButton* okButton = nullptr;
    QPushButton* cancelButton = nullptr;
};
