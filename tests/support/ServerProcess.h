#pragma once

class QProcess;

// Helpers for the real servers the tests start: a free port on 127.0.0.1, and a server
// process in its own session that is stopped with every process of its group.
int freePort();
void startInOwnSession(QProcess& process);
void stopGroup(QProcess* process);
// True once the server on port on 127.0.0.1 has sent a greeting line that begins with
// greetingStart ("+OK", "220 ").
bool greets(int port, const char* greetingStart);
