#include "browser/EnlargedView.h"

#include "ui/Make.h"

#include <QPlainTextEdit>

namespace browser {

EnlargedView::EnlargedView(QWidget* parent) : QFrame(parent) {
    setObjectName(QStringLiteral("Frame6"));
    Text15 = ui::make<QPlainTextEdit>(this, "Text15");
}

}  // namespace browser
