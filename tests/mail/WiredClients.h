#pragma once

#include "mail/MailError.h"
#include "mail/MailReporting.h"
#include "mail/Pop3Client.h"
#include "mail/SmtpClient.h"
#include "support/RecordingReport.h"
#include "support/WaitForTask.h"

#include <map>
#include <memory>
#include <type_traits>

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

    // Runs the steps in turn until one fails; a failure goes where the main window's
    // default box would show it. A step returns the task of one operation, so that it
    // starts only when the step before has ended: `[&] { return c.smtp.sendMail(); }`.
    template <typename... Steps> void run(Steps... steps) {
        try {
            (step(steps), ...);
        } catch (const MailError& e) {
            ui.timeline.push_back(std::string("failure: ") + e.what());
        }
    }
    // Runs one operation already under way, its failure recorded the same way.
    void run(QCoro::Task<> operation) {
        run([&] { return std::move(operation); });
    }

private:
    template <typename Step> static void step(Step& s) {
        // A step that returned nothing would have left its operation's task unawaited.
        static_assert(!std::is_void_v<std::invoke_result_t<Step&>>,
                      "a step returns the task of its operation");
        waitForTask(s());
    }
};
