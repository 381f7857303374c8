/*
 * Supplies wording for message boxes.
 */
#include "MessageBoxes.h"

std::string defaultErrorText(const std::string& message) {
    // Unsigned, so a final non-ASCII byte sorts after ".".
    if (!message.empty() && static_cast<unsigned char>(message.back()) > '.')
        return message + ".";
    return message;
}

std::string programTitle() {
    return "Corvane";
}
