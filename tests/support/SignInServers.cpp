/*
 * Runs an OpenID provider as a child process, has the mail servers check their tokens with it, and
 * plays the user's browser against it. The provider reports its port on its first line of output,
 * and the issuer address, the user file and the test requests are built on that port. The browser
 * is one Python script reached in two ways: through an xdg-open on a PATH, for a program started
 * separately, or as a child process of the test itself.
 */
#include "SignInServers.h"

#include "MailServers.h"
#include "ServerProcess.h"
#include "mail/MailNetwork.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QProcess>
#include <QRandomGenerator>
#include <QSignalSpy>
#include <QTest>

#include <algorithm>

#include <stdexcept>

namespace {

// The introspection client's secret, new for each run.
std::string introspectionSecret() {
    // A 64-bit number in base 36 has at most 13 digits and lower-case letters, so it needs no
    // quoting as an argument.
    return QByteArray::number(QRandomGenerator::system()->generate64(), 36).toStdString();
}

} // namespace

SignInServers& SignInServers::instance() {
    // The lambda stands inside a member so that it may call the private constructor.
    return oneUntilTheApplicationEnds<SignInServers>([] { return new SignInServers; });
}

std::string SignInServers::unavailable() {
    // npm keeps this hidden lock file inside node_modules as its record of the installed packages,
    // so it says more than the folder's mere existence.
    const QFileInfo provider(QStringLiteral(CORVANE_IDENTITY_PROVIDER));
    if (QFileInfo::exists(
            provider.dir().filePath(QStringLiteral("node_modules/.package-lock.json"))))
        return {};
    return "the test OpenID provider's npm packages are missing from " +
           provider.path().toStdString() +
           "/node_modules: the build's npm ci could not install them (is the npm registry "
           "reachable?); build again once it is";
}

SignInServers::SignInServers() {
    const std::string secret = introspectionSecret();
    m_provider = std::make_unique<QProcess>();
    // Has to come before start(), and stopGroup() in the destructor relies on it to reach the
    // provider's whole process group.
    startInOwnSession(*m_provider);
    m_provider->setProcessChannelMode(QProcess::ForwardedErrorChannel);
    m_provider->start(QStringLiteral(CORVANE_NODE),
                      {QStringLiteral(CORVANE_IDENTITY_PROVIDER), QString::fromStdString(secret)});
    // waitForReadyRead() may return with only part of a line, hence the loop; the 20 seconds begin
    // anew with each piece of output.
    while (!m_provider->canReadLine())
        if (!m_provider->waitForReadyRead(20000))
            throw std::runtime_error("the OpenID provider did not start (is node installed, "
                                     "and were its packages installed by the build?)");
    m_port = QJsonDocument::fromJson(m_provider->readLine()).object()["port"].toInt();
    // A line that is not a JSON object, or has no numeric port, has become 0 by now and is refused
    // here.
    if (m_port <= 0)
        throw std::runtime_error("the OpenID provider gave no port");
    QUrl introspection = issuer();
    introspection.setPath(QStringLiteral("/token/introspection"));
    // The token settings go in before the MailServers::instance() below. The secret is the one the
    // provider got on its command line, so both sides of the introspection agree on it.
    MailServers::enableTokenLogins(introspection.toString().toStdString(), "mail-servers", secret);
    MailServers::instance();
}

SignInServers::~SignInServers() {
    stopGroup(m_provider.get());
}

QUrl SignInServers::issuer() const {
    return QUrl(QStringLiteral("http://127.0.0.1:%1").arg(m_port));
}

std::string SignInServers::providerFile(const std::string& clientId) const {
    // issuer() has no path, so the base ends without a slash and each endpoint brings its own.
    const QString base = issuer().toString();
    QJsonObject provider{{"name", "Test provider"},
                         {"domains", QJsonArray{"127.0.0.1", "localhost"}},
                         {"authorization_endpoint", base + "/auth"},
                         {"token_endpoint", base + "/token"},
                         {"smtp_scope", "openid smtp"},
                         {"pop3_scope", "openid pop3"},
                         {"client_id", QString::fromStdString(clientId)}};
    return QJsonDocument(QJsonObject{{"providers", QJsonArray{provider}}}).toJson().toStdString();
}

// Sends a request without a body and waits for the answer in a nested event loop, so other events
// of the thread are handled meanwhile. Throws after ten seconds without an answer, and also on an
// HTTP error status, which Qt reports through error().
std::string SignInServers::request(const char* verb, const std::string& path) const {
    QNetworkAccessManager network;
    QUrl url = issuer();
    url.setPath(QString::fromStdString(path));
    QNetworkReply* reply = network.sendCustomRequest(QNetworkRequest(url), verb);
    QSignalSpy finished(reply, &QNetworkReply::finished);
    if (!reply->isFinished() && !finished.wait(10000))
        throw std::runtime_error("the OpenID provider did not answer " + path);
    const QByteArray body = reply->readAll();
    if (reply->error() != QNetworkReply::NoError)
        throw std::runtime_error("the OpenID provider refused " + path + ": " +
                                 reply->errorString().toStdString());
    reply->deleteLater();
    return body.toStdString();
}

void SignInServers::expireAccessTokens() const {
    request("POST", "/test/expire-access-tokens");
}

void SignInServers::revokeRefreshTokens() const {
    request("POST", "/test/revoke-refresh-tokens");
}

std::vector<std::string> SignInServers::listed(const char* path, const char* key) const {
    std::vector<std::string> all;
    // An answer that is not JSON, or lacks the key, becomes an empty list rather than an
    // exception.
    const QJsonArray list = QJsonDocument::fromJson(QByteArray::fromStdString(request("GET", path)))
                                .object()[QLatin1String(key)]
                                .toArray();
    for (const QJsonValue& value : list)
        all.push_back(value.toString().toStdString());
    return all;
}

std::vector<std::string> SignInServers::grants() const {
    return listed("/test/grants", "grants");
}

std::vector<std::string> SignInServers::issuedTokens() const {
    return listed("/test/tokens", "tokens");
}

namespace {

QStringList browserArguments(const std::string& user, const std::string& record) {
    return {QStringLiteral(CORVANE_SIGNIN_BROWSER), QStringLiteral("--user"),
            QString::fromStdString(user), QStringLiteral("--record"),
            QString::fromStdString(record)};
}

std::string shellQuoted(const QString& text) {
    return "'" + text.toStdString() + "'"; // the tests' paths and users hold no quote
}

} // namespace

QProcessEnvironment pathWithSignInBrowser(const TempDir& folder, const std::string& user,
                                          const std::string& record) {
    // The interpreter has its full path because the PATH returned below names nothing but the
    // folder's bin.
    std::string script = "#!/bin/sh\nexec /usr/bin/python3";
    for (const QString& argument : browserArguments(user, record))
        script += " " + shellQuoted(argument);
    // The fixed options come first; "$@" then adds what the program hands to xdg-open, the page to
    // visit.
    script += " \"$@\"\n";
    const std::string opener = folder.write("bin/xdg-open", script);
    QFile::setPermissions(QString::fromStdString(opener),
                          QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    QProcessEnvironment env;
    env.insert(QStringLiteral("PATH"), QString::fromStdString(folder.file("bin")));
    return env;
}

SignInBrowser::SignInBrowser(std::string user, std::string record, std::shared_ptr<MailStop> stop)
    : m_user(std::move(user)), m_record(std::move(record)), m_stop(std::move(stop)) {}

SignInBrowser::~SignInBrowser() {
    finishRuns();
}

// With no runs this returns at once. After ten seconds it returns even if a run is still going.
void SignInBrowser::finishRuns() {
    // The loop runs meanwhile: the program's answer to the browser is still to be sent.
    QTest::qWaitFor(
        [this] {
            return std::all_of(m_runs.begin(), m_runs.end(), [](const auto& run) {
                return run->state() == QProcess::NotRunning;
            });
        },
        10000);
}

// Returns once the script has started, not when the sign-in is done; false means it did not start
// within ten seconds. The outcome comes later, through the handler below and the record.
bool SignInBrowser::open(const QUrl& page) {
    auto& run = m_runs.emplace_back(std::make_unique<QProcess>());
    run->setProcessChannelMode(QProcess::ForwardedChannels);
    // Connected before start(), so that even a run that ends at once is noticed.
    QObject::connect(run.get(), &QProcess::finished, [this] {
        const std::string runs = readFileBytes(m_record);
        // Finds the start of the last line by searching back from before its closing line break.
        // For "signed in\nerror x\n", 18 bytes, the search starts at 16 and finds the break at 9,
        // so the last line begins at 10. With a single line nothing is found and the text is taken
        // from 0.
        const size_t end = runs.rfind('\n', runs.size() < 2 ? 0 : runs.size() - 2);
        const std::string last = runs.substr(end == std::string::npos ? 0 : end + 1);
        if (last.rfind("error", 0) == 0)
            m_stop->request();
    });
    // toEncoded() gives percent-encoded ASCII, so fromLatin1() loses nothing.
    run->start(QStringLiteral("/usr/bin/python3"), browserArguments(m_user, m_record)
                                                       << QString::fromLatin1(page.toEncoded()));
    return run->waitForStarted(10000);
}
