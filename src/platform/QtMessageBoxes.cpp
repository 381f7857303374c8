#include "QtMessageBoxes.h"

#include <QApplication>
#include <QMessageBox>
#include <QPushButton>

namespace {
struct Kind {
    QString title;
    QMessageBox::Icon icon;
};

Kind kindOf(TMsgDlgType kind) {
    switch (kind) {
    case TMsgDlgType::Warning:
        return {QStringLiteral("Warning"), QMessageBox::Warning};
    case TMsgDlgType::Error:
        return {QStringLiteral("Error"), QMessageBox::Critical};
    case TMsgDlgType::Information:
        return {QStringLiteral("Information"), QMessageBox::Information};
    case TMsgDlgType::Confirmation:
        return {QStringLiteral("Confirm"), QMessageBox::Question};
    case TMsgDlgType::Plain:
        break;
    }
    return {QString::fromStdString(programTitle()), QMessageBox::NoIcon};
}
} // namespace

TModalResult QtMessageBoxes::messageBox(TMsgDlgType kind, const std::string& text,
                                        TMsgDlgButtons buttons) {
    const Kind k = kindOf(kind);
    QMessageBox box(k.icon, k.title, QString::fromStdString(text), QMessageBox::NoButton,
                    QApplication::activeWindow());
    box.setTextFormat(Qt::PlainText);
    struct Choice {
        TMsgDlgButtons flag;
        const char* caption;
        QMessageBox::ButtonRole role;
        TModalResult result;
    };
    const Choice choices[] = {
        {mbYes, "&Yes", QMessageBox::YesRole, TModalResult::Yes},
        {mbNo, "&No", QMessageBox::NoRole, TModalResult::No},
        {mbOK, "OK", QMessageBox::AcceptRole, TModalResult::OK},
        {mbCancel, "Cancel", QMessageBox::RejectRole, TModalResult::Cancel},
    };
    if (buttons == 0)
        buttons = mbOK;
    std::vector<std::pair<QPushButton*, TModalResult>> made;
    for (const Choice& c : choices)
        if (buttons & c.flag)
            made.emplace_back(box.addButton(QString::fromLatin1(c.caption), c.role), c.result);
    auto find = [&](TModalResult r) -> QPushButton* {
        for (auto& [b, res] : made)
            if (res == r)
                return b;
        return nullptr;
    };
    QPushButton* def = find(TModalResult::OK) ? find(TModalResult::OK) : find(TModalResult::Yes);
    QPushButton* esc = find(TModalResult::Cancel) ? find(TModalResult::Cancel)
                       : find(TModalResult::No)   ? find(TModalResult::No)
                                                  : find(TModalResult::OK);
    if (def)
        box.setDefaultButton(def);
    if (esc)
        box.setEscapeButton(esc);
    box.exec();
    for (auto& [b, res] : made)
        if (box.clickedButton() == b)
            return res;
    for (auto& [b, res] : made)
        if (b == esc)
            return res;
    return TModalResult::OK;
}

void QtMessageBoxes::showDefaultError(const std::string& text) {
    QMessageBox box(QMessageBox::Critical, QString::fromStdString(programTitle()),
                    QString::fromStdString(defaultErrorText(text)), QMessageBox::Ok,
                    QApplication::activeWindow());
    box.setTextFormat(Qt::PlainText);
    box.exec();
}
