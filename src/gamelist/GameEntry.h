#pragma once

#include "ListValue.h"

#include "platform/DateTime.h"

#include <cstdint>
#include <memory>
#include <vector>

struct SealedCopy;

// One ally of a game: the address results are forwarded to and the filters that pick
// the ally's own result mails.
struct Ally {
    ListValue address;
    ListValue attachmentFilter;
    ListValue subjectFilter;
    std::uint8_t forward = 0; // 0 Never, 1 Ask, 2 Always
    bool deleted = false;
};

constexpr std::uint8_t forwardNever = 0;
constexpr std::uint8_t forwardAsk = 1;
constexpr std::uint8_t forwardAlways = 2;

// One monitored game: its TRN file, mail accounts, filters, folders and allies.
// An empty turnFile marks an emptied slot.
struct GameEntry {
    ListValue game;
    ListValue turnFile;
    ListValue smtpServer;
    ListValue smtpUser;
    ListValue subject;
    ListValue replyTo;
    ListValue hostName;
    ListValue hostAddress;
    ListValue hostFileName;
    SerialDateTime lastSent = 0;
    ListValue clientFolder;
    ListValue resultFolder;
    ListValue pop3Server;
    ListValue pop3User;
    ListValue password; // in clear; a stored one is opened only when needed (openPassword)
    // The password in the protected form the list file holds, while it is not opened: a
    // save writes it back as it stands. Empty once opened, or when there is none.
    ListValue sealedPassword;
    // The protected form of `password` the last save wrote (or the one it was opened
    // from), with what it seals: the next save writes it back while the password and the
    // key stand, and seals anew once either has changed. Only the save and the opening of
    // a password touch it.
    mutable std::shared_ptr<const SealedCopy> sealedCopy;
    ListValue fromFilter;
    ListValue subjectFilter;
    ListValue attachmentFilter;
    bool deleteOnSuccess = false;
    ListValue toFilter;
    std::int32_t issue = 0;
    std::int32_t allyCount = 0;
    std::int32_t allySlots = 0;
    std::vector<Ally> allies;

    bool live() const { return !turnFile.empty(); }
};
