/*
 * Builds the program's windows for a test, setting CORVANE_HOME before createWindows so that they
 * start with the private folder in the environment.
 */
#include "MainWindowFixture.h"

#include "app/Startup.h"

MainWindowFixture::MainWindowFixture() {
    qputenv("CORVANE_HOME", QByteArray::fromStdString(home.path()));
    form = createWindows();
    form->setMessageBoxes(&boxes);
}

int MainWindowFixture::addEntry(const std::string& trn, const std::string& game) {
    const int s = list().appendEntry(trn);
    list().entries[size_t(s)].game = game;
    list().keepNewEntry();
    form->entryAdded(s);
    return s;
}
