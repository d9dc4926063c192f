#pragma once
#include "ui/Twips.h"

#include <QString>
#include <QWidget>

#include <type_traits>

namespace ui {

// Builds a control in one line: made a child of `parent`, given its control name as object name
// (tests and readers find it by that name), placed at `at` in twips, and given `text` where the
// control shows one.
template <class W>
W* make(QWidget* parent, const char* name, const Rect& at = {}, const QString& text = QString()) {
    W* w = nullptr;
    if constexpr (std::is_constructible_v<W, const QString&, QWidget*>)
        w = text.isNull() ? new W(parent) : new W(text, parent);
    else
        w = new W(parent);
    if (name) w->setObjectName(QString::fromUtf8(name));
    if (!at.isEmpty()) place(w, at);
    return w;
}

// A control that only holds state between handlers: made like any other, never shown.
template <class W>
W* hidden(QWidget* parent, const char* name) {
    W* w = make<W>(parent, name);
    w->setVisible(false);
    return w;
}

}  // namespace ui
