#include "ui/HoverHelp.h"

#include <QEvent>
#include <QMouseEvent>
#include <QWidget>

namespace ui {

HoverHelp::HoverHelp(QObject* parent) : QObject(parent) {}

void HoverHelp::adopt(QPlainTextEdit* helpBox) {
    if (!helpBox || boxes_.contains(helpBox)) return;
    // The box often lies over a list: a click there is meant for the list.
    helpBox->setAttribute(Qt::WA_TransparentForMouseEvents);
    boxes_.append(helpBox);
}

void HoverHelp::hideAll() {
    for (const QPointer<QPlainTextEdit>& box : boxes_)
        if (box) box->setVisible(false);
}

void HoverHelp::add(QWidget* control, QPlainTextEdit* helpBox, const QString& text) {
    adopt(helpBox);
    entries_.insert(control, Entry{helpBox, text, false});
    control->setMouseTracking(true);
    control->installEventFilter(this);
}

void HoverHelp::addHider(QWidget* background, QPlainTextEdit* helpBox) {
    adopt(helpBox);
    entries_.insert(background, Entry{helpBox, QString(), true});
    // A background only sees moves without a button pressed when it tracks the mouse.
    background->setMouseTracking(true);
    background->installEventFilter(this);
}

bool HoverHelp::overHelpControl(QWidget* background, QMouseEvent* event) const {
    for (QWidget* w = background->childAt(event->position().toPoint()); w && w != background; w = w->parentWidget()) {
        const auto it = entries_.constFind(w);
        if (it != entries_.constEnd() && !it->hides) return true;
    }
    return false;
}

bool HoverHelp::eventFilter(QObject* watched, QEvent* event) {
    const QEvent::Type type = event->type();
    if (type == QEvent::Leave) {
        // The pointer left what the box explains.
        const auto it = entries_.constFind(watched);
        if (it != entries_.constEnd() && !it->hides && it->helpBox && it->helpBox->toPlainText() == it->text)
            it->helpBox->setVisible(false);
    }
    if (type == QEvent::MouseMove || type == QEvent::Enter || type == QEvent::HoverMove) {
        const auto it = entries_.constFind(watched);
        if (it != entries_.constEnd() && it->helpBox) {
            if (it->hides) {
                // Entering a background from one of its children is no move over the background itself,
                // and a move a help control ignored comes up to its background: neither hides the box.
                if (type == QEvent::MouseMove &&
                    !overHelpControl(static_cast<QWidget*>(watched), static_cast<QMouseEvent*>(event)))
                    it->helpBox->setVisible(false);
            } else {
                if (it->helpBox->toPlainText() != it->text) it->helpBox->setPlainText(it->text);
                it->helpBox->setVisible(true);
            }
        }
    }
    return QObject::eventFilter(watched, event);
}

}  // namespace ui
