#pragma once

#include <string>

// The bytes of a fixture file of the test tree, named from the tests folder
// ("mail/check/plain.eml"). The folder is the source tree this test was built from, so a
// test finds its fixtures however and wherever it is started. A missing or unreadable
// fixture throws, failing the test with the path it looked for.
std::string readFixture(const std::string& name);

// The path of that fixture file (for a script the test runs).
std::string fixturePath(const std::string& name);

// A result mail made by Python's email library as today's mail programs write it
// (mail/check/international_mails.py), by its name there ("german", "cyrillic").
std::string internationalMail(const std::string& name);
