#pragma once

#include <QObject>

class QSocketNotifier;
class MainWindow;

// Ends the program the orderly way (MainWindow::endSession: what runs stops, the list file
// is written) when the desktop session ends or the process gets SIGTERM or SIGINT, whatever
// dialog or question is open.
class SessionEnd : public QObject {
    Q_OBJECT
public:
    explicit SessionEnd(MainWindow* mainWindow);
    ~SessionEnd() override;

private:
    MainWindow* m_mainWindow;
    QSocketNotifier* m_notifier = nullptr;
};
