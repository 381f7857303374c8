#pragma once

#include "gamelist/Keyring.h"
#include "platform/CommandReport.h"

#include <QObject>
#include <QString>

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

class EventLog;
class PasswordDialog;
class StatusPanel;

// The main window's side of what the commands report and ask, as a proxy between a
// command and its user: the status panels, the event log and the password prompt show it,
// and boxes go through the MessageBoxes seam. While the window is in the background (in
// the tray, minimised) error boxes are held back until it is opened and questions wait for
// the user; once the program ends, a question ends its command (MailStopped).
class WindowReport : public QObject, public CommandReport {
    Q_OBJECT
public:
    // What the report needs of its window.
    struct Window {
        StatusPanel* activity = nullptr;
        StatusPanel* counts = nullptr;
        StatusPanel* connection = nullptr;
        EventLog* log = nullptr;
        std::function<PasswordDialog*()> passwordDialog;
        // A command runs while the window is in the tray or minimised.
        std::function<bool()> inBackground;
        // Quit was picked or the session ends: nothing is asked any more.
        std::function<bool()> asksNoMore;
        std::function<void(int slot)> entryAdded;
        std::function<void()> entriesChanged;
        std::function<QCoro::Task<>()> keepList;
        std::function<bool()> holdsPasswords;
    };

    explicit WindowReport(Window window, QObject* parent = nullptr);
    ~WindowReport() override;

    // Message boxes go through this seam; none: the desktop's own.
    void setMessageBoxes(MessageBoxes* boxes);
    MessageBoxes& boxes() { return *m_boxes; }

    QCoro::Task<MessageAnswer> messageBox(MessageKind kind, const std::string& text,
                                          MessageButtons buttons) override;
    QCoro::Task<> showDefaultError(const std::string& text) override;
    void activity(const std::string& text) override;
    void activityBeforeWait(const std::string& text) override;
    void counts(const std::string& text) override;
    void connection(const std::string& text) override;
    void logStarted() override;
    void logLine(const std::string& text, FontStyles style, Color color) override;
    void logCompleted() override;
    QCoro::Task<std::string> askPassword(MailService service, const std::string& host,
                                         const std::string& user) override;
    void entryAdded(int slot) override;
    void entriesChanged() override;
    QCoro::Task<> keepList() override;

    // Before a question in the background: waits until the user is back at the window;
    // false when nothing is asked any more meanwhile.
    QCoro::Task<bool> waitForTheUser();
    // The user is back at the window: the questions waiting are asked now.
    void userReturned() { Q_EMIT returned(); }

    // Errors held back in the background, each logged as it comes; shown as boxes, in
    // turn, when the window is opened.
    void holdBack(const std::string& text);
    const std::vector<std::string>& errorsHeldBack() const { return m_errorsHeldBack; }
    QCoro::Task<> showErrorsHeldBack();

    // A keyring call that takes a while says so in the activity panel.
    KeyringWait keyringWait(MailStop* stop, const std::string& forWhom = {});
    bool keyringWaiting() const { return !m_activityBeforeKeyring.isNull(); }
    // The browser step of a sign-in: its text in the activity panel while it waits (from
    // the background, once the user is back), the one before when it has ended.
    QCoro::Task<> signInWaiting(std::string text);
    QCoro::Task<> showWarning(std::string text);
    // The first log of a run with stored passwords names their store (passwordStoreName)
    // once this is known.
    void setKeyringAvailable(bool available) { m_keyringAvailable = available; }

Q_SIGNALS:
    // A question waits for the user to open the window.
    void questionWaiting();
    void returned();

private:
    Window m_window;
    std::unique_ptr<MessageBoxes> m_ownBoxes;
    MessageBoxes* m_boxes = nullptr;
    std::vector<std::string> m_errorsHeldBack;
    QString m_activityBeforeKeyring; // null unless a keyring wait shows its text
    QString m_activityBeforeSignIn;  // while the browser step waits
    std::optional<bool> m_keyringAvailable;
    bool m_passwordStoreNamed = false;
};
