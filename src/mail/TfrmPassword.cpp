/*
 * Builds a small modal password dialog and runs it on request. The constructor creates the
 * widgets, lays them out and wires the signals once; each call of ask then refills the same
 * widgets, blocks in exec and reads the box afterwards. Typing reaches ebPsswrdChange through
 * textChanged, which unlocks OK.
 */
#include "TfrmPassword.h"

#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>

namespace {

QLabel* plainLabel(QWidget* parent, const char* name, const QString& text) {
    auto* label = new QLabel(text, parent);
    label->setObjectName(QString::fromLatin1(name));
    // Host and user are shown through these labels, so markup detection is off: a value such as
    // "<b>x</b>" appears literally.
    label->setTextFormat(Qt::PlainText);
    return label;
}

QLabel* accountLabel(QWidget* parent, const char* name) {
    QLabel* label = plainLabel(parent, name, {});
    label->setStyleSheet(QStringLiteral("color: #800000"));
    return label;
}

} // namespace

TfrmPassword::TfrmPassword(QWidget* parent) : QDialog(parent) {
    setObjectName(QStringLiteral("frmPassword"));
    setWindowTitle(QStringLiteral("Enter POP3 password"));
    setWindowFlags(Qt::Dialog | Qt::MSWindowsFixedSizeDialogHint);
    QFont boldArial(QStringLiteral("Arial"));
    boldArial.setBold(true);
    setFont(boldArial);

    Label1 = plainLabel(this, "Label1", QStringLiteral("POP3 Account"));
    laPOP3 = accountLabel(this, "laPOP3");
    Label3 = plainLabel(this, "Label3", QStringLiteral("User ID"));
    laUserID = accountLabel(this, "laUserID");
    Label5 = plainLabel(this, "Label5", QStringLiteral("Password"));
    ebPsswrd = new QLineEdit(this);
    ebPsswrd->setObjectName(QStringLiteral("ebPsswrd"));
    ebPsswrd->setEchoMode(QLineEdit::Password);
    Label5->setBuddy(ebPsswrd);

    buOk = new QPushButton(QStringLiteral("OK"), this);
    buOk->setObjectName(QStringLiteral("buOk"));
    // Enter in the password box triggers this button, but does nothing while it is disabled.
    buOk->setDefault(true);
    buOk->setEnabled(false);
    BitBtn2 = new QPushButton(QStringLiteral("Cancel"), this);
    BitBtn2->setObjectName(QStringLiteral("BitBtn2"));

    auto* grid = new QGridLayout;
    grid->addWidget(Label1, 0, 0);
    grid->addWidget(laPOP3, 0, 1);
    grid->addWidget(Label3, 1, 0);
    grid->addWidget(laUserID, 1, 1);
    grid->addWidget(Label5, 2, 0);
    grid->addWidget(ebPsswrd, 2, 1);
    grid->setColumnMinimumWidth(1, 180);
    auto* buttons = new QHBoxLayout;
    buttons->addStretch(1);
    buttons->addWidget(buOk);
    buttons->addWidget(BitBtn2);
    auto* layout = new QVBoxLayout(this);
    layout->addLayout(grid);
    layout->addLayout(buttons);
    // Keeps the dialog at its size hint, so it resizes itself when ask sets a longer host or user.
    layout->setSizeConstraint(QLayout::SetFixedSize);

    connect(ebPsswrd, &QLineEdit::textChanged, this, &TfrmPassword::ebPsswrdChange);
    connect(buOk, &QPushButton::clicked, this, &QDialog::accept);
    connect(BitBtn2, &QPushButton::clicked, this, &QDialog::reject);
}

void TfrmPassword::ebPsswrdChange() {
    buOk->setEnabled(true);
}

std::string TfrmPassword::ask(const std::string& host, const std::string& user,
                              const char* service) {
    setWindowTitle(QStringLiteral("Enter %1 password").arg(QLatin1String(service)));
    Label1->setText(QStringLiteral("%1 Account").arg(QLatin1String(service)));
    // On the first call the box is already empty, so no textChanged fires and OK stays disabled.
    ebPsswrd->clear();
    laPOP3->setText(QString::fromStdString(host));
    laUserID->setText(QString::fromStdString(user));
    // The dialog is reused, so focus could otherwise still be on the button that closed it last
    // time.
    ebPsswrd->setFocus();
    exec();
    // The result is UTF-8: a typed "é" comes back as two bytes.
    return ebPsswrd->text().toStdString();
}
