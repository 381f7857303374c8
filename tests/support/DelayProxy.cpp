/*
 * Implements a local TCP proxy that delays data in both directions, with a worker object on a
 * thread of its own. Each accepted client gets a second socket to the target port and two pipes,
 * one per direction, which queue what they read and write it once it is due. The worker's thread
 * records pieces and connection spans in the proxy while other threads fetch copies, so one mutex
 * guards both vectors. The constructor returns only after the worker has tried to listen, so the
 * port is set by then.
 */
#include "DelayProxy.h"

#include <QElapsedTimer>
#include <QPointer>
#include <QSemaphore>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTimer>

#include <deque>
#include <functional>

namespace {

// A clock started just now has the current time as its start, and msecsSinceReference() gives that
// on a scale shared by separate clocks, so values from different calls can be compared.
qint64 now() {
    QElapsedTimer clock;
    clock.start();
    return clock.msecsSinceReference();
}

// One direction of one connection: data read from `from` is written to `to` once its
// delay has passed, in order, without holding back what arrives meanwhile.
class DelayedPipe : public QObject {
public:
    using Noted = std::function<void(qint64 at, const QByteArray& bytes)>;
    DelayedPipe(QTcpSocket* from, QTcpSocket* to, int delayMs, Noted noted, QObject* parent)
        : QObject(parent), m_from(from), m_to(to), m_delayMs(delayMs), m_noted(std::move(noted)) {
        m_timer.setSingleShot(true);
        m_timer.setTimerType(Qt::PreciseTimer);
        m_clock.start();
        connect(from, &QTcpSocket::readyRead, this, &DelayedPipe::take);
        connect(&m_timer, &QTimer::timeout, this, &DelayedPipe::release);
    }
    // The delay is the same for every piece, so the queue stays sorted by due time. With a delay
    // of 50 ms, pieces read at 0 and 20 are written at about 50 and 70, not at 50 and 100.
    void take() {
        m_queue.push_back({m_clock.elapsed() + m_delayMs, m_from->readAll()});
        m_noted(now(), m_queue.back().bytes);
        // A running timer already waits for the front piece, which is due no later than this one.
        if (!m_timer.isActive())
            schedule();
    }

private:
    void release() {
        while (!m_queue.empty() && m_queue.front().due <= m_clock.elapsed()) {
            // The pointer turns null when the socket is destroyed; pieces due after that are
            // dropped.
            if (m_to)
                m_to->write(m_queue.front().bytes);
            m_queue.pop_front();
        }
        schedule();
    }
    void schedule() {
        if (!m_queue.empty())
            m_timer.start(int(std::max<qint64>(0, m_queue.front().due - m_clock.elapsed())));
    }

    struct Piece {
        qint64 due;
        QByteArray bytes;
    };
    QPointer<QTcpSocket> m_from, m_to;
    int m_delayMs;
    Noted m_noted;
    QTimer m_timer;
    QElapsedTimer m_clock;
    std::deque<Piece> m_queue;
};

} // namespace

class DelayProxy::Worker : public QObject {
public:
    Worker(DelayProxy& proxy, int targetPort, int delayMs)
        : m_proxy(proxy), m_targetPort(targetPort), m_delayMs(delayMs) {}

    int listen() {
        // Created here and not in the constructor, because listen() runs on the worker's thread
        // and the server must belong to it. Port 0 lets the system choose a free port, which is
        // read back below.
        m_server = new QTcpServer(this);
        m_server->listen(QHostAddress::LocalHost, 0);
        connect(m_server, &QTcpServer::newConnection, this, &Worker::accept);
        return m_server->serverPort();
    }

private:
    void accept() {
        while (QTcpSocket* client = m_server->nextPendingConnection()) {
            const qint64 opened = now();
            // The client socket owns its whole connection: the server socket and both pipes are
            // its children and go with it.
            connect(client, &QObject::destroyed, this,
                    [this, opened] { m_proxy.noteSpan(opened, now()); });
            auto* server = new QTcpSocket(client);
            client->setSocketOption(QAbstractSocket::LowDelayOption, 1);
            server->setSocketOption(QAbstractSocket::LowDelayOption, 1);
            const int connection = m_accepted++;
            const auto noter = [this, connection](bool toServer) {
                return [this, connection, toServer](qint64 at, const QByteArray& bytes) {
                    m_proxy.notePiece({connection, toServer, at, bytes.size(),
                                       int(bytes.count('\n')), bytes.left(headBytes)});
                };
            };
            new DelayedPipe(client, server, m_delayMs, noter(true), client);
            new DelayedPipe(server, client, m_delayMs, noter(false), client);
            connect(client, &QTcpSocket::disconnected, client, &QObject::deleteLater);
            connect(server, &QTcpSocket::disconnected, client, [this, client] {
                // The close travels behind the data still held back.
                QTimer::singleShot(m_delayMs + 1, client,
                                   [client] { client->disconnectFromHost(); });
            });
            server->connectToHost(QHostAddress::LocalHost, quint16(m_targetPort));
        }
    }

    DelayProxy& m_proxy;
    QTcpServer* m_server = nullptr;
    int m_targetPort;
    int m_delayMs;
    int m_accepted = 0;
};

DelayProxy::DelayProxy(int targetPort, int delayMs) {
    m_worker = new Worker(*this, targetPort, delayMs);
    m_worker->moveToThread(&m_thread);
    m_thread.start();
    QSemaphore ready;
    // The worker lives on the other thread, so this call is queued there. Waiting for the
    // semaphore also keeps the captured locals alive until the lambda has used them.
    QMetaObject::invokeMethod(m_worker, [&] {
        m_port = m_worker->listen();
        ready.release();
    });
    ready.acquire();
}

DelayProxy::~DelayProxy() {
    // The server and its sockets belong to the worker's thread, so the delete is sent there. The
    // wait below keeps the mutex and the records in place while that thread may still use them.
    QMetaObject::invokeMethod(m_worker, [this] { delete m_worker; });
    m_thread.quit();
    m_thread.wait();
}

void DelayProxy::noteSpan(qint64 opened, qint64 closed) {
    const QMutexLocker locked(&m_recordsLock);
    m_spans.emplace_back(opened, closed);
}

std::vector<std::pair<qint64, qint64>> DelayProxy::connectionSpans() const {
    const QMutexLocker locked(&m_recordsLock);
    return m_spans;
}

void DelayProxy::notePiece(Piece piece) {
    const QMutexLocker locked(&m_recordsLock);
    m_pieces.push_back(std::move(piece));
}

std::vector<DelayProxy::Piece> DelayProxy::pieces() const {
    const QMutexLocker locked(&m_recordsLock);
    return m_pieces;
}
