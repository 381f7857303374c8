/*
 * Gives the editor tests list data to work on and answers for the modal dialogs they open. An
 * OnNextModal filters the application's events; the next modal dialog shown starts its timer, and
 * the timer runs the test's action from the event loop. It must therefore exist before the click
 * or command that opens the dialog.
 */
#include "EditorFixture.h"
#include "views/GameListModel.h"

#include <QAbstractButton>
#include <QApplication>
#include <QCoro/QCoroSignal>
#include <QDialog>
#include <QListWidget>

#include <gtest/gtest.h>

EditorFixture::EditorFixture() {
    form->setFileDialogs(&files);
}

void EditorFixture::addAlly(int slot, const std::string& address, std::uint8_t forward) {
    GameEntry& entry = list().entries[size_t(slot)];
    // The size follows allySlots, so the new ally lands at that index: with one slot in use the
    // vector becomes two long and back() is allies[1].
    entry.allies.resize(size_t(entry.allySlots + 1));
    entry.allies.back() = Ally{address, "", "", forward, false};
    ++entry.allySlots;
    ++entry.allyCount;
}

std::vector<std::string> EditorFixture::rowTexts() const {
    std::vector<std::string> out;
    const GameListModel& model = rows();
    for (int i = 0; i < model.rowCount(); ++i)
        out.push_back(model.index(i).data().toString().toStdString());
    return out;
}

void EditorFixture::selectRow(int position) {
    listView().setCurrentIndex(rows().index(position));
}

void EditorFixture::selectAllyRow(int position) {
    editor().allyList->setCurrentRow(position);
}

OnNextModal::OnNextModal(std::function<void(QDialog&)> act) : m_act(std::move(act)) {
    m_timer.setSingleShot(true);
    QObject::connect(&m_timer, &QTimer::timeout, this, &OnNextModal::act);
    qApp->installEventFilter(this);
}

OnNextModal::~OnNextModal() {
    qApp->removeEventFilter(this);
}

bool OnNextModal::eventFilter(QObject* watched, QEvent* event) {
    auto* dialog = qobject_cast<QDialog*>(watched);
    if (event->type() == QEvent::Show && !event->spontaneous() && dialog && dialog->isWindow() &&
        dialog->windowModality() != Qt::NonModal && !m_dialog) {
        m_dialog = dialog;
        // Unhooked at the first match, so a dialog opened from within the action is left to an
        // OnNextModal made there.
        qApp->removeEventFilter(this);
        m_timer.start(0); // once the showing is complete
    }
    return false;
}

void OnNextModal::act() {
    if (!m_dialog || m_dialog != QApplication::activeModalWidget()) {
        ADD_FAILURE() << "the modal dialog is not up";
        return;
    }
    m_ran = true;
    m_act(*m_dialog);
    if (m_dialog && m_dialog->isVisible())
        m_dialog->reject();
}

void clickThroughDialog(QAbstractButton& button, QDialog& dialog) {
    // The handler's wait for the answer was connected first, so it resumes first.
    auto answered = qCoro(&dialog, &QDialog::finished);
    button.click();
    // The zero timer fires only from an event loop, so the dialog is still up here. Had none
    // opened, the wait below would never end.
    ASSERT_TRUE(dialog.isVisible()) << "the button opened no dialog";
    QCoro::waitFor(std::move(answered));
}
