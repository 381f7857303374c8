#pragma once

#include <QIcon>

// The tool bar's picture with the given index: the program's own picture from the
// resources, or a desktop standard icon when it is missing, so a picture always shows.
QIcon toolBarIcon(int picture);
