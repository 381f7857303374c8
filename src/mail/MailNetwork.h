#pragma once

#include "platform/MailStop.h"

#include <QCoro/QCoroTask>
#include <QHostAddress>
#include <QSslSocket>
#include <QTcpSocket>

#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

// How the mail clients reach the network: a resolver for host names and factories for
// their sockets. Tests give the clients a resolver that never asks an outside DNS server.

enum class LookupResult { Found, NotFound, TimedOut };

struct HostLookup {
    LookupResult result = LookupResult::NotFound;
    QHostAddress address;
};

class HostResolver {
public:
    virtual ~HostResolver() = default;
    // Looks a host name up, waiting at most timeoutMs; a stop requested meanwhile ends
    // the wait with MailStopped.
    virtual QCoro::Task<HostLookup> lookup(const std::string& name, int timeoutMs,
                                           MailStop* stop) = 0;
};

// The system's resolver (QHostInfo).
class SystemResolver : public HostResolver {
public:
    QCoro::Task<HostLookup> lookup(const std::string& name, int timeoutMs, MailStop* stop) override;
};

// A fixed table of names; every other name is not found. For tests and benchmarks.
class StaticResolver : public HostResolver {
public:
    explicit StaticResolver(std::map<std::string, QHostAddress> names = {})
        : m_names(std::move(names)) {}
    void add(const std::string& name, const QHostAddress& address) { m_names[name] = address; }
    QCoro::Task<HostLookup> lookup(const std::string& name, int timeoutMs, MailStop* stop) override;

private:
    std::map<std::string, QHostAddress> m_names;
};

using SocketFactory = std::function<std::unique_ptr<QTcpSocket>()>;
using TlsSocketFactory = std::function<std::unique_ptr<QSslSocket>()>;

// The transport both clients share unless a test replaces it.
struct MailNetwork {
    std::shared_ptr<HostResolver> resolver = std::make_shared<SystemResolver>();
    SocketFactory makeSocket = [] { return std::make_unique<QTcpSocket>(); };
    // For connections secured from the first byte or after STARTTLS/STLS.
    TlsSocketFactory makeTlsSocket = [] { return std::make_unique<QSslSocket>(); };
    // What stops the waits of this client's connections; none: they are never stopped.
    std::shared_ptr<MailStop> stop;
};

// A host given as a dotted IPv4 address ("127.0.0.1"), used without a lookup.
bool isDottedIPv4(const std::string& host);
