#include "editor/ToolBar.h"

#include "editor/TextEditor.h"
#include "editor/ToolIcons.h"
#include "ui/Make.h"

#include <QAction>
#include <QLineEdit>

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
        connect(action, &QAction::triggered, this, [this, key = tool.key] { emit buttonClicked(key); });
    }
    setGeometry(QRect(QPoint(ui::toPixels(kToolBarLeft), ui::toPixels(kToolBarTop)), sizeHint()));
}

QAction* ToolBar::button(const QString& key) const { return findChild<QAction*>(key, Qt::FindDirectChildrenOnly); }

QLineEdit* makeSearchBox(QWidget* parent) {
    return ui::make<QLineEdit>(parent, "Text2", {kSearchBoxLeft, 60, kSearchBoxWidth, 360});
}

}  // namespace editor
