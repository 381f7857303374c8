#pragma once

#include <QUrl>

#include <string>

// The program's help is an HTML file shipped beside the executable or in the installed
// data folder; a topic is an anchor in it.

// The help file's URL at a topic (empty topic: its top); empty when there is no file.
QUrl helpUrl(const std::string& topic);

// What the desktop is given to open a topic: desktop openers drop the anchor of a local
// file's URL, so a topic with a page in the help folder's "topics/" (which leads on to the
// anchor) opens that page; otherwise helpUrl(topic). Empty when there is no help file.
QUrl helpOpenUrl(const std::string& topic);

// Opens the help file at a topic with the desktop's browser. A missing file does nothing.
void openHelpTopic(const std::string& topic);
