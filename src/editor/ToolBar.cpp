/*
 * Builds the fixed tool bar with one action for each entry of toolButtons. Each action takes the
 * entry's key as its object name and reports clicks by that key through buttonClicked. The bar
 * watches its parent's resizes so that it stays at a fixed twip position, no wider than the parent
 * leaves room for.
 */
#include "editor/ToolBar.h"

#include "editor/TextEditor.h"
#include "editor/ToolIcons.h"
#include "ui/Make.h"

#include <QAction>
#include <QEvent>
#include <QLineEdit>

#include <algorithm>

namespace editor {

ToolBar::ToolBar(QWidget* parent) : QToolBar(parent) {
    setObjectName(QStringLiteral("tbToolBar"));
    setIconSize(QSize(kIconSide, kIconSide));
    setToolButtonStyle(Qt::ToolButtonIconOnly);
    setMovable(false);
    setFloatable(false);
    for (const ToolButton& tool : toolButtons()) {
        // A gap before the clipboard group and before the style group.
        if (tool.operation == Operation::Cut || tool.operation == Operation::Bold) addSeparator();
        QAction* action = addAction(imlIcons(tool.key), tool.tooltip);
        action->setObjectName(tool.key);
        action->setToolTip(tool.tooltip);
        // The key is copied into the capture, so each action reports its own key.
        connect(action, &QAction::triggered, this, [this, key = tool.key] { emit buttonClicked(key); });
    }
    // The filter on the parent lets its Resize events reach eventFilter.
    if (parent) parent->installEventFilter(this);
    fitIntoParent();
}

bool ToolBar::eventFilter(QObject* watched, QEvent* event) {
    if (watched == parentWidget() && event->type() == QEvent::Resize) fitIntoParent();
    // The event is passed on, never consumed.
    return QToolBar::eventFilter(watched, event);
}

void ToolBar::fitIntoParent() {
    const QPoint at(ui::toPixels(kToolBarLeft), ui::toPixels(kToolBarTop));
    const QSize wanted = sizeHint();
    int width = wanted.width();
    // The width is capped at the parent's width less the left offset and 2 pixels, and never below
    // zero. Example: wanted 300, parent 350, x 100 gives 248.
    if (QWidget* bar = parentWidget()) width = std::max(0, std::min(width, bar->width() - at.x() - 2));
    setGeometry(QRect(at, QSize(width, wanted.height())));
}

// The actions are looked up by the key they were given as object name.
QAction* ToolBar::button(const QString& key) const { return findChild<QAction*>(key, Qt::FindDirectChildrenOnly); }

QLineEdit* makeSearchBox(QWidget* parent) {
    return ui::make<QLineEdit>(parent, "Text2", {kSearchBoxLeft, 60, kSearchBoxWidth, 360});
}

}  // namespace editor
