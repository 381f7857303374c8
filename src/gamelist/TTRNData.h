#pragma once

#include "platform/DateTime.h"

#include <cstdint>
#include <string>
#include <vector>

// One ally of a game: the address results are forwarded to and the filters that pick
// the ally's own result mails.
struct TAllies {
    std::string Ally;
    std::string File;
    std::string SubjectFilter;
    std::uint8_t Forward = 0; // 0 Never, 1 Ask, 2 Always
    bool Deleted = false;
};

constexpr std::uint8_t fwNever = 0;
constexpr std::uint8_t fwAsk = 1;
constexpr std::uint8_t fwAlways = 2;

// One monitored game: its TRN file, mail accounts, filters, folders and allies.
// An empty TRNFile marks an emptied slot.
struct TTRNData {
    std::string Game;
    std::string TRNFile;
    std::string SMTP;
    std::string SMTPID;
    std::string Subject;
    std::string Replyto;
    std::string Hostname;
    std::string HostEmail;
    std::string HostFile;
    TDateTime LastSent = 0;
    std::string WINPLAN;
    std::string RST;
    std::string POP3;
    std::string POP3ID;
    std::string Psswrd; // in clear; a stored one is opened only when needed (openPassword)
    // The password in the protected form the list file holds, while it is not opened: a
    // save writes it back as it stands. Empty once opened, or when there is none.
    std::string sealedPassword;
    std::string FROMFilter;
    std::string SubjectFilter;
    std::string AttachedFilter;
    bool DeleteOnSuccess = false;
    std::string ToFilter;
    std::int32_t Issue = 0;
    std::int32_t AllyCount = 0;
    std::int32_t AllySlots = 0;
    std::vector<TAllies> Allies;

    bool live() const { return !TRNFile.empty(); }
};
