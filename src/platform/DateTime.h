#pragma once

#include <QDateTime>

#include <string>

// The program's date-time: days since 30 December 1899 in local time, the fraction
// being the time of day; 0 means "never".
using TDateTime = double;

// The current local date-time, with millisecond precision.
TDateTime Now();

TDateTime toTDateTime(const QDateTime& local);
QDateTime fromTDateTime(TDateTime value);

// Formats a date-time with a pattern of the program's form, such as
// dddd, dd mmm yyyy "at" hh:mm:ss, using the user's locale names.
std::string FormatDateTime(const std::string& pattern, TDateTime value);
