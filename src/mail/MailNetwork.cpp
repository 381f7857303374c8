/*
 * Turns a host name into one address, through Qt's asynchronous lookup or from a fixed table, and
 * recognises hosts written as dotted IPv4. The Qt lookup hands over a callback, then sleeps until
 * the answer, the timeout or a stop. An unknown name and a timeout come back as results, while a
 * stop is thrown as MailStopped.
 */
#include "MailNetwork.h"

#include "MailError.h"
#include "platform/Wakeup.h"

#include <QHostInfo>

#include <algorithm>
#include <regex>

QCoro::Task<HostLookup> SystemResolver::lookup(const std::string& name, int timeoutMs,
                                               MailStop* stop) {
    HostLookup found;
    bool done = false;
    Wakeup wakeup;
    const StopWatch watch(stop, wakeup);
    if (watch.stopped())
        throw MailStopped();
    QObject answers; // the lookup's answer is dropped once the wait has ended
    const int id =
        QHostInfo::lookupHost(QString::fromStdString(name), &answers, [&](const QHostInfo& info) {
            done = true;
            for (const QHostAddress& a : info.addresses()) {
                if (a.protocol() == QAbstractSocket::IPv4Protocol || found.address.isNull())
                    found.address = a;
                if (a.protocol() == QAbstractSocket::IPv4Protocol)
                    break;
            }
            found.result = found.address.isNull() ? LookupResult::NotFound : LookupResult::Found;
            wakeup.wake();
        });
    wakeup.after(timeoutMs);
    while (!done && !wakeup.timedOut() && !(stop && stop->requested()))
        co_await wakeup;
    // An answer that has come counts even when the timeout or a stop came along with it.
    if (!done) {
        QHostInfo::abortHostLookup(id);
        if (watch.stopped())
            throw MailStopped();
        found.result = LookupResult::TimedOut;
    }
    co_return found;
}

QCoro::Task<HostLookup> StaticResolver::lookup(const std::string& name, int, MailStop*) {
    const auto it = m_names.find(name);
    if (it == m_names.end())
        co_return HostLookup{LookupResult::NotFound, {}};
    co_return HostLookup{LookupResult::Found, it->second};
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
