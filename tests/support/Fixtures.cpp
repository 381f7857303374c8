/*
 * Reads a whole fixture file of the source tree into a string of bytes.
 */
#include "Fixtures.h"

#include <QFile>

#include <stdexcept>

std::string readFixture(const std::string& name) {
    const std::string path = CORVANE_TESTS_SOURCE_DIR "/" + name;
    QFile file(QFile::decodeName(path.c_str()));
    if (!file.open(QIODevice::ReadOnly))
        throw std::runtime_error("missing test fixture " + path + ": " +
                                 file.errorString().toStdString());
    const QByteArray bytes = file.readAll();
    // The length is passed too, so a zero byte does not cut it.
    return std::string(bytes.constData(), size_t(bytes.size()));
}
