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

#include <QElapsedTimer>
#include <QFile>
#include <QTimer>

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

// Hostile servers: a CAPA list of 1-byte lines, six pipelined headers of 8 MB in 1-byte
// lines, a mail of 24 MB of blank lines. Each costs about what the bytes that matter hold,
// never a multiple of what the server sent.
TEST(Pop3Memory, CapabilitiesPastTheirCapEndTheSessionEarly) {
    std::vector<std::string> script = {"S: +OK ready", "C: CAPA", "S: +OK", "FLOOD 67108864 x\r\n",
                                       "STALL"};
    ScriptedServer server(script);
    WiredClients c;
    c.pop3Settings = {"127.0.0.1", "player", "secret"};
    c.pop3.port = server.port();
    const PeakMemory peak;
    c.run([&] { return c.pop3.connect(c.pop3Settings); });
    EXPECT_EQ(c.ui.timeline.back(), "failure: The server sent a reply of more than 65536 bytes");
    EXPECT_LT(peak.riseBytes(), 8 << 20);
}

TEST(Pop3Memory, PipelinedHeadersOfManyShortLinesStayWithinTheirCap) {
    const int count = 6;
    std::vector<std::string> script = {
        "S: +OK ready",   "C: CAPA", "S: +OK",         "S: PIPELINING", "S: TOP",  "S: .",
        "C: USER player", "S: +OK",  "C: PASS secret", "S: +OK",        "C: STAT", "S: +OK 6 600"};
    for (int n = 1; n <= count; ++n)
        script.insert(script.end(),
                      {"C: TOP " + std::to_string(n) + " 0", "C: LIST " + std::to_string(n)});
    for (int n = 1; n <= count; ++n)
        script.insert(script.end(), {"S: +OK", "FLOOD 8388609 x\r\n", "S: .",
                                     "S: +OK " + std::to_string(n) + " 100"});
    script.insert(script.end(), {"C: QUIT", "S: +OK"});
    ScriptedServer server(script);
    Pop3Client pop3;
    pop3.port = server.port();
    const PeakMemory peak;
    waitForTask(pop3.connect({"127.0.0.1", "player", "secret"}));
    for (int n = 1; n <= count; ++n)
        EXPECT_THROW(waitForTask(pop3.fetchSummary(n)), MessageFault);
    waitForTask(pop3.disconnect());
    EXPECT_TRUE(server.consumed()) << server.mismatch();
    EXPECT_LT(peak.riseBytes(), 16 << 20) << "48 MB of headers in 1-byte lines";
}

// Summaries read ahead hold their headers within a total: one past it is dropped and asked
// for again when its turn comes, and still reaches the caller whole.
TEST(Pop3Memory, HeaderReadAheadPastTheTotalIsAskedForAgainInItsTurn) {
    const std::string pad = "FLOOD 102400 X-Pad: " + std::string(91, 'a') + "\r\n";
    std::vector<std::string> script = {
        "S: +OK ready",   "C: CAPA", "S: +OK",         "S: PIPELINING", "S: TOP",  "S: .",
        "C: USER player", "S: +OK",  "C: PASS secret", "S: +OK",        "C: STAT", "S: +OK 3 300"};
    for (const char* n : {"1", "2", "3"})
        script.insert(script.end(),
                      {std::string("C: TOP ") + n + " 0", std::string("C: LIST ") + n});
    for (const char* n : {"1", "2", "3"})
        script.insert(script.end(), {"S: +OK", std::string("S: Subject: ") + n, pad, "S: ", "S: .",
                                     std::string("S: +OK ") + n + " 100"});
    script.insert(script.end(),
                  {"C: DELE 1", "S: +OK", "C: TOP 3 0", "C: LIST 3", "S: +OK",
                   "S: Subject: 3 again", pad, "S: ", "S: .", "S: +OK 3 100", "C: QUIT", "S: +OK"});
    ScriptedServer server(script);
    Pop3Client pop3;
    pop3.port = server.port();
    pop3.maxHeldHeaderBytes = 150 * 1024; // a header holds some 130 KB
    waitForTask(pop3.connect({"127.0.0.1", "player", "secret"}));
    EXPECT_EQ(waitForTask(pop3.fetchSummary(1)).subject, " 1");
    waitForTask(pop3.deleteMessage(1)); // reads the summaries of 2 and 3 on its way
    EXPECT_EQ(waitForTask(pop3.fetchSummary(2)).subject, " 2");
    const MessageSummary third = waitForTask(pop3.fetchSummary(3));
    EXPECT_EQ(third.subject, " 3 again");
    EXPECT_EQ(third.header.size(), 1025u);
    waitForTask(pop3.disconnect());
    EXPECT_TRUE(server.consumed()) << server.mismatch();
}

TEST(Pop3Memory, MailOfBlankLinesPeaksWithinThreeTimesItsSize) {
    const qint64 size = 24 << 20;
    std::vector<std::string> script = loginScript();
    script.insert(script.end(),
                  {"C: RETR 1", "S: +OK", "S: Subject: blank",
                   "S: ", "FLOOD " + std::to_string(size) + " \r\n", "S: .", "C: QUIT", "S: +OK"});
    ScriptedServer server(script);
    TempDir folder;
    Pop3Client pop3;
    pop3.port = server.port();
    const PeakMemory peak;
    waitForTask(pop3.connect({"127.0.0.1", "player", "secret"}));
    const MailMessage message = waitForTask(pop3.fetchMessage(1, folder.path()));
    waitForTask(pop3.disconnect());
    EXPECT_EQ(message.subject, " blank");
    EXPECT_TRUE(server.consumed()) << server.mismatch();
    EXPECT_LT(peak.riseBytes(), 3 * size) << "12 million blank lines";
    std::cout << "peak rise " << peak.riseBytes() << " bytes for " << size
              << " bytes of blank lines\n";
}

// The decode of a large mail runs beside the event loop: the loop never waits for it so
// long that a question (Escape's "Stop the check?") would come later than 0.5 s.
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
    QElapsedTimer sinceTick;
    qint64 longestGapMs = 0;
    QTimer ticks;
    QObject::connect(&ticks, &QTimer::timeout,
                     [&] { longestGapMs = std::max(longestGapMs, sinceTick.restart()); });
    sinceTick.start();
    ticks.start(20);
    QElapsedTimer fetch;
    fetch.start();
    waitForTask(pop3.fetchMessage(1, folder.path()));
    const qint64 fetchMs = fetch.elapsed();
    ticks.stop();
    waitForTask(pop3.disconnect());
    const qint64 rise = peak.riseBytes();
    EXPECT_LT(longestGapMs, 500);
    EXPECT_EQ(QFile(QString::fromStdString(folder.file("player3.rst"))).size(), 48 << 20);
    EXPECT_LT(rise, 3 * size) << "a message of " << size << " bytes";
    std::cout << "peak rise " << rise << " bytes for a message of " << size << " bytes ("
              << double(rise) / double(size) << "x), the loop's longest wait " << longestGapMs
              << " ms of a fetch of " << fetchMs << " ms\n";
}
