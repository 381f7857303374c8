#pragma once

// The two mail services the program speaks.
enum class MailService { Smtp, Pop3 };
