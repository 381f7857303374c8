/*
 * Supplies what a mail connection needs before it has a socket: host lookups and the stop signal.
 * SystemResolver waits in a nested event loop for Qt's lookup, StaticResolver answers from its
 * table at once, and MailStop ends the event loops registered with it.
 */
#include "MailNetwork.h"

#include <QEventLoop>
#include <QHostInfo>
#include <QTimer>

#include <algorithm>
#include <regex>

void MailStop::request() {
    // Set before the loops quit, so that each wait finds the request when it wakes.
    m_requested = true;
    for (QEventLoop* wait : m_waits)
        wait->quit();
}

void MailStop::leave(QEventLoop* wait) {
    m_waits.erase(std::remove(m_waits.begin(), m_waits.end(), wait), m_waits.end());
}

HostLookup SystemResolver::lookup(const std::string& name, int timeoutMs) {
    QEventLoop loop;
    HostLookup found;
    bool done = false;
    QTimer timer;
    timer.setSingleShot(true);
    QObject::connect(&timer, &QTimer::timeout, &loop, &QEventLoop::quit);
    const int id =
        QHostInfo::lookupHost(QString::fromStdString(name), &loop, [&](const QHostInfo& info) {
            done = true;
            for (const QHostAddress& a : info.addresses()) {
                if (a.protocol() == QAbstractSocket::IPv4Protocol || found.address.isNull())
                    found.address = a;
                if (a.protocol() == QAbstractSocket::IPv4Protocol)
                    break;
            }
            found.result = found.address.isNull() ? LookupResult::NotFound : LookupResult::Found;
            loop.quit();
        });
    timer.start(timeoutMs);
    loop.exec();
    if (!done) {
        // The callback refers to local variables, so a lookup still running must be dropped before
        // returning.
        QHostInfo::abortHostLookup(id);
        found.result = LookupResult::TimedOut;
    }
    return found;
}

HostLookup StaticResolver::lookup(const std::string& name, int) {
    const auto it = m_names.find(name);
    if (it == m_names.end())
        return {LookupResult::NotFound, {}};
    return {LookupResult::Found, it->second};
}

bool isDottedIPv4(const std::string& host) {
    static const std::regex dotted(R"((\d{1,3})\.(\d{1,3})\.(\d{1,3})\.(\d{1,3}))");
    std::smatch parts;
    if (!std::regex_match(host, parts, dotted))
        return false;
    for (size_t i = 1; i <= 4; ++i)
        if (std::stoi(parts[i].str()) > 255)
            return false;
    return true;
}
