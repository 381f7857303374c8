#pragma once

#include <QByteArray>
#include <QMutex>
#include <QThread>

#include <memory>
#include <utility>
#include <vector>

// A TCP proxy on 127.0.0.1 that forwards to one local port and holds every piece of data
// for a fixed delay in each direction, as a distant server would. It runs on a thread of
// its own, so blocking clients and child processes see the same delay.
class DelayProxy {
public:
    DelayProxy(int targetPort, int delayMs);
    ~DelayProxy();

    int port() const { return m_port; }
    // When each connection was open, in milliseconds of the monotonic clock
    // (QElapsedTimer::msecsSinceReference): from its accept to its close.
    std::vector<std::pair<qint64, qint64>> connectionSpans() const;

    // A piece of data as the proxy read it from one side, before its delay: what a peer
    // wrote at once arrives as one piece (or a few, when it is large).
    struct Piece {
        int connection = 0; // in the order the connections were accepted, from 0
        bool toServer = false;
        qint64 at = 0; // when it arrived, in milliseconds of the monotonic clock
        qint64 bytes = 0;
        int lines = 0;   // the line feeds it holds
        QByteArray head; // its first bytes, at most headBytes
    };
    static constexpr int headBytes = 256;
    // Every piece that passed since the proxy started, in the order they arrived.
    std::vector<Piece> pieces() const;

private:
    class Worker;
    void noteSpan(qint64 opened, qint64 closed);
    void notePiece(Piece piece);
    mutable QMutex m_recordsLock;
    std::vector<std::pair<qint64, qint64>> m_spans;
    std::vector<Piece> m_pieces;
    QThread m_thread;
    Worker* m_worker = nullptr;
    int m_port = 0;
};
