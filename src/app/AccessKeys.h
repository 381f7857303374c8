#pragma once

#include <QList>

class QAbstractButton;
class QWidget;

// The access keys (the letter after "&") of a window's buttons, pressed at once. When
// buttons share a key, it presses the first of them, in the order given, that is visible
// and enabled; the buttons' own mnemonics are dropped, as the toolkit would only move the
// focus between buttons that share one.
void installAccessKeys(QWidget* window, const QList<QAbstractButton*>& buttonsInOrder);
