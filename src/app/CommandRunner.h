#pragma once

#include <QCoro/QCoroTask>
#include <QObject>
#include <QString>

#include <deque>
#include <functional>

// Owns what the program runs: one command at a time (a tool bar command, a check from the
// tray or the timer, a save), each a task on the one event loop. A request that comes while
// a command runs ("Send now", a due automatic check) waits and runs after it, once however
// often it came; nothing starts once the program is ending. The end itself (Exit, the close
// box, SIGTERM, the session's end) waits for the running command, drops what waits, and
// runs the final step.
class CommandRunner : public QObject {
    Q_OBJECT
public:
    using Command = std::function<QCoro::Task<>()>;

    explicit CommandRunner(QObject* parent = nullptr) : QObject(parent) {}

    bool busy() const { return m_running; }
    bool ending() const { return m_ending; }
    // A request of this kind waits for the running command.
    bool waiting(const QString& kind) const;

    // Runs the command now; false, and nothing runs, while another one runs or the program
    // is ending.
    bool startNow(Command command);
    // Runs the command now, or after the running one (and the requests before it). One of
    // the same kind already waiting is not added again; false then, and when ending.
    bool request(const QString& kind, Command command);
    // The program ends: what waits is dropped, and once the running command (if any) has
    // ended, finish runs; after it the runner runs nothing more. Later calls do nothing.
    void end(Command finish);

Q_SIGNALS:
    // A command started or ended (also the final one); `busy()` tells which.
    void busyChanged();
    // The last command, the final step of end(), is over.
    void ended();

private:
    struct Waiting {
        QString kind;
        Command command;
    };
    QCoro::Task<> run(Command command);
    QCoro::Task<> runFinal(Command finish);
    void runNext();

    bool m_running = false;
    bool m_ending = false;
    Command m_finish;
    std::deque<Waiting> m_waiting;
};
