#include "ServerAddress.h"

#include "MailConnection.h"
#include "MailError.h"
#include "platform/Ascii.h"

#include <algorithm>

namespace {

struct Scheme {
    const char* name;
    MailService service;
    TlsMode tls;
    int port;
};

constexpr Scheme schemes[] = {
    {"smtp", MailService::Smtp, TlsMode::StartTls, 587},
    {"smtps", MailService::Smtp, TlsMode::Implicit, 465},
    {"pop3", MailService::Pop3, TlsMode::StartTls, 110},
    {"pop3s", MailService::Pop3, TlsMode::Implicit, 995},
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
                    : "write host, host:port, pop3://host[:port] or pop3s://host[:port]");
    }
    [[noreturn]] void userNotHere() const {
        (*this)(m_service == MailService::Smtp ? "a user name needs the smtp:// or smtps:// form"
                                               : "the POP3 user name belongs in the User ID field");
    }

private:
    std::string kind() const { return m_service == MailService::Smtp ? "SMTP" : "POP3"; }

    const std::string& m_field;
    MailService m_service;
};

bool isDigit(char c) {
    return c >= '0' && c <= '9';
}

bool isHexDigit(char c) {
    return isDigit(c) || (asciiLower(c) >= 'a' && asciiLower(c) <= 'f');
}

bool isLetterOrDigit(char c) {
    return isDigit(c) || (asciiLower(c) >= 'a' && asciiLower(c) <= 'z');
}

bool isBlankOrControl(unsigned char c) {
    return c <= ' ' || c == 0x7f;
}

std::string trimmed(const std::string& text) {
    const auto isBlank = [](char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; };
    const auto first = std::find_if_not(text.begin(), text.end(), isBlank);
    const auto last = std::find_if_not(text.rbegin(), text.rend(), isBlank).base();
    return first < last ? std::string(first, last) : std::string();
}

// A host name may hold letters (also non-ASCII, for international names), digits, "-",
// "." and "_"; an IPv6 address hex digits, ":" and ".".
bool validHostName(const std::string& host) {
    return std::all_of(host.begin(), host.end(), [](char c) {
        const auto u = static_cast<unsigned char>(c);
        return u >= 0x80 || isLetterOrDigit(c) || c == '-' || c == '.' || c == '_';
    });
}

bool validIPv6(const std::string& host) {
    return std::count(host.begin(), host.end(), ':') >= 2 &&
           std::all_of(host.begin(), host.end(),
                       [](char c) { return isHexDigit(c) || c == ':' || c == '.'; });
}

int parsePort(const std::string& text, const Rejection& reject) {
    if (text.empty() || text.size() > 5 || !std::all_of(text.begin(), text.end(), isDigit))
        reject("the port must be a number from 1 to 65535");
    const int port = std::stoi(text);
    if (port < 1 || port > 65535)
        reject("the port must be a number from 1 to 65535");
    return port;
}

// "host", "host:port", "[v6]" or "[v6]:port" into the address.
void parseHostAndPort(const std::string& text, int defaultPort, const Rejection& reject,
                      ServerAddress& address) {
    std::string portText;
    bool hasPort = false;
    if (!text.empty() && text[0] == '[') {
        const size_t close = text.find(']');
        if (close == std::string::npos)
            reject("the IPv6 address lacks its closing \"]\"");
        address.host = text.substr(1, close - 1);
        if (!validIPv6(address.host))
            reject("\"" + address.host + "\" is not an IPv6 address");
        const std::string rest = text.substr(close + 1);
        if (!rest.empty() && rest[0] != ':')
            reject("only a \":\" and a port may follow the IPv6 address");
        hasPort = !rest.empty();
        portText = hasPort ? rest.substr(1) : "";
    } else {
        const size_t colon = text.find(':');
        address.host = text.substr(0, colon);
        hasPort = colon != std::string::npos;
        portText = hasPort ? text.substr(colon + 1) : "";
        if (address.host.empty())
            reject("the host name is missing");
        if (!validHostName(address.host))
            reject("the host name holds a character that no host name holds");
    }
    address.port = hasPort ? parsePort(portText, reject) : defaultPort;
}

int hexValue(char c) {
    return isDigit(c) ? c - '0' : asciiLower(c) - 'a' + 10;
}

// The user part of a URL, its %XX escapes decoded (a user name that is itself an address
// may also keep its "@": the host follows the last one).
std::string decodedUser(const std::string& text, const Rejection& reject) {
    std::string user;
    for (size_t i = 0; i < text.size(); ++i) {
        if (text[i] != '%') {
            user += text[i];
            continue;
        }
        if (i + 2 >= text.size() || !isHexDigit(text[i + 1]) || !isHexDigit(text[i + 2]))
            reject("the user name holds a broken %-escape");
        user += char(hexValue(text[i + 1]) * 16 + hexValue(text[i + 2]));
        i += 2;
    }
    if (user.empty())
        reject("the user name before \"@\" is empty");
    if (std::any_of(user.begin(), user.end(),
                    [](char c) { return isBlankOrControl(static_cast<unsigned char>(c)); }))
        reject("the user name holds a blank or a control character");
    return user;
}

const Scheme* findScheme(const std::string& name, MailService service) {
    for (const Scheme& s : schemes)
        if (s.service == service && asciiLower(name) == s.name)
            return &s;
    return nullptr;
}

} // namespace

ServerAddress parseServerAddress(const std::string& field, MailService service, int plainPort) {
    const Rejection reject(field, service);
    const std::string text = trimmed(field);
    ServerAddress address;
    address.port = plainPort;
    if (text.empty())
        return address; // nothing to connect to: the lookup reports it, as it always did

    const size_t schemeEnd = text.find("://");
    if (schemeEnd == std::string::npos) {
        if (text.find('@') != std::string::npos)
            reject.userNotHere();
        if (text.find('/') != std::string::npos)
            reject.unknownForm();
        if (text.find('[') == std::string::npos && std::count(text.begin(), text.end(), ':') > 1) {
            if (!validIPv6(text))
                reject.unknownForm();
            address.host = text; // a bare IPv6 address
            return address;
        }
        parseHostAndPort(text, plainPort, reject, address);
        return address;
    }

    const Scheme* scheme = findScheme(text.substr(0, schemeEnd), service);
    if (!scheme)
        reject.unknownForm();
    address.tls = scheme->tls;
    address.extended = service == MailService::Smtp;
    std::string rest = text.substr(schemeEnd + 3);
    if (!rest.empty() && rest.back() == '/')
        rest.pop_back();
    if (rest.find('/') != std::string::npos || rest.find('?') != std::string::npos)
        reject("nothing may follow the host and port");
    const size_t at = rest.rfind('@');
    if (at != std::string::npos) {
        if (service == MailService::Pop3)
            reject.userNotHere();
        address.user = decodedUser(rest.substr(0, at), reject);
        rest.erase(0, at + 1);
    }
    parseHostAndPort(rest, scheme->port, reject, address);
    return address;
}
