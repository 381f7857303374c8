#pragma once

#include <QOAuthOobReplyHandler>
#include <QTcpServer>

#include <functional>
#include <map>

class QTcpSocket;

// The loopback redirect of a sign-in in the browser (RFC 8252): a listener on 127.0.0.1
// that takes exactly one request, a GET of "/" carrying this sign-in's state with a code
// or an error. Any other request (another local user's guess, a second answer, the
// browser's favicon) gets 400 and changes nothing, as the port is open to every process
// of the machine. The request taken is answered with a short page once the sign-in's
// outcome is known (answer()); token replies are read as by QOAuthOobReplyHandler.
class LoopbackRedirect : public QOAuthOobReplyHandler {
public:
    // provider names the provider in the pages; expectedState gives the state the flow
    // sent with the browser's request.
    LoopbackRedirect(QString provider, std::function<QString()> expectedState);
    ~LoopbackRedirect() override;

    bool isListening() const { return m_server.isListening(); }
    QString callback() const override;

    enum class Outcome { SignedIn, Refused, Failed };
    // Answers the request taken, if one came, with the page for the outcome.
    void answer(Outcome outcome);

private:
    void readRequest(QTcpSocket* socket);
    // Judges one whole request head; true when it is the answer taken.
    bool take(const QByteArray& head);
    static void respond(QTcpSocket* socket, int status, const QString& text);

    QTcpServer m_server;
    QString m_provider;
    std::function<QString()> m_expectedState;
    std::map<QTcpSocket*, QByteArray> m_heads; // what each request sent so far
    bool m_taken = false;
    QTcpSocket* m_browser = nullptr; // the request taken, until answered
};
