/*
 * Turns GameEntry values into the bytes of a list file, so that tests of the reader can state a
 * file's contents in memory. A file is a head followed by one block per entry, and fixtureFile
 * joins the two. The head and a single entry can also be built separately, which lets a test
 * combine them in other ways. fullEntry supplies an entry to write or compare with.
 */
#pragma once

#include "gamelist/GameEntry.h"
#include "gamelist/ValueStream.h"

#include <string>
#include <vector>

// Builds list files of any version for tests: the header, the version, the count, and
// each entry's values as that version stores them (allies written as they are, flagged
// or not). Passwords are written as given.
inline void writeFixtureEntry(ValueWriter& out, const GameEntry& e, int version) {
    // The order of the writes is the format. Later versions only append, so a version 3 entry is
    // these eight strings, the date, smtpUser and clientFolder, and nothing more.
    for (const std::string* s : {&e.game, &e.turnFile, &e.smtpServer, &e.subject, &e.replyTo,
                               &e.hostName, &e.hostAddress, &e.hostFileName})
        out.writeString(*s);
    out.writeDate(e.lastSent);
    if (version >= 2)
        out.writeString(e.smtpUser);
    if (version >= 3)
        out.writeString(e.clientFolder);
    if (version >= 4) {
        for (const std::string* s : {&e.resultFolder, &e.pop3Server, &e.pop3User, &e.password,
                                   &e.fromFilter, &e.subjectFilter, &e.attachmentFilter})
            out.writeString(*s);
        out.writeBoolean(e.deleteOnSuccess);
    }
    if (version >= 5)
        out.writeString(e.toFilter);
    if (version >= 6)
        out.writeInteger(e.issue);
    if (version >= 7) {
        // The number written is the size of allies; allyCount and allySlots are not consulted. The
        // last member of each Ally, false in fullEntry, is not written either.
        out.writeInteger(std::int32_t(e.allies.size()));
        for (const Ally& a : e.allies) {
            out.writeString(a.address);
            out.writeString(a.attachmentFilter);
            out.writeString(a.subjectFilter);
            out.writeInteger(a.forward);
        }
    }
}

// The count is written as given and not compared with any entries, so the caller must keep it in
// step with the blocks that follow.
inline std::string fixtureHead(int version, std::int32_t count) {
    ValueWriter out;
    out.writeString("ZARNO CORVANE");
    out.writeInteger(version);
    out.writeInteger(count);
    return out.bytes();
}

inline std::string fixtureEntry(const GameEntry& e, int version) {
    ValueWriter out;
    writeFixtureEntry(out, e, version);
    return out.bytes();
}

inline std::string fixtureFile(int version, const std::vector<GameEntry>& entries) {
    std::string bytes = fixtureHead(version, std::int32_t(entries.size()));
    for (const GameEntry& e : entries)
        bytes += fixtureEntry(e, version);
    return bytes;
}

// An entry with every field set to a telling value.
inline GameEntry fullEntry(const std::string& trn) {
    GameEntry e;
    e.game = "Game of " + trn;
    e.turnFile = trn;
    e.smtpServer = "smtp.example.org";
    e.smtpUser = "smtp-user";
    e.subject = "VGA turn";
    e.replyTo = "me@example.org";
    e.hostName = "Host";
    e.hostAddress = "host@example.org";
    e.hostFileName = "host.trn";
    e.lastSent = 36953.5;
    e.clientFolder = "/games/vga/";
    e.resultFolder = "/games/rst/";
    e.pop3Server = "pop.example.org";
    e.pop3User = "pop-user";
    e.password = "";
    e.fromFilter = "from";
    e.subjectFilter = "subject";
    e.attachmentFilter = "attached";
    e.deleteOnSuccess = true;
    e.toFilter = "to";
    e.issue = 41;
    e.allies = {{"ally1@example.org", "player1", "s1", forwardAsk, false},
                {"ally2@example.org", "player2", "s2", forwardAlways, false}};
    // Set by hand to match the two allies above; change them together.
    e.allyCount = e.allySlots = 2;
    return e;
}
