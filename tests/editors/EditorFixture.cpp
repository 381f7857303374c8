/*
 * Lets tests work the main window and its editors without a user: allies are written straight into
 * an entry, rows are chosen through the views, and a timer acts on a modal dialog while the
 * opening call is still blocked.
 */
#include "EditorFixture.h"
#include "views/GameListModel.h"

#include <QApplication>
#include <QDialog>
#include <QDir>
#include <QListWidget>

#include <gtest/gtest.h>

EditorFixture::EditorFixture() {
    form->setFileDialogs(&files);
}

void EditorFixture::addAlly(int slot, const std::string& address, std::uint8_t forward) {
    GameEntry& entry = list().entries[size_t(slot)];
    // Cuts off or adds slots so that back() is the first unused one: with allySlots at 2 the array
    // becomes 3 long and the ally lands at index 2.
    entry.allies.resize(size_t(entry.allySlots + 1));
    entry.allies.back() = Ally{address, "", "", forward, false};
    ++entry.allySlots;
    ++entry.allyCount;
}

std::vector<std::string> EditorFixture::rowTexts() const {
    std::vector<std::string> out;
    for (int i = 0; i < form->listRows->rowCount(); ++i)
        out.push_back(form->listRows->index(i).data().toString().toStdString());
    return out;
}

void EditorFixture::selectRow(int position) {
    form->listView->setCurrentIndex(form->listRows->index(position));
}

void EditorFixture::selectAllyRow(int position) {
    editor().allyList->setCurrentRow(position);
}

OnNextModal::OnNextModal(std::function<void(QDialog&)> act) {
    m_timer.setSingleShot(true);
    QObject::connect(&m_timer, &QTimer::timeout, [this, act = std::move(act)] {
        auto* dialog = qobject_cast<QDialog*>(QApplication::activeModalWidget());
        if (!dialog) {
            ADD_FAILURE() << "no modal dialog is open";
            return;
        }
        m_ran = true;
        act(*dialog);
        if (dialog->isVisible())
            dialog->reject();
    });
    // Zero delay fires at the next event processing, so create this object just before the call
    // that opens the dialog; events handled earlier would find no dialog and fail the test.
    m_timer.start(0);
}

void saveScreenshot(QWidget& widget, const char* name) {
    const QString folder = QStringLiteral(CORVANE_SCREENSHOT_DIR);
    QDir().mkpath(folder);
    const QString file = folder + QLatin1Char('/') + QLatin1String(name) + QStringLiteral(".png");
    EXPECT_TRUE(widget.grab().save(file)) << file.toStdString();
}
