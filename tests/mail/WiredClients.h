#pragma once

#include "MailTestUi.h"
#include "mail/MailError.h"
#include "mail/MailReporting.h"
#include "mail/TNMPOP3.h"
#include "mail/TNMSMTP.h"

#include <map>
#include <memory>

// Both clients wired to the mail handlers, recording into one timeline. The names
// "localhost" and "mail.test" resolve to 127.0.0.1 without asking any DNS server.
struct WiredClients {
    MailTestUi ui;
    TNMSMTP smtp;
    TNMPOP3 pop3;
    MailReporting reporting{ui, smtp, pop3};

    WiredClients() {
        const auto resolver = std::make_shared<StaticResolver>(std::map<std::string, QHostAddress>{
            {"localhost", QHostAddress::LocalHost}, {"mail.test", QHostAddress::LocalHost}});
        smtp.Network.resolver = pop3.Network.resolver = resolver;
        smtp.TimeOut = pop3.TimeOut = 5000;
    }

    // Runs an operation; a failure goes where the main window's default box would show it.
    template <typename F> void run(F operation) {
        try {
            operation();
        } catch (const MailError& e) {
            ui.timeline.push_back(std::string("failure: ") + e.what());
        }
    }
};
