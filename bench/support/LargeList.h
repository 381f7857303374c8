#pragma once

#include "gamelist/GameList.h"

#include <string>

// A game list of `entries` entries with 5 allies each, every field set as a player's
// would be (paths, hosts, filters, a password), for the benchmarks of the list file and
// of the start-up.
inline TGameList largeList(int entries) {
    constexpr int alliesPerEntry = 5;
    TGameList list;
    for (int i = 0; i < entries; ++i) {
        const std::string n = std::to_string(i);
        const std::int32_t s = list.AppendEntry("/home/player/games/game" + n + "/player3.trn");
        TTRNData& e = list.TRNData[size_t(s)];
        e.Game = "Game number " + n;
        e.SMTP = "smtp.example.org";
        e.SMTPID = "player" + n;
        e.Subject = "VGA turn for game " + n;
        e.Replyto = "player@example.org";
        e.Hostname = "The host of game " + n;
        e.HostEmail = "host" + n + "@example.org";
        e.HostFile = "player3.trn";
        e.LastSent = 45000.5 + i;
        e.WINPLAN = "/home/player/games/game" + n + "/";
        e.RST = "/home/player/games/game" + n + "/results/";
        e.POP3 = "pop.example.org";
        e.POP3ID = "player" + n;
        e.Psswrd = "password" + n;
        e.FROMFilter = "host" + n;
        e.SubjectFilter = "Results";
        e.AttachedFilter = "player3";
        e.DeleteOnSuccess = i % 2 == 0;
        e.ToFilter = "player@example.org";
        e.Issue = i;
        for (int a = 0; a < alliesPerEntry; ++a)
            e.Allies.push_back({"ally" + std::to_string(a) + "@example.org",
                                "player" + std::to_string(a + 4), "Results", std::uint8_t(a % 3),
                                false});
        e.AllyCount = e.AllySlots = alliesPerEntry;
        list.keepNewEntry();
    }
    return list;
}
