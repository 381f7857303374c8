#include "ServerAddress.h"

#include "MailConnection.h"
#include "MailError.h"
#include "platform/Ascii.h"

#include <QHostAddress>
#include <QUrl>

#include <algorithm>

namespace {

struct Scheme {
    const char* name;
    MailService service;
    TlsMode tls;
    int port;
    bool imap = false;
};

constexpr Scheme schemes[] = {
    {"smtp", MailService::Smtp, TlsMode::StartTls, 587},
    {"smtps", MailService::Smtp, TlsMode::Implicit, 465},
    {"pop3", MailService::Pop3, TlsMode::StartTls, 110},
    {"pop3s", MailService::Pop3, TlsMode::Implicit, 995},
    {"imap", MailService::Pop3, TlsMode::StartTls, 143, true},
    {"imaps", MailService::Pop3, TlsMode::Implicit, 993, true},
};

// Names the field and the fault in one sentence for the error box.
class Rejection {
public:
    Rejection(const std::string& field, MailService service) : m_field(field), m_service(service) {}

    [[noreturn]] void operator()(const std::string& why) const {
        throw MailError("The " + kind() + " server \"" + oneLine(m_field) +
                        "\" cannot be used: " + why);
    }
    [[noreturn]] void unknownForm() const {
        (*this)(m_service == MailService::Smtp
                    ? "write host, host:port, smtp://[user@]host[:port] or "
                      "smtps://[user@]host[:port]"
                    : "write host, host:port, pop3://host[:port], pop3s://host[:port], "
                      "imap://[user@]host[:port][/folder] or imaps://[user@]host[:port][/folder]");
    }
    [[noreturn]] void userNotHere() const {
        (*this)(m_service == MailService::Smtp ? "a user name needs the smtp:// or smtps:// form"
                                               : "the POP3 user name belongs in the User ID field");
    }
    [[noreturn]] void badPort() const { (*this)("the port must be a number from 1 to 65535"); }
    [[noreturn]] void badHostName() const {
        (*this)("the host name holds a character that no host name holds");
    }

private:
    std::string kind() const { return m_service == MailService::Smtp ? "SMTP" : "POP3"; }

    const std::string& m_field;
    MailService m_service;
};

bool isBlankOrControl(unsigned char c) {
    return c <= ' ' || c == 0x7f;
}

bool hasBlankOrControl(const std::string& text) {
    return std::any_of(text.begin(), text.end(),
                       [](char c) { return isBlankOrControl(static_cast<unsigned char>(c)); });
}

std::string trimmed(const std::string& text) {
    const auto isBlank = [](char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; };
    const auto first = std::find_if_not(text.begin(), text.end(), isBlank);
    const auto last = std::find_if_not(text.rbegin(), text.rend(), isBlank).base();
    return first < last ? std::string(first, last) : std::string();
}

// What a host name may hold beyond QUrl's rules: letters (also non-ASCII, for
// international names), digits, "-", "." and "_".
bool plainHostName(const std::string& host) {
    return std::all_of(host.begin(), host.end(), [](char c) {
        const auto u = static_cast<unsigned char>(c);
        const char l = asciiLower(c);
        return u >= 0x80 || (c >= '0' && c <= '9') || (l >= 'a' && l <= 'z') || c == '-' ||
               c == '.' || c == '_';
    });
}

// The sign-in methods of the user part (";auth=..." after RFC 2384 and 5092).
std::optional<TokenMechanism> signInMethod(const std::string& name, const Rejection& reject) {
    if (asciiEqualNoCase(name, "xoauth2"))
        return TokenMechanism::XOAuth2;
    if (asciiEqualNoCase(name, "oauthbearer"))
        return TokenMechanism::OAuthBearer;
    reject("the sign-in method \"" + name +
           "\" is unknown: write ;auth=xoauth2 or "
           ";auth=oauthbearer after the user name");
}

// Why QUrl refused the authority, in the words of the other faults. QUrl names the part
// at fault at the start of its (untranslated) error text.
[[noreturn]] void refuse(const QUrl& url, const std::string& hostAndPort, bool bareIPv6,
                         const Rejection& reject) {
    const QString error = url.errorString();
    const auto says = [&](const char* start) { return error.startsWith(QLatin1String(start)); };
    if (says("Invalid user name") || says("Invalid password"))
        reject(error.contains(QLatin1String("'%'"))
                   ? "the user name holds a broken %-escape"
                   : "the user name holds a character that must be written as a %-escape");
    if (says("Expected ']'")) {
        const size_t close = hostAndPort.find(']');
        reject(close == std::string::npos ? "the IPv6 address lacks its closing \"]\""
                                          : "only a \":\" and a port may follow the IPv6 address");
    }
    if (says("Invalid IPv6") || says("Invalid IPvFuture") || says("Invalid character in IPv6")) {
        if (bareIPv6)
            reject.unknownForm();
        const size_t close = hostAndPort.find(']');
        reject("\"" + hostAndPort.substr(1, close - 1) + "\" is not an IPv6 address");
    }
    // QUrl takes the port from the last ":", so a second ":" is a port fault.
    if (says("Invalid port") || std::count(hostAndPort.begin(), hostAndPort.end(), ':') > 1)
        reject.badPort();
    reject.badHostName();
}

// The user part, with its %-escapes decoded and its sign-in method taken off. A POP3 form
// takes one only with a sign-in method, an IMAP form always.
void readUserPart(const std::string& encoded, MailService service, const Rejection& reject,
                  ServerAddress& address) {
    std::string user = encoded;
    const size_t method = asciiLower(encoded).find(";auth=");
    if (method != std::string::npos) {
        user = encoded.substr(0, method);
        address.tokenMechanism = signInMethod(
            QUrl::fromPercentEncoding(QByteArray::fromStdString(encoded.substr(method + 6)))
                .toStdString(),
            reject);
    } else if (service == MailService::Pop3 && !address.imap) {
        reject.userNotHere();
    }
    address.user = QUrl::fromPercentEncoding(QByteArray::fromStdString(user)).toStdString();
    if (address.user.empty() && service == MailService::Smtp)
        reject(method == std::string::npos ? "the user name before \"@\" is empty"
                                           : "the user name before \";auth=\" is empty");
    if (hasBlankOrControl(address.user))
        reject("the user name holds a blank or a control character");
}

// An IMAP URL's folder, %-escapes decoded (RFC 5092); "" for none. The URL's further
// parts (";UIDVALIDITY=", "?search") name no folder.
std::string folderOf(const std::string& path, const Rejection& reject) {
    std::string encoded = path;
    if (!encoded.empty() && encoded.back() == '/')
        encoded.pop_back();
    if (encoded.find_first_of(";?#") != std::string::npos)
        reject("the folder may hold no \";\", \"?\" or \"#\" (write them as %-escapes)");
    const QByteArray decoded = QByteArray::fromPercentEncoding(QByteArray::fromStdString(encoded));
    if (QString::fromUtf8(decoded).toUtf8() != decoded)
        reject("the folder name is not UTF-8");
    if (std::any_of(decoded.begin(), decoded.end(), [](char c) {
            const auto u = static_cast<unsigned char>(c);
            return u < ' ' || u == 0x7f;
        }))
        reject("the folder name holds a control character");
    return decoded.toStdString();
}

const Scheme* findScheme(const std::string& name, MailService service) {
    for (const Scheme& s : schemes)
        if (s.service == service && asciiLower(name) == s.name)
            return &s;
    return nullptr;
}

// The authority ([user@]host[:port]) of a field, with the security and default port its
// scheme gives; a bare IPv6 address is put in brackets.
struct Authority {
    std::string text;
    bool bareIPv6 = false;
    int defaultPort = 0;
};

Authority authorityOf(const std::string& text, MailService service, const Rejection& reject,
                      ServerAddress& address) {
    Authority authority{{}, false, address.port};
    const size_t schemeEnd = text.find("://");
    if (schemeEnd == std::string::npos) {
        if (text.find('@') != std::string::npos)
            reject.userNotHere();
        if (text.find('/') != std::string::npos)
            reject.unknownForm();
        authority.bareIPv6 =
            text.find('[') == std::string::npos && std::count(text.begin(), text.end(), ':') > 1;
        authority.text = authority.bareIPv6 ? "[" + text + "]" : text;
        return authority;
    }
    const Scheme* scheme = findScheme(text.substr(0, schemeEnd), service);
    if (!scheme)
        reject.unknownForm();
    address.tls = scheme->tls;
    address.extended = service == MailService::Smtp;
    address.imap = scheme->imap;
    authority.defaultPort = scheme->port;
    authority.text = text.substr(schemeEnd + 3);
    // The folder follows the first "/" after the host ("@" and "/" cannot be in a host).
    const size_t slash = authority.text.find('/', authority.text.rfind('@') + 1);
    if (slash != std::string::npos) {
        if (address.imap)
            address.folder = folderOf(authority.text.substr(slash + 1), reject);
        else if (slash + 1 != authority.text.size())
            reject("nothing may follow the host and port");
        authority.text.erase(slash);
    }
    if (address.imap && address.folder.empty())
        address.folder = "INBOX";
    return authority;
}

// The authority as QUrl reads it. A user name that is an address may keep its own "@",
// which QUrl wants escaped; a blank or control character is named before QUrl sees it.
QUrl authorityUrl(const Authority& authority, size_t at, const std::string& hostAndPort,
                  const Rejection& reject) {
    if (hasBlankOrControl(hostAndPort))
        reject.badHostName();
    if (at != std::string::npos && hasBlankOrControl(authority.text.substr(0, at)))
        reject("the user name holds a blank or a control character");
    std::string escaped = authority.text;
    for (size_t i = escaped.find('@'); at != std::string::npos && i < escaped.rfind('@');
         i = escaped.find('@', i))
        escaped.replace(i, 1, "%40");
    const QUrl url(QStringLiteral("corvane://") + QString::fromStdString(escaped),
                   QUrl::StrictMode);
    if (!url.isValid())
        refuse(url, hostAndPort, authority.bareIPv6, reject);
    if (!url.path().isEmpty() || url.hasQuery() || url.hasFragment())
        reject("nothing may follow the host and port");
    return url;
}

// The host, in the field's own spelling (QUrl gives it lower-cased), and the port.
void readHostAndPort(const QUrl& url, const std::string& hostAndPort, int defaultPort,
                     const Rejection& reject, ServerAddress& address) {
    const std::string host = url.host(QUrl::FullyDecoded).toStdString();
    const bool bracketed = !hostAndPort.empty() && hostAndPort[0] == '[';
    if (host.empty())
        reject("the host name is missing");
    if (bracketed &&
        QHostAddress(QString::fromStdString(host)).protocol() != QAbstractSocket::IPv6Protocol)
        reject("\"" + host + "\" is not an IPv6 address");
    const std::string written = hostAndPort.substr(bracketed ? 1 : 0, host.size());
    address.host = asciiEqualNoCase(written, host) ? written : host;
    if (!bracketed && !plainHostName(address.host))
        reject.badHostName();

    // QUrl reads "host:" as no port at all, and port 0 as a port.
    const int port = url.port();
    if (port == 0 || (port < 0 && !hostAndPort.empty() && hostAndPort.back() == ':'))
        reject.badPort();
    address.port = port > 0 ? port : defaultPort;
}

} // namespace

ServerAddress parseServerAddress(const std::string& field, MailService service, int plainPort) {
    const Rejection reject(field, service);
    const std::string text = trimmed(field);
    ServerAddress address;
    address.port = plainPort;
    if (text.empty())
        return address; // nothing to connect to: the lookup reports it, as it always did

    const Authority authority = authorityOf(text, service, reject, address);
    // The host follows the last "@".
    const size_t at = authority.text.rfind('@');
    const std::string hostAndPort =
        at == std::string::npos ? authority.text : authority.text.substr(at + 1);
    const QUrl url = authorityUrl(authority, at, hostAndPort, reject);
    if (at != std::string::npos)
        readUserPart(url.userInfo(QUrl::FullyEncoded).toStdString(), service, reject, address);
    readHostAndPort(url, hostAndPort, authority.defaultPort, reject, address);
    return address;
}

bool isImapMailbox(const std::string& field) {
    try {
        return parseServerAddress(field, MailService::Pop3, 110).imap;
    } catch (const MailError&) {
        return false;
    }
}
