// A check after a restart logs in with the password kept in the desktop's keyring; once
// the user removed that entry in the keyring, the check asks for the password.
#include "CheckFixture.h"
#include "gamelist/Keyring.h"
#include "gamelist/ListFile.h"
#include "mail/Pop3Client.h"
#include "support/MailServers.h"
#include "support/PrivateKeyring.h"
#include "support/RecordingReport.h"
#include "support/ScriptedMessageBoxes.h"
#include "support/TempDir.h"
#include "support/WaitForTask.h"

#include <gtest/gtest.h>

#include <algorithm>

namespace {

TEST(CheckWithTheKeyring, LogsInWithTheKeyringPasswordAndAsksOnceTheEntryIsGone) {
    MailServers& servers = MailServers::instance();
    servers.addUser("keyed", "pa55 word");
    servers.clearMailbox("keyed");
    TempDir data, rst;
    const std::string path = data.file("Corvane.adf");
    {
        GameList list;
        list.appendEntry("/games/k/player3.trn");
        list.keepNewEntry();
        GameEntry& entry = list.entries[0];
        entry.game = "Keyed";
        entry.resultFolder = rst.path();
        entry.pop3Server = "127.0.0.1";
        entry.pop3User = "keyed";
        entry.password = "pa55 word";
        waitForTask(saveListFile(path, list));
    }
    // Each check runs on the list as a restarted program loads it.
    const auto checkAfterRestart = [&](RecordingReport& ui) {
        GameList list;
        ScriptedMessageBoxes boxes;
        waitForTask(loadListFile(path, list, boxes));
        Pop3Client pop3;
        pop3.port = servers.pop3Port();
        RecordingResults results;
        waitForTask(CheckCommand(ui, list, pop3, results).run());
        const std::vector<std::string> texts = ui.texts();
        EXPECT_TRUE(ui.boxes.shown.empty()) << ::testing::PrintToString(ui.boxes.texts());
        EXPECT_NE(std::find(texts.begin(), texts.end(), "  Found 0 messages"), texts.end())
            << ::testing::PrintToString(texts);
    };

    RecordingReport stored;
    checkAfterRestart(stored);
    EXPECT_TRUE(stored.prompts.empty());

    waitForTask(Keyring::remove("POP3 keyed@127.0.0.1"));
    RecordingReport asked;
    asked.passwords.push_back("pa55 word");
    checkAfterRestart(asked);
    EXPECT_EQ(asked.prompts.size(), 1u);
}

} // namespace

int registered = (::testing::AddGlobalTestEnvironment(new PrivateKeyring), 0);
