/*
 * Builds a QMessageBox for each request, waits for it through showModal and turns the clicked
 * button into a MessageAnswer. The box has the active window as its parent, so it can be destroyed
 * during the wait; both coroutines therefore hold it in a QPointer and test or delete it only
 * through that. The clicked button is read from the box after the wait, so the box stays alive
 * until the coroutine ends.
 */
#include "QtMessageBoxes.h"

#include "ModalWait.h"

#include <QApplication>
#include <QMessageBox>
#include <QPointer>
#include <QPushButton>
#include <QScopeGuard>

namespace {
struct Kind {
    QString title;
    QMessageBox::Icon icon;
};

// Plain leaves the switch for the last return, which gives the program's title and no icon.
Kind kindOf(MessageKind kind) {
    switch (kind) {
    case MessageKind::Warning:
        return {QStringLiteral("Warning"), QMessageBox::Warning};
    case MessageKind::Error:
        return {QStringLiteral("Error"), QMessageBox::Critical};
    case MessageKind::Information:
        return {QStringLiteral("Information"), QMessageBox::Information};
    case MessageKind::Confirmation:
        return {QStringLiteral("Confirm"), QMessageBox::Question};
    case MessageKind::Plain:
        break;
    }
    return {QString::fromStdString(programTitle()), QMessageBox::NoIcon};
}
} // namespace

QCoro::Task<MessageAnswer> QtMessageBoxes::messageBox(MessageKind kind, const std::string& text,
                                                      MessageButtons buttons) {
    const Kind k = kindOf(kind);
    // Owned here unless its window goes first (the program ending while it is open).
    const QPointer<QMessageBox> box =
        new QMessageBox(k.icon, k.title, QString::fromStdString(text), QMessageBox::NoButton,
                        QApplication::activeWindow());
    // Runs on every way out of the coroutine. When the parent has already deleted the box, data()
    // is null and the delete does nothing.
    const auto drop = qScopeGuard([&] { delete box.data(); });
    // Left to itself QMessageBox guesses the format, and a text that looks like HTML would be
    // shown as markup.
    box->setTextFormat(Qt::PlainText);
    struct Choice {
        MessageButtons flag;
        const char* caption;
        QMessageBox::ButtonRole role;
        MessageAnswer result;
    };
    const Choice choices[] = {
        {buttonYes, "&Yes", QMessageBox::YesRole, MessageAnswer::Yes},
        {buttonNo, "&No", QMessageBox::NoRole, MessageAnswer::No},
        {buttonOk, "OK", QMessageBox::AcceptRole, MessageAnswer::OK},
        {buttonCancel, "Cancel", QMessageBox::RejectRole, MessageAnswer::Cancel},
    };
    // No flags at all means a lone OK button.
    if (buttons == 0)
        buttons = buttonOk;
    std::vector<std::pair<QPushButton*, MessageAnswer>> made;
    for (const Choice& c : choices)
        if (buttons & c.flag)
            made.emplace_back(box->addButton(QString::fromLatin1(c.caption), c.role), c.result);
    // Null means the button was not asked for, which the choices below use as their test.
    auto find = [&](MessageAnswer r) -> QPushButton* {
        for (auto& [b, res] : made)
            if (res == r)
                return b;
        return nullptr;
    };
    // Enter prefers OK to Yes; Esc prefers Cancel, then No, then OK. A Yes/No box gets Yes for
    // Enter and No for Esc, and a lone OK serves both.
    QPushButton* def = find(MessageAnswer::OK) ? find(MessageAnswer::OK) : find(MessageAnswer::Yes);
    QPushButton* esc = find(MessageAnswer::Cancel) ? find(MessageAnswer::Cancel)
                       : find(MessageAnswer::No)   ? find(MessageAnswer::No)
                                                   : find(MessageAnswer::OK);
    if (def)
        box->setDefaultButton(def);
    if (esc)
        box->setEscapeButton(esc);
    co_await showModal(*box);
    for (auto& [b, res] : made)
        if (box && box->clickedButton() == b)
            co_return res;
    // No button was clicked or the box is gone, so the answer is the one Esc stands for. The
    // pointers may dangle by now: they are compared, not followed.
    for (auto& [b, res] : made)
        if (b == esc)
            co_return res;
    co_return MessageAnswer::OK;
}

QCoro::Task<> QtMessageBoxes::showDefaultError(const std::string& text) {
    const QPointer<QMessageBox> box =
        new QMessageBox(QMessageBox::Critical, QString::fromStdString(programTitle()),
                        QString::fromStdString(defaultErrorText(text)), QMessageBox::Ok,
                        QApplication::activeWindow());
    const auto drop = qScopeGuard([&] { delete box.data(); });
    box->setTextFormat(Qt::PlainText);
    co_await showModal(*box);
}
