#pragma once

#include "gamelist/TTRNData.h"
#include "gamelist/ValueStream.h"

#include <string>
#include <vector>

// Builds list files of any version for tests: the header, the version, the count, and
// each entry's values as that version stores them (allies written as they are, flagged
// or not). Passwords are written as given.
inline void writeFixtureEntry(TValueWriter& out, const TTRNData& e, int version) {
    for (const std::string* s : {&e.Game, &e.TRNFile, &e.SMTP, &e.Subject, &e.Replyto, &e.Hostname,
                                 &e.HostEmail, &e.HostFile})
        out.writeString(*s);
    out.writeDate(e.LastSent);
    if (version >= 2)
        out.writeString(e.SMTPID);
    if (version >= 3)
        out.writeString(e.WINPLAN);
    if (version >= 4) {
        for (const std::string* s : {&e.RST, &e.POP3, &e.POP3ID, &e.Psswrd, &e.FROMFilter,
                                     &e.SubjectFilter, &e.AttachedFilter})
            out.writeString(*s);
        out.writeBoolean(e.DeleteOnSuccess);
    }
    if (version >= 5)
        out.writeString(e.ToFilter);
    if (version >= 6)
        out.writeInteger(e.Issue);
    if (version >= 7) {
        out.writeInteger(std::int32_t(e.Allies.size()));
        for (const TAllies& a : e.Allies) {
            out.writeString(a.Ally);
            out.writeString(a.File);
            out.writeString(a.SubjectFilter);
            out.writeInteger(a.Forward);
        }
    }
}

inline std::string fixtureHead(int version, std::int32_t count) {
    TValueWriter out;
    out.writeString("ZARNO CORVANE");
    out.writeInteger(version);
    out.writeInteger(count);
    return out.bytes();
}

inline std::string fixtureEntry(const TTRNData& e, int version) {
    TValueWriter out;
    writeFixtureEntry(out, e, version);
    return out.bytes();
}

inline std::string fixtureFile(int version, const std::vector<TTRNData>& entries) {
    std::string bytes = fixtureHead(version, std::int32_t(entries.size()));
    for (const TTRNData& e : entries)
        bytes += fixtureEntry(e, version);
    return bytes;
}

// An entry with every field set to a telling value.
inline TTRNData fullEntry(const std::string& trn) {
    TTRNData e;
    e.Game = "Game of " + trn;
    e.TRNFile = trn;
    e.SMTP = "smtp.example.org";
    e.SMTPID = "smtp-user";
    e.Subject = "VGA turn";
    e.Replyto = "me@example.org";
    e.Hostname = "Host";
    e.HostEmail = "host@example.org";
    e.HostFile = "host.trn";
    e.LastSent = 36953.5;
    e.WINPLAN = "/games/vga/";
    e.RST = "/games/rst/";
    e.POP3 = "pop.example.org";
    e.POP3ID = "pop-user";
    e.Psswrd = "";
    e.FROMFilter = "from";
    e.SubjectFilter = "subject";
    e.AttachedFilter = "attached";
    e.DeleteOnSuccess = true;
    e.ToFilter = "to";
    e.Issue = 41;
    e.Allies = {{"ally1@example.org", "player1", "s1", fwAsk, false},
                {"ally2@example.org", "player2", "s2", fwAlways, false}};
    e.AllyCount = e.AllySlots = 2;
    return e;
}
