#pragma once

#include <QCoro/QCoroTask>

#include <QUrl>

#include <string>

class MessageBoxes;

// The program's help is an HTML file shipped beside the executable or in the installed
// data folder; a topic is an anchor in it. It and the program's links are shown by the
// desktop's opener (a browser, a mail program).

// The help file's URL at a topic (empty topic: its top); empty when there is no file.
QUrl helpUrl(const std::string& topic);

// What the desktop is given to open a topic: desktop openers drop the anchor of a local
// file's URL, so a topic with a page in the help folder's "topics/" (which leads on to the
// anchor) opens that page; otherwise helpUrl(topic). Empty when there is no help file.
QUrl helpOpenUrl(const std::string& topic);

// Hands a page or link to the desktop's opener (xdg-open, run as a process) and waits for its
// verdict: false when it could not start or found no program for it.
QCoro::Task<bool> openWithDesktop(QUrl url);

// Opens the help file at a topic with the desktop's browser. When there is no help file,
// or the desktop has nothing to open it with, an error box says so and names the file.
QCoro::Task<> openHelpTopic(const std::string& topic, MessageBoxes& boxes);

// Hands a link (a mailto: link) to the desktop's opener. When the desktop has nothing to
// open it with, an error box says so and names the link.
QCoro::Task<> openLink(const QUrl& link, MessageBoxes& boxes);
