#pragma once

#include "mail/SendCommand.h"
#include "mail/TurnMail.h"
#include "platform/Version.h"
#include "support/TempDir.h"

#include <random>
#include <string>

// The turn mail the send benchmarks send, with the turn file at path attached.
inline OutgoingMail benchTurnMail(const std::string& path) {
    return {"host@example.org",
            "player@example.org",
            "Game 12 turn issue 7",
            {"TRN Update file for Game 12", std::string("Delivered via the ") + programCaption},
            path};
}

// A turn file of that many random bytes, the same ones every run, in the folder; its path.
inline std::string writeRandomTurn(const TempDir& dir, size_t bytes) {
    std::string turn(bytes, '\0');
    std::mt19937 random(7);
    for (char& c : turn)
        c = char(random());
    return dir.write("player3.trn", turn);
}

// The mail as our client puts it on the wire, written into the folder for a yardstick
// program to send the very same bytes; its path.
inline std::string writeWireCopy(const TempDir& dir, const OutgoingMail& mail) {
    SmtpMessage message;
    message.toAddresses = {mail.recipient};
    message.fromAddress = message.replyTo = mail.sender;
    message.subject = mail.subject;
    message.mailer = "ZARNO Corvane";
    message.body = mail.body;
    message.attachments = {mail.attachment};
    std::string missing;
    WireMessage wire = buildWireMessage(message, missing);
    return dir.write("turn.eml", wire.header + "\r\n" + wire.data.text());
}
