#pragma once

#include <string>
#include <vector>

// What the POP3 client gives back, as values: the header of one message as a summary
// fetch gives it, and the message a full fetch gave.

struct MessageSummary {
    std::string from;    // the rest of the From line after "From:", leading blank included
    std::string subject; // likewise after "Subject:"
    std::vector<std::string> header; // every header line, unfolded, without line ends
    long bytes = 0;                  // the size LIST reports
};

struct MailMessage {
    // Bare names under which the attachments were saved in the fetch's folder, in order.
    std::vector<std::string> attachments;
    std::string from;
    std::string subject;
    std::vector<std::string> head; // unfolded header lines
    std::vector<std::string> body; // the raw body lines
};
