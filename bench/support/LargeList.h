#pragma once

#include "gamelist/GameList.h"

#include <string>

// A game list of `entries` entries with 5 allies each, every field set as a player's
// would be (paths under `gamesFolder`, hosts, filters, a password), for the benchmarks of
// the list file and of the start-up.
inline GameList largeList(int entries, const std::string& gamesFolder = "/home/player/games/") {
    constexpr int alliesPerEntry = 5;
    GameList list;
    for (int i = 0; i < entries; ++i) {
        const std::string n = std::to_string(i);
        const std::int32_t s = list.appendEntry(gamesFolder + "game" + n + "/player3.trn");
        GameEntry& e = list.entries[size_t(s)];
        e.game = "Game number " + n;
        e.smtpServer = "smtp.example.org";
        e.smtpUser = "player" + n;
        e.subject = "VGA turn for game " + n;
        e.replyTo = "player@example.org";
        e.hostName = "The host of game " + n;
        e.hostAddress = "host" + n + "@example.org";
        e.hostFileName = "player3.trn";
        e.lastSent = 45000.5 + i;
        e.clientFolder = gamesFolder + "game" + n + "/";
        e.resultFolder = gamesFolder + "game" + n + "/results/";
        e.pop3Server = "pop.example.org";
        e.pop3User = "player" + n;
        e.password = "password" + n;
        e.fromFilter = "host" + n;
        e.subjectFilter = "Results";
        e.attachmentFilter = "player3";
        e.deleteOnSuccess = i % 2 == 0;
        e.toFilter = "player@example.org";
        e.issue = i;
        for (int a = 0; a < alliesPerEntry; ++a)
            e.allies.push_back({"ally" + std::to_string(a) + "@example.org",
                                "player" + std::to_string(a + 4), "Results", std::uint8_t(a % 3),
                                false});
        e.allyCount = e.allySlots = alliesPerEntry;
        list.keepNewEntry();
    }
    return list;
}
