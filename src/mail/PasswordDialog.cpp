/*
 * Builds a small modal prompt once and refills it for each question. The constructor lays out the
 * widgets and wires their signals; ask() then sets the title, captions and account, waits for the
 * dialog to close and reads the box. The text is returned as it stands, so the caller gets no sign
 * of which button closed the prompt.
 */
#include "PasswordDialog.h"

#include "platform/ModalWait.h"

#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>

namespace {

QLabel* plainLabel(QWidget* parent, const char* name, const QString& text) {
    auto* label = new QLabel(text, parent);
    label->setObjectName(QString::fromLatin1(name));
    // Host and user come from outside the dialog; with Qt's automatic format, text that looks like
    // markup would be rendered instead of shown literally.
    label->setTextFormat(Qt::PlainText);
    return label;
}

QLabel* valueLabel(QWidget* parent, const char* name) {
    QLabel* label = plainLabel(parent, name, {});
    label->setStyleSheet(QStringLiteral("color: #800000"));
    return label;
}

} // namespace

PasswordDialog::PasswordDialog(QWidget* parent) : QDialog(parent) {
    setObjectName(QStringLiteral("frmPassword"));
    setWindowTitle(QStringLiteral("Enter POP3 password"));
    setWindowFlags(Qt::Dialog | Qt::MSWindowsFixedSizeDialogHint);
    QFont boldArial(QStringLiteral("Arial"));
    boldArial.setBold(true);
    setFont(boldArial);

    accountLabel = plainLabel(this, "Label1", QStringLiteral("POP3 Account"));
    serverLabel = valueLabel(this, "laPOP3");
    userCaptionLabel = plainLabel(this, "Label3", QStringLiteral("User ID"));
    userLabel = valueLabel(this, "laUserID");
    passwordCaptionLabel = plainLabel(this, "Label5", QStringLiteral("Password"));
    passwordEdit = new QLineEdit(this);
    passwordEdit->setObjectName(QStringLiteral("ebPsswrd"));
    passwordEdit->setEchoMode(QLineEdit::Password);
    passwordCaptionLabel->setBuddy(passwordEdit);

    okButton = new QPushButton(QStringLiteral("OK"), this);
    okButton->setObjectName(QStringLiteral("buOk"));
    okButton->setDefault(true);
    okButton->setEnabled(false);
    cancelButton = new QPushButton(QStringLiteral("Cancel"), this);
    cancelButton->setObjectName(QStringLiteral("BitBtn2"));

    auto* grid = new QGridLayout;
    grid->addWidget(accountLabel, 0, 0);
    grid->addWidget(serverLabel, 0, 1);
    grid->addWidget(userCaptionLabel, 1, 0);
    grid->addWidget(userLabel, 1, 1);
    grid->addWidget(passwordCaptionLabel, 2, 0);
    grid->addWidget(passwordEdit, 2, 1);
    // The value labels start empty, so the minimum keeps the column wide enough for short names.
    grid->setColumnMinimumWidth(1, 180);
    auto* buttons = new QHBoxLayout;
    buttons->addStretch(1);
    buttons->addWidget(okButton);
    buttons->addWidget(cancelButton);
    auto* layout = new QVBoxLayout(this);
    layout->addLayout(grid);
    layout->addLayout(buttons);
    // The dialog follows its layout's size hint, so it grows for a long host name and the user
    // cannot resize it.
    layout->setSizeConstraint(QLayout::SetFixedSize);

    connect(passwordEdit, &QLineEdit::textChanged, this, &PasswordDialog::ebPsswrdChange);
    connect(okButton, &QPushButton::clicked, this, &QDialog::accept);
    connect(cancelButton, &QPushButton::clicked, this, &QDialog::reject);
}

// Runs on any change, including one that empties the box: typing one character and deleting it
// leaves OK enabled, and an empty password can be confirmed.
void PasswordDialog::ebPsswrdChange() {
    okButton->setEnabled(true);
}

QCoro::Task<std::string> PasswordDialog::ask(std::string host, std::string user,
                                             const char* service) {
    // The service name fills both texts: "SMTP" gives "Enter SMTP password" and "SMTP Account",
    // replacing the POP3 wording set at construction.
    setWindowTitle(QStringLiteral("Enter %1 password").arg(QLatin1String(service)));
    accountLabel->setText(QStringLiteral("%1 Account").arg(QLatin1String(service)));
    passwordEdit->clear();
    serverLabel->setText(QString::fromStdString(host));
    userLabel->setText(QString::fromStdString(user));
    passwordEdit->setFocus();
    const QPointer<QLineEdit> typed(passwordEdit); // gone with a window closed meanwhile
    co_await showModal(*this);
    // After the wait only this local pointer is used, not the dialog's members, as the dialog may
    // have been destroyed. An empty result therefore means either an empty box or a vanished one.
    co_return typed ? typed->text().toStdString() : std::string();
}
