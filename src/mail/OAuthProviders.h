#pragma once

#include <QUrl>

#include <string>
#include <vector>

// The OAuth2 providers the program can sign in with: their endpoints and the scopes that
// allow sending (SMTP) and checking (POP3), and the client id under which the user has
// registered the program there. The table is read from the data file installed with the
// program and then from the user's own file, whose entries add providers or complete the
// installed ones of the same name (a client id and secret are the user's to give).
struct OAuthProvider {
    std::string name;
    std::vector<std::string> domains; // a server's host is one of them or below one
    QUrl authorizationEndpoint;
    QUrl tokenEndpoint;
    std::string smtpScope;
    std::string pop3Scope;
    std::string clientId;
    std::string clientSecret; // for providers that give installed programs one

    // The scopes to ask for in one sign-in that serves both the send and the check.
    std::string scope() const;
};

class OAuthProviders {
public:
    // The installed table (beside the executable in a build tree, else in the data folders)
    // and the user's file, $XDG_CONFIG_HOME/corvane/oauth2.json.
    static OAuthProviders installed();
    static std::string userFile();

    // Reads the files in order; a missing file is passed over. A file that cannot be read
    // as the table, or an entry that is incomplete or names an endpoint that is neither
    // https nor on this machine, throws MailError naming the file and the fault.
    static OAuthProviders fromFiles(const std::vector<std::string>& files);

    // The provider of a server's host name. No provider, or one without a client id, throws
    // MailError saying what to add and where.
    const OAuthProvider& forHost(const std::string& host) const;

    const std::vector<OAuthProvider>& all() const { return m_providers; }

private:
    void read(const std::string& file);

    std::vector<OAuthProvider> m_providers;
};
