/*
 * Finds test data under the source folder compiled in as CORVANE_TESTS_SOURCE_DIR, reads it as raw
 * bytes, and has a Python script print mails. Both readers build their paths with fixturePath and
 * throw std::runtime_error on failure.
 */
#include "Fixtures.h"

#include <QFile>
#include <QProcess>

#include <stdexcept>

std::string fixturePath(const std::string& name) {
    return CORVANE_TESTS_SOURCE_DIR "/" + name;
}

std::string internationalMail(const std::string& name) {
    QProcess python;
    python.start(QStringLiteral("python3"),
                 {QString::fromStdString(fixturePath("mail/check/international_mails.py")),
                  QString::fromStdString(name)});
    // A python3 that cannot start, runs past 30 seconds or exits non-zero ends here, with its
    // standard error in the message.
    if (!python.waitForFinished(30000) || python.exitCode() != 0)
        throw std::runtime_error("python3 did not make the mail " + name + ": " +
                                 python.readAllStandardError().toStdString());
    return python.readAllStandardOutput().toStdString();
}

std::string readFixture(const std::string& name) {
    const std::string path = fixturePath(name);
    QFile file(QFile::decodeName(path.c_str()));
    if (!file.open(QIODevice::ReadOnly))
        throw std::runtime_error("missing test fixture " + path + ": " +
                                 file.errorString().toStdString());
    const QByteArray bytes = file.readAll();
    return std::string(bytes.constData(), size_t(bytes.size()));
}
