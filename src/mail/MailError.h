#pragma once

#include <stdexcept>
#include <string>

// The failure of a mail client operation; its text reaches the default error box.
class MailError : public std::runtime_error {
public:
    explicit MailError(const std::string& text) : std::runtime_error(text) {}
};
