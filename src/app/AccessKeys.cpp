/*
 * Groups the buttons by the key found in their captions, then gives each key one window-wide
 * shortcut that chooses its button at the moment of the press.
 */
#include "AccessKeys.h"

#include <QAbstractButton>
#include <QKeySequence>
#include <QShortcut>

#include <map>

void installAccessKeys(QWidget* window, const QList<QAbstractButton*>& buttonsInOrder) {
    std::map<QKeySequence, QList<QAbstractButton*>> buttonsByKey;
    for (QAbstractButton* button : buttonsInOrder) {
        const QKeySequence key = QKeySequence::mnemonic(button->text());
        button->setShortcut(QKeySequence()); // the caption keeps its underlined letter
        if (!key.isEmpty())
            buttonsByKey[key] << button;
    }
    for (const auto& [key, sharing] : buttonsByKey) {
        auto* shortcut = new QShortcut(key, window);
        shortcut->setContext(Qt::WindowShortcut);
        // The lambda keeps its own list of raw pointers, so the buttons must live as long as the
        // shortcut, which the window owns.
        QObject::connect(shortcut, &QShortcut::activated, window, [buttons = sharing] {
            for (QAbstractButton* button : buttons)
                if (button->isVisible() && button->isEnabled()) {
                    button->click();
                    return;
                }
        });
    }
}
