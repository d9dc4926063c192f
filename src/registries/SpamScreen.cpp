#include "registries/SpamScreen.h"

#include "browser/Twips.h"

#include <QLabel>
#include <QLineEdit>
#include <QListWidget>

namespace {
const QString kCountCaption = QStringLiteral("件数");
}

SpamScreen::SpamScreen(QWidget* parent) : QFrame(parent) {
    setObjectName(QStringLiteral("Frame9"));
    setAutoFillBackground(true);  // it lies over the address book screen and must hide it
    List7 = new QListWidget(this);
    List7->setObjectName(QStringLiteral("List7"));
    CountLabel = new QLabel(kCountCaption, this);
    Text44 = new QLineEdit(this);
    Text44->setObjectName(QStringLiteral("Text44"));
    Text44->setReadOnly(true);
    twips::place(List7, 120, 120, 7000, 5600);
    twips::place(CountLabel, 7300, 120, 600, 300);
    twips::place(Text44, 7900, 60, 900, 360);
}
