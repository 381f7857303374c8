#pragma once

#include <QObject>

class QSocketNotifier;
class QWidget;

// Closes the main window the normal way (writing the list file) when the desktop session
// ends or the process gets SIGTERM or SIGINT.
class SessionEnd : public QObject {
    Q_OBJECT
public:
    explicit SessionEnd(QWidget* mainWindow);
    ~SessionEnd() override;

private:
    void closeMainWindow();

    QWidget* m_mainWindow;
    QSocketNotifier* m_notifier = nullptr;
};
