#include "MainWindowFixture.h"

#include "app/Startup.h"

#include <QSignalSpy>
#include <QTest>

MainWindowFixture::MainWindowFixture() {
    qputenv("CORVANE_HOME", QByteArray::fromStdString(home.path()));
    form = createWindows();
    form->setMessageBoxes(&boxes);
    finishCommands(); // the list file's load
}

void finishCommands(MainWindow& window) {
    const CommandRunner& runner = window.runner();
    QTRY_VERIFY_WITH_TIMEOUT(!runner.busy() && !window.programRunning(), 60000);
    QCoreApplication::processEvents(); // a request waiting starts from the event loop
    if (runner.busy())
        finishCommands(window);
}

bool MainWindowFixture::closeWindow() {
    QSignalSpy closed(form.get(), &MainWindow::closed);
    form->close();
    finishCommands();
    return !closed.isEmpty();
}

int MainWindowFixture::addEntry(const std::string& trn, const std::string& game) {
    const int s = list().appendEntry(trn);
    list().entries[size_t(s)].game = game;
    list().keepNewEntry();
    form->entryAdded(s);
    return s;
}
