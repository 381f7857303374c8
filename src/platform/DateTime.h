#pragma once

#include <QDateTime>

// The program's date-time: days since 30 December 1899 in local time, the fraction
// being the time of day; 0 means "never".
using SerialDateTime = double;

// The current local date-time, with millisecond precision.
SerialDateTime serialNow();

SerialDateTime toTDateTime(const QDateTime& local);
QDateTime fromTDateTime(SerialDateTime value);
