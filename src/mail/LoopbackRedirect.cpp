/*
 * Turns the browser's redirect to a loopback port into one callbackReceived signal. Each
 * connection gathers its request head in m_heads until the blank line; readRequest then has take
 * judge it, and a rejected one gets 400 at once. The accepted socket waits in m_browser until
 * answer() sends the page. Both replies go through respond, which cuts the socket loose from this
 * object so that it can outlive it.
 */
#include "LoopbackRedirect.h"

#include <QPointer>
#include <QTcpSocket>
#include <QTimer>
#include <QUrl>
#include <QUrlQuery>

namespace {
// A browser's request head is a few hundred bytes; one that sends more, or takes longer,
// is no browser.
constexpr qsizetype maxHeadBytes = 16 * 1024;
constexpr int requestTimeoutMs = 10000;
} // namespace

LoopbackRedirect::LoopbackRedirect(QString provider, std::function<QString()> expectedState)
    : m_provider(std::move(provider)), m_expectedState(std::move(expectedState)) {
    // Port 0 lets the system pick a free port; callback() reads back the one it chose.
    m_server.listen(QHostAddress::LocalHost, 0);
    QObject::connect(&m_server, &QTcpServer::newConnection, this, [this] {
        while (QTcpSocket* socket = m_server.nextPendingConnection()) {
            socket->setParent(this);
            QObject::connect(socket, &QTcpSocket::readyRead, this,
                             [this, socket] { readRequest(socket); });
            QObject::connect(socket, &QTcpSocket::disconnected, this, [this, socket] {
                m_heads.erase(socket);
                if (socket == m_browser)
                    m_browser = nullptr;
                socket->deleteLater();
            });
            // The timer ends a request whose head is still unfinished. Once the head has left
            // m_heads, the socket may stay open for as long as the sign-in takes. The QPointer is
            // null when the socket was deleted first.
            QTimer::singleShot(requestTimeoutMs, this, [this, request = QPointer(socket)] {
                if (request && m_heads.count(request))
                    request->abort();
            });
            m_heads[socket];
        }
    });
}

LoopbackRedirect::~LoopbackRedirect() {
    answer(Outcome::Failed);
}

QString LoopbackRedirect::callback() const {
    return QStringLiteral("http://127.0.0.1:%1/").arg(m_server.serverPort());
}

void LoopbackRedirect::readRequest(QTcpSocket* socket) {
    const auto head = m_heads.find(socket);
    if (head == m_heads.end()) {
        socket->readAll(); // answered already
        return;
    }
    head->second += socket->readAll();
    const qsizetype end = head->second.indexOf("\r\n\r\n");
    if (end < 0 && head->second.size() <= maxHeadBytes)
        return;
    const QByteArray whole = head->second.left(end);
    m_heads.erase(head);
    if (end < 0 || !take(whole)) {
        respond(socket, 400, QStringLiteral("This is no answer Corvane waits for."));
        return;
    }
    m_browser = socket;
}

bool LoopbackRedirect::take(const QByteArray& head) {
    // The blank line was cut off, so a head of one line holds no CRLF: indexOf gives -1 and
    // left(-1) keeps it whole.
    const QList<QByteArray> request = head.left(head.indexOf("\r\n")).split(' ');
    if (m_taken || request.size() != 3 || request[0] != "GET")
        return false;
    const QUrl url(QString::fromLatin1(request[1]));
    const QUrlQuery query(url);
    const QString state = query.queryItemValue(QStringLiteral("state"), QUrl::FullyDecoded);
    // An empty state is refused on its own, or a request without one would match whenever
    // m_expectedState() gives an empty string.
    if (url.path() != QLatin1String("/") || state.isEmpty() || state != m_expectedState() ||
        !(query.hasQueryItem(QStringLiteral("code")) ||
          query.hasQueryItem(QStringLiteral("error"))))
        return false;
    // Set before the signal, so a second answer that arrives while a receiver runs is already
    // refused.
    m_taken = true;
    QVariantMap parameters;
    for (const auto& [key, value] : query.queryItems(QUrl::FullyDecoded))
        parameters.insert(key, value);
    Q_EMIT callbackReceived(parameters);
    return true;
}

void LoopbackRedirect::answer(Outcome outcome) {
    // Emptying m_browser first makes a second call do nothing, so the destructor's Failed page
    // goes out just when no outcome was given before.
    QTcpSocket* const browser = std::exchange(m_browser, nullptr);
    if (!browser)
        return;
    const QString provider = m_provider.toHtmlEscaped();
    respond(
        browser, 200,
        outcome == Outcome::SignedIn
            ? QStringLiteral("Corvane is signed in at %1. You can close this page.").arg(provider)
        : outcome == Outcome::Refused
            ? QStringLiteral("The sign-in at %1 was refused. Corvane tells why; you can close "
                             "this page.")
                  .arg(provider)
            : QStringLiteral("The sign-in at %1 failed. Corvane tells why; you can close "
                             "this page.")
                  .arg(provider));
}

// The page goes out after the listener has gone, so the socket lives on its own until the
// browser has it.
void LoopbackRedirect::respond(QTcpSocket* socket, int status, const QString& text) {
    const QByteArray page = "<!DOCTYPE html><html><head><meta charset=\"utf-8\"><title>Corvane"
                            "</title></head><body><p>" +
                            text.toUtf8() + "</p></body></html>";
    const QByteArray reason = status == 200 ? "OK" : "Bad Request";
    // The handlers set in the constructor capture this and are dropped here, so callers must have
    // taken the socket out of m_heads and m_browser before.
    socket->setParent(nullptr);
    QObject::disconnect(socket, nullptr, nullptr, nullptr);
    QObject::connect(socket, &QTcpSocket::disconnected, socket, &QObject::deleteLater);
    QTimer::singleShot(requestTimeoutMs, socket, &QObject::deleteLater);
    socket->write("HTTP/1.1 " + QByteArray::number(status) + " " + reason +
                  "\r\nContent-Type: text/html; charset=utf-8\r\nContent-Length: " +
                  QByteArray::number(page.size()) + "\r\nConnection: close\r\n\r\n" + page);
    // Qt sends what is still queued before it closes; abort() would lose the page.
    socket->disconnectFromHost();
}
