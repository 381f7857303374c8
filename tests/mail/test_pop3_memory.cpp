// What one POP3 reply costs in memory, against a lying server and a large real message.
// The peak is read from the kernel's high-water mark of this process, reset before each
// case; the bounds are generous, so only a reply held line by line or copied whole more
// than twice passes them.
#include "WiredClients.h"
#include "mail/Pop3Client.h"
#include "support/MailServers.h"
#include "support/ScriptedServer.h"
#include "support/TempDir.h"
#include "support/WaitForTask.h"

#include <QFile>

#include <gtest/gtest.h>

#include <fstream>

namespace {

// The resident memory now and its peak since the last reset, from /proc/self/status.
qint64 statusKiloBytes(const char* field) {
    std::ifstream status("/proc/self/status");
    for (std::string line; std::getline(status, line);)
        if (line.rfind(field, 0) == 0)
            return std::stoll(line.substr(std::string(field).size()));
    return -1;
}

// How far the resident memory rose above where it stood when this was made.
struct PeakMemory {
    qint64 startKiB;
    PeakMemory() {
        std::ofstream("/proc/self/clear_refs") << "5"; // resets the high-water mark
        startKiB = statusKiloBytes("VmRSS:");
    }
    qint64 riseBytes() const { return (statusKiloBytes("VmHWM:") - startKiB) * 1024; }
};

std::vector<std::string> loginScript() {
    return {"S: +OK ready",   "C: CAPA", "S: -ERR", "C: USER player", "S: +OK",
            "C: PASS secret", "S: +OK",  "C: STAT", "S: +OK 1 300"};
}

} // namespace

TEST(Pop3Memory, EndlessBlankLinesStayNearTheReplyCap) {
    const qint64 cap = 16 << 20;
    std::vector<std::string> script = loginScript();
    script.insert(script.end(), {"C: RETR 1", "S: +OK", "FLOOD 25165824 \r\n", "STALL"});
    ScriptedServer server(script);
    WiredClients c;
    c.pop3Settings.server = "127.0.0.1";
    c.pop3Settings.user = "player";
    c.pop3Settings.password = "secret";
    c.pop3.port = server.port();
    c.pop3.maxReplyBytes = size_t(cap);
    const PeakMemory peak;
    c.run([&] { return c.pop3.connect(c.pop3Settings); },
          [&] { return c.pop3.fetchMessage(1, "./"); });
    EXPECT_EQ(c.ui.timeline.back(),
              "failure: The server sent a reply of more than " + std::to_string(cap) + " bytes");
    EXPECT_LT(peak.riseBytes(), 2 * cap) << "8 million blank lines of 2 bytes each";
}

TEST(Pop3Memory, OneLargeMessagePeaksWithinThreeTimesItsSize) {
    MailServers& servers = MailServers::instance();
    servers.addUser("large", "secret");
    servers.clearMailbox("large");
    std::string attachment(48 << 20, '\0');
    for (size_t i = 0; i < attachment.size(); ++i)
        attachment[i] = char(i * 7919 % 251);
    std::string message = "From: <host@example.org>\r\n"
                          "Subject: RST\r\n"
                          "Mime-Version: 1.0\r\n"
                          "Content-Type: multipart/mixed; boundary=\"XX\"\r\n"
                          "\r\n"
                          "--XX\r\n"
                          "Content-Type: text/plain\r\n"
                          "\r\n"
                          "Your result\r\n"
                          "--XX\r\n"
                          "Content-Type: application/octet-stream; name=\"player3.rst\"\r\n"
                          "Content-Transfer-Encoding: base64\r\n"
                          "\r\n";
    const QByteArray encoded = QByteArray::fromStdString(attachment).toBase64();
    for (qsizetype at = 0; at < encoded.size(); at += 76)
        message
            .append(encoded.constData() + at, size_t(std::min<qsizetype>(76, encoded.size() - at)))
            .append("\r\n");
    message += "--XX--\r\n";
    const qint64 size = qint64(message.size());
    servers.addMessage("large", message);
    attachment = {};
    message = {};

    TempDir folder;
    Pop3Client pop3; // no handlers: a test's record of a million progress events would count
    pop3.port = servers.pop3Port();
    const PeakMemory peak;
    waitForTask(pop3.connect({"127.0.0.1", "large", "secret"}));
    waitForTask(pop3.fetchMessage(1, folder.path()));
    waitForTask(pop3.disconnect());
    const qint64 rise = peak.riseBytes();
    EXPECT_EQ(QFile(QString::fromStdString(folder.file("player3.rst"))).size(), 48 << 20);
    EXPECT_LT(rise, 3 * size) << "a message of " << size << " bytes";
    std::cout << "peak rise " << rise << " bytes for a message of " << size << " bytes ("
              << double(rise) / double(size) << "x)\n";
}
