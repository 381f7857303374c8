#pragma once

#include <string>
#include <vector>

// What the POP3 client gives back, as values: the header of one message as a summary
// fetch gives it, and the message a full fetch gave.

struct MessageSummary {
    // The rest of the From line after "From:", leading blank included, decoded
    // (decodedHeaderText); likewise the Subject.
    std::string from;
    std::string subject;
    std::vector<std::string> header; // every header line as sent, unfolded, without line ends
    long bytes = 0;                  // the size LIST reports
};

struct MailMessage {
    // Bare names under which the attachments were saved in the fetch's folder, in order.
    std::vector<std::string> attachments;
    std::string from; // decoded, as in MessageSummary
    std::string subject;
    std::vector<std::string> head; // unfolded header lines as sent
};
