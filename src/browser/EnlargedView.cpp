#include "browser/EnlargedView.h"

#include <QPlainTextEdit>

EnlargedView::EnlargedView(QWidget* parent) : QFrame(parent) {
    setObjectName(QStringLiteral("Frame6"));
    Text15 = new QPlainTextEdit(this);
    Text15->setObjectName(QStringLiteral("Text15"));
}
