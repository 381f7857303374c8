/*
 * Turns what a command reports into panel texts and log lines, and suspends the command's
 * coroutine when it asks something while the window is in the background. Questions pass through
 * waitForTheUser, which goes on at the returned signal; an error that only tells is logged and
 * queued instead, and showErrorsHeldBack empties the queue. The program may begin to end during a
 * wait, so asksNoMore is read again afterwards, and MailStopped then unwinds the command that
 * asked.
 */
#include "WindowReport.h"

#include "StatusPanel.h"
#include "mail/MailError.h"
#include "mail/PasswordDialog.h"
#include "platform/FileSystem.h"
#include "platform/QtMessageBoxes.h"
#include "views/EventLog.h"

#include <QCoro/QCoroSignal>

#include <utility>

namespace {
const char* const keyringWaitText = "Waiting for the desktop's keyring: unlock it, or press Escape";
} // namespace

// m_boxes takes its pointer from m_ownBoxes, so m_ownBoxes must stay declared before it in the
// class.
WindowReport::WindowReport(Window window, QObject* parent)
    : QObject(parent), m_window(std::move(window)), m_ownBoxes(std::make_unique<QtMessageBoxes>()),
      m_boxes(m_ownBoxes.get()) {}

WindowReport::~WindowReport() = default;

// The boxes passed in are not owned and must outlive their use here; null goes back to the
// report's own.
void WindowReport::setMessageBoxes(MessageBoxes* boxes) {
    m_boxes = boxes ? boxes : m_ownBoxes.get();
}

// An error box only tells: in the background it is held back, and the command goes on.
QCoro::Task<MessageAnswer> WindowReport::messageBox(MessageKind kind, const std::string& text,
                                                    MessageButtons buttons) {
    // No buttons at all counts as OK alone. An error with Yes and No is a real question: its
    // answer steers the command, so it waits for the user.
    const bool onlyTells = kind == MessageKind::Error && (buttons == buttonOk || buttons == 0);
    if (onlyTells && m_window.inBackground()) {
        holdBack(text);
        co_return MessageAnswer::OK;
    }
    if (!co_await waitForTheUser())
        throw MailStopped();
    const MessageAnswer answer = co_await m_boxes->messageBox(kind, text, buttons);
    if (m_window.asksNoMore())
        throw MailStopped(); // the box was closed as the program ends
    co_return answer;
}

// Throws no MailStopped itself, unlike messageBox: once the program is ending, the text goes to
// stderr and the caller carries on.
QCoro::Task<> WindowReport::showDefaultError(const std::string& text) {
    if (m_window.asksNoMore()) {
        std::fprintf(stderr, "corvane: %s\n", text.c_str());
        co_return;
    }
    if (co_await waitForTheUser())
        co_await m_boxes->showDefaultError(text);
}

// The wait has no time limit, and asksNoMore is read only after returned() fires, so that signal
// is needed at the program's end too.
QCoro::Task<bool> WindowReport::waitForTheUser() {
    if (m_window.inBackground() && !m_window.asksNoMore()) {
        Q_EMIT questionWaiting();
        co_await qCoro(this, &WindowReport::returned);
    }
    co_return !m_window.asksNoMore();
}

void WindowReport::holdBack(const std::string& text) {
    m_errorsHeldBack.push_back(text);
    logLine(text, fontBold, colorRed);
}

// Once the program ends, the boxes not shown yet are not shown any more.
QCoro::Task<> WindowReport::showErrorsHeldBack() {
    // The exchange empties the member before the first box opens, so an error held back while a
    // box is up starts a new queue and does not disturb this loop.
    for (const std::string& text : std::exchange(m_errorsHeldBack, {})) {
        if (m_window.asksNoMore())
            co_return;
        co_await m_boxes->messageBox(MessageKind::Error, text, buttonOk);
    }
}

void WindowReport::activity(const std::string& text) {
    m_window.activity->setText(QString::fromStdString(text));
}

void WindowReport::activityBeforeWait(const std::string& text) {
    activity(text); // the event loop paints it before the wait
}

void WindowReport::counts(const std::string& text) {
    m_window.counts->setText(QString::fromStdString(text));
}

void WindowReport::connection(const std::string& text) {
    m_window.connection->setText(QString::fromStdString(text));
}

void WindowReport::logStarted() {
    m_window.log->showEmpty();
    // This tests whether the keyring's state is known, not whether it is available. While it is
    // unknown the flag stays false, and the next log tries again.
    if (m_passwordStoreNamed || !m_keyringAvailable || !m_window.holdsPasswords())
        return;
    m_passwordStoreNamed = true;
    logLine(passwordStoreName(*m_keyringAvailable), fontRegular, colorGray);
}

void WindowReport::logLine(const std::string& text, FontStyles style, Color color) {
    m_window.log->logEvent(text, style, color);
}

void WindowReport::logCompleted() {
    m_window.log->saveTo(dataFolder() + "log.rtf");
}

QCoro::Task<std::string> WindowReport::askPassword(MailService service, const std::string& host,
                                                   const std::string& user) {
    if (!co_await waitForTheUser())
        throw MailStopped();
    std::string typed = co_await m_window.passwordDialog()->ask(
        host, user, service == MailService::Smtp ? "SMTP" : "POP3");
    if (m_window.asksNoMore())
        throw MailStopped();
    co_return typed;
}

void WindowReport::entryAdded(int slot) {
    m_window.entryAdded(slot);
}

void WindowReport::entriesChanged() {
    m_window.entriesChanged();
}

QCoro::Task<> WindowReport::keepList() {
    co_await m_window.keepList();
}

// The callback captures this report, which must therefore outlive the returned KeyringWait.
KeyringWait WindowReport::keyringWait(MailStop* stop, const std::string& forWhom) {
    return {stop,
            [this](bool waiting) {
                if (waiting) {
                    m_activityBeforeKeyring = m_window.activity->text();
                    activity(keyringWaitText);
                } else if (keyringWaiting()) {
                    // Taking the saved text makes the member null again, so keyringWaiting() turns
                    // false and a second end changes nothing.
                    m_window.activity->setText(std::exchange(m_activityBeforeKeyring, QString()));
                }
            },
            forWhom};
}

// A text starts the browser step and an empty one ends it, so each start needs its end. Ending
// does not wait for the user.
QCoro::Task<> WindowReport::signInWaiting(std::string text) {
    if (!text.empty() && !co_await waitForTheUser())
        throw MailStopped();
    // Saved only after the wait, since the panel's text may change until the user is back.
    if (!text.empty())
        m_activityBeforeSignIn = m_window.activity->text();
    m_window.activity->setText(text.empty() ? m_activityBeforeSignIn
                                            : QString::fromStdString(text));
}

// A warning is not an error box, so in the background it waits for the user and is not held back.
QCoro::Task<> WindowReport::showWarning(std::string text) {
    co_await messageBox(MessageKind::Warning, text, buttonOk);
}
