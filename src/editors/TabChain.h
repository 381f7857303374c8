#pragma once

#include <QWidget>

#include <initializer_list>

// Sets the keyboard focus order of a dialog's controls, first to last.
inline void setTabChain(std::initializer_list<QWidget*> order) {
    QWidget* before = nullptr;
    for (QWidget* w : order) {
        if (before)
            QWidget::setTabOrder(before, w);
        before = w;
    }
}
