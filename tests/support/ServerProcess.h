#pragma once

#include <QCoreApplication>

class QProcess;

// The one T of a test binary (its servers or desktop), made by make() on first use and
// destroyed while the application object still exists, so that its processes stop first.
template <typename T> T& oneUntilTheApplicationEnds(T* (*make)()) {
    static T* const one = [make] {
        T* made = make();
        qAddPostRoutine([] { delete one; });
        return made;
    }();
    return *one;
}

// Helpers for the real servers the tests start: a free port on 127.0.0.1, and a server
// process in its own session that is stopped with every process of its group.
int freePort();
void startInOwnSession(QProcess& process);
void stopGroup(QProcess* process);
// True once the server on port on 127.0.0.1 has sent a greeting line that begins with
// greetingStart ("+OK", "220 ").
bool greets(int port, const char* greetingStart);
