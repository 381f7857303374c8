#pragma once

#include <QDateTime>

#include <string>

// The program's date-time: days since 30 December 1899 in local time, the fraction
// being the time of day; 0 means "never".
using SerialDateTime = double;

// The current local date-time, with millisecond precision.
SerialDateTime serialNow();

SerialDateTime toTDateTime(const QDateTime& local);
QDateTime fromTDateTime(SerialDateTime value);

// Formats a date-time with a pattern of the program's form, such as
// dddd, dd mmm yyyy "at" hh:mm:ss, using the user's locale names.
std::string formatDateTime(const std::string& pattern, SerialDateTime value);
