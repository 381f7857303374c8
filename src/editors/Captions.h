#pragma once

#include "views/ReadableColor.h"

#include <QFont>
#include <QPalette>
#include <QWidget>

// The editors keep to the desktop's font; the designed bold captions and boxes are its bold.
inline void makeBold(QWidget* widget) {
    QFont font = widget->font();
    font.setBold(true);
    widget->setFont(font);
}

// A designed caption colour, drawn as a readable variant on the desktop's window colour.
inline void setCaptionColor(QWidget* widget, const QColor& designed) {
    QPalette palette = widget->palette();
    const QColor shown = readableOn(designed, palette.color(QPalette::Window));
    palette.setColor(QPalette::WindowText, shown);
    palette.setColor(QPalette::ButtonText, shown);
    widget->setPalette(palette);
}
