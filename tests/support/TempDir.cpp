/*
 * Makes a test's temporary folder and reads and writes whole files as raw bytes.
 */
#include "TempDir.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

// QTemporaryDir replaces the X's with random characters, so tests running side by side get
// separate folders.
TempDir::TempDir() : m_dir(QDir::tempPath() + QStringLiteral("/corvane-test-XXXXXX")) {}

std::string TempDir::path() const {
    return m_dir.path().toStdString() + "/";
}

std::string TempDir::write(const std::string& name, const std::string& bytes) const {
    const QString full = QString::fromStdString(file(name));
    // The name may contain folders, as in "bin/xdg-open"; opening the file does not create them.
    QDir().mkpath(QFileInfo(full).path());
    QFile f(full);
    if (f.open(QIODevice::WriteOnly))
        f.write(bytes.data(), qint64(bytes.size()));
    return full.toStdString();
}

void TempDir::mkdir(const std::string& name) const {
    QDir().mkpath(QString::fromStdString(file(name)));
}

std::string readFileBytes(const std::string& path) {
    QFile f(QString::fromStdString(path));
    // A missing file reads the same as an empty one.
    if (!f.open(QIODevice::ReadOnly))
        return {};
    const QByteArray bytes = f.readAll();
    return std::string(bytes.constData(), size_t(bytes.size()));
}
