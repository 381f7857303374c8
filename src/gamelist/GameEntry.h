#pragma once

#include "platform/DateTime.h"

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

struct SealedCopy;

// One ally of a game: the address results are forwarded to and the filters that pick
// the ally's own result mails.
struct Ally {
    std::string address;
    std::string attachmentFilter;
    std::string subjectFilter;
    std::uint8_t forward = 0; // 0 Never, 1 Ask, 2 Always
    bool deleted = false;
};

constexpr std::uint8_t forwardNever = 0;
constexpr std::uint8_t forwardAsk = 1;
constexpr std::uint8_t forwardAlways = 2;

// One monitored game: its TRN file, mail accounts, filters, folders and allies.
// An empty turnFile marks an emptied slot.
struct GameEntry {
    std::string game;
    std::string turnFile;
    std::string smtpServer;
    std::string smtpUser;
    std::string subject;
    std::string replyTo;
    std::string hostName;
    std::string hostAddress;
    std::string hostFileName;
    SerialDateTime lastSent = 0;
    std::string clientFolder;
    std::string resultFolder;
    std::string pop3Server;
    std::string pop3User;
    std::string password; // in clear; a stored one is opened only when needed (openPassword)
    // The password in the protected form the list file holds, while it is not opened: a
    // save writes it back as it stands. Empty once opened, or when there is none.
    std::string sealedPassword;
    // The protected form of `password` the last save wrote (or the one it was opened
    // from), with what it seals: the next save writes it back while the password and the
    // key stand, and seals anew once either has changed. Only the save and the opening of
    // a password touch it.
    mutable std::shared_ptr<const SealedCopy> sealedCopy;
    std::string fromFilter;
    std::string subjectFilter;
    std::string attachmentFilter;
    bool deleteOnSuccess = false;
    std::string toFilter;
    std::int32_t issue = 0;
    std::int32_t allyCount = 0;
    std::int32_t allySlots = 0;
    std::vector<Ally> allies;

    bool live() const { return !turnFile.empty(); }
};
