#pragma once

#include "mail/MailError.h"
#include "mail/MailReporting.h"
#include "mail/Pop3Client.h"
#include "mail/SmtpClient.h"
#include "support/RecordingReport.h"

#include <map>
#include <memory>

// Both clients wired to the mail handlers, recording into one timeline. The names
// "localhost" and "mail.test" resolve to 127.0.0.1 without asking any DNS server.
struct WiredClients {
    RecordingReport ui;
    SmtpClient smtp;
    Pop3Client pop3;
    MailReporting reporting{ui, smtp, pop3};
    // What the tests connect with; each sets the server and the rest it needs.
    SmtpSettings smtpSettings;
    Pop3Settings pop3Settings;

    WiredClients() {
        const auto resolver = std::make_shared<StaticResolver>(std::map<std::string, QHostAddress>{
            {"localhost", QHostAddress::LocalHost}, {"mail.test", QHostAddress::LocalHost}});
        smtp.network.resolver = pop3.network.resolver = resolver;
        smtpSettings.timeout = pop3Settings.timeout = 5000;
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
