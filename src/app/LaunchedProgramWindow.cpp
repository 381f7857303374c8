#include "LaunchedProgramWindow.h"

#include "MainWindow.h"

#include <QGuiApplication>
#include <QTimer>
#include <QWindow>

namespace {
// Wayland's shell has no request to bring a minimised window back, so there the
// wrapper mode hides the window instead and shows it again.
bool platformRestoresMinimisedWindows() {
    return !QGuiApplication::platformName().startsWith(QLatin1String("wayland"));
}

// On X11 a separate program, the window manager, minimises the window, when it gets to
// the request.
bool windowManagerMinimises() {
    return QGuiApplication::platformName() == QLatin1String("xcb");
}

// The window manager takes a minimise in its own time. A restore asked before it did finds
// the window still on the screen, so there is nothing to bring back, and the minimise,
// taken after it, would leave the window hidden. This restores the window once it has
// left the screen, or after a while when it never does (no window manager, or one that
// keeps windows up).
class RestoreOnceMinimised : public QObject {
public:
    explicit RestoreOnceMinimised(QWidget& form) : QObject(&form), m_form(form) {
        form.windowHandle()->installEventFilter(this);
        QTimer::singleShot(giveUpMs, this, &RestoreOnceMinimised::restore);
    }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (watched == m_form.windowHandle() && event->type() == QEvent::Expose &&
            !m_form.windowHandle()->isExposed())
            QMetaObject::invokeMethod(this, &RestoreOnceMinimised::restore, Qt::QueuedConnection);
        return false;
    }

private:
    static constexpr int giveUpMs = 3000;
    void restore() {
        if (m_done)
            return;
        m_done = true;
        m_form.showNormal();
        deleteLater();
    }
    QWidget& m_form;
    bool m_done = false;
};

} // namespace

void LaunchedProgramWindow::hideWhileRunning() {
    m_form.hide();
}

void LaunchedProgramWindow::showAfterRunning() {
    m_form.show();
}

void LaunchedProgramWindow::minimise() {
    if (platformRestoresMinimisedWindows())
        m_form.showMinimized();
    else
        m_form.hide();
}

void LaunchedProgramWindow::restore() {
    const QWindow* shown = m_form.windowHandle();
    if (windowManagerMinimises() && shown && shown->isExposed())
        new RestoreOnceMinimised(m_form); // the minimise is not taken yet
    else
        m_form.showNormal();
}

void LaunchedProgramWindow::endWithoutSaving() {
    m_form.endWithoutSaving();
}
