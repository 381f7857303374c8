#include "Fixtures.h"

#include <QFile>

#include <stdexcept>

std::string fixturePath(const std::string& name) {
    return CORVANE_TESTS_SOURCE_DIR "/" + name;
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
