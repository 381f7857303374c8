/*
 * Builds a list of OAuth2 providers from JSON files and finds the entry that serves a mail
 * server's host name. The files are read in order into one list, so a later file can add an entry
 * or replace single fields of an earlier entry with the same name. Entries are checked after
 * merging, and the first fault ends the load with a MailError. The lookup takes the first entry
 * that matches and only then demands a client id, so an entry without one loads and fails when it
 * is needed.
 */
#include "OAuthProviders.h"

#include "MailError.h"
#include "platform/Ascii.h"
#include "platform/FileSystem.h"

#include <QFile>
#include <QHostAddress>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QStandardPaths>

#include <algorithm>

namespace {

const char* const tableName = "oauth2-providers.json";

// Tokens travel only over TLS, or to a provider on this machine.
bool safeEndpoint(const QUrl& url) {
    if (!url.isValid() || url.host().isEmpty())
        return false;
    if (url.scheme() == QLatin1String("https"))
        return true;
    return url.scheme() == QLatin1String("http") && QHostAddress(url.host()).isLoopback();
}

// Both arguments must be lower case already; read() and forHost() see to that.
bool hostWithin(const std::string& host, const std::string& domain) {
    // The size test comes first so that the subtractions cannot wrap. For the domain example.com
    // (11 characters), smtp.example.com (16) has its dot at index 16 - 11 - 1 = 4 and matches,
    // while badexample.com (14) has a "d" at index 2 and does not.
    return host == domain ||
           (host.size() > domain.size() &&
            host.compare(host.size() - domain.size(), domain.size(), domain) == 0 &&
            host[host.size() - domain.size() - 1] == '.');
}

} // namespace

std::string OAuthProvider::scope() const {
    std::vector<std::string> words;
    // Joins both scope lists without repeats, in the order first seen: "a b" and "b c" give "a b
    // c".
    for (const std::string* scopes : {&smtpScope, &pop3Scope}) {
        for (const QString& word :
             QString::fromStdString(*scopes).split(QLatin1Char(' '), Qt::SkipEmptyParts))
            if (std::find(words.begin(), words.end(), word.toStdString()) == words.end())
                words.push_back(word.toStdString());
    }
    std::string joined;
    for (const std::string& word : words)
        joined += (joined.empty() ? "" : " ") + word;
    return joined;
}

OAuthProviders OAuthProviders::installed() {
    std::vector<std::string> files;
    const std::string table = installedDataFile(tableName);
    if (!table.empty())
        files.push_back(table);
    // The user's file comes last so that its fields replace the installed ones.
    files.push_back(userFile());
    return fromFiles(files);
}

std::string OAuthProviders::userFile() {
    return QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation).toStdString() +
           "/corvane/oauth2.json";
}

OAuthProviders OAuthProviders::fromFiles(const std::vector<std::string>& files) {
    OAuthProviders providers;
    for (const std::string& file : files)
        providers.read(file);
    return providers;
}

void OAuthProviders::read(const std::string& file) {
    QFile f(QString::fromStdString(file));
    if (!f.exists())
        return;
    // Throws on each call, so the code after a fault() line can rely on the tested condition.
    const auto fault = [&](const std::string& why) {
        throw MailError("The OAuth2 providers file " + file + " cannot be used: " + why);
    };
    if (!f.open(QIODevice::ReadOnly))
        fault(f.errorString().toStdString());
    QJsonParseError parseError;
    const QJsonDocument document = QJsonDocument::fromJson(f.readAll(), &parseError);
    // A syntax error leaves a null document, which fails the same test as a wrong shape; the parse
    // error decides which text is shown.
    if (!document.isObject() || !document.object().value("providers").isArray())
        fault(parseError.error != QJsonParseError::NoError ? parseError.errorString().toStdString()
                                                           : "it holds no \"providers\" list");
    for (const QJsonValue& value : document.object().value("providers").toArray()) {
        // An element that is not an object becomes an empty one and is caught by the name test.
        const QJsonObject entry = value.toObject();
        const std::string name = entry.value("name").toString().toStdString();
        if (name.empty())
            fault("an entry has no \"name\"");
        // Names are compared exactly, case included; a different spelling makes a separate entry.
        auto known = std::find_if(m_providers.begin(), m_providers.end(),
                                  [&](const OAuthProvider& p) { return p.name == name; });
        if (known == m_providers.end()) {
            m_providers.emplace_back().name = name;
            known = m_providers.end() - 1;
        }
        OAuthProvider& provider = *known;
        // A missing key keeps the field's earlier value. A key that is present but not a string
        // clears it.
        const auto text = [&](const char* key, std::string& field) {
            if (entry.contains(key))
                field = entry.value(key).toString().toStdString();
        };
        if (entry.contains("domains")) {
            // A domains list replaces the earlier one and does not extend it.
            provider.domains.clear();
            for (const QJsonValue& domain : entry.value("domains").toArray())
                provider.domains.push_back(asciiLower(domain.toString().toStdString()));
        }
        if (entry.contains("authorization_endpoint"))
            provider.authorizationEndpoint = QUrl(entry.value("authorization_endpoint").toString());
        if (entry.contains("token_endpoint"))
            provider.tokenEndpoint = QUrl(entry.value("token_endpoint").toString());
        text("smtp_scope", provider.smtpScope);
        text("pop3_scope", provider.pop3Scope);
        text("client_id", provider.clientId);
        text("client_secret", provider.clientSecret);
        // The merged entry is tested, not the file's own text: a user entry with just a name and a
        // client_id passes when an earlier file gave the domains and endpoints.
        if (provider.domains.empty())
            fault("the entry " + name + " names no \"domains\"");
        if (!safeEndpoint(provider.authorizationEndpoint) || !safeEndpoint(provider.tokenEndpoint))
            fault("the entry " + name +
                  " needs an https authorization_endpoint and token_endpoint");
    }
}

// The reference points into m_providers, so this object must outlive its use.
const OAuthProvider& OAuthProviders::forHost(const std::string& host) const {
    const std::string name = asciiLower(host);
    for (const OAuthProvider& provider : m_providers) {
        if (std::none_of(provider.domains.begin(), provider.domains.end(),
                         [&](const std::string& domain) { return hostWithin(name, domain); }))
            continue;
        if (provider.clientId.empty())
            throw MailError("No OAuth2 client id is set for " + provider.name +
                            ": register Corvane with " + provider.name +
                            " as an installed program, then give its client id as \"client_id\" "
                            "of the entry named \"" +
                            provider.name + "\" in " + userFile() +
                            " (see Help, Signing in without a password)");
        return provider;
    }
    throw MailError("No OAuth2 provider is known for the server " + host + ": add one to " +
                    userFile() + " (see Help, Signing in without a password)");
}
