#include "registries/AddressBookScreen.h"

#include "browser/Twips.h"

#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPlainTextEdit>

namespace {
const QString kCountCaption = QStringLiteral("件数");
const QString kNameCaption = QStringLiteral("名称");
const QString kAddressCaption = QStringLiteral("メールアドレス");
}  // namespace

AddressBookScreen::AddressBookScreen(QWidget* parent) : QFrame(parent) {
    setObjectName(QStringLiteral("Frame2"));
    List3 = new QListWidget(this);
    List3->setObjectName(QStringLiteral("List3"));
    CountLabel = new QLabel(kCountCaption, this);
    Text10 = new QLineEdit(this);
    Text10->setObjectName(QStringLiteral("Text10"));
    Text10->setReadOnly(true);
    NameLabel = new QLabel(kNameCaption, this);
    Text6 = new QLineEdit(this);
    Text6->setObjectName(QStringLiteral("Text6"));
    AddressLabel = new QLabel(kAddressCaption, this);
    Text11 = new QLineEdit(this);
    Text11->setObjectName(QStringLiteral("Text11"));
    Text51 = new QPlainTextEdit(this);
    Text51->setObjectName(QStringLiteral("Text51"));
    Text51->setReadOnly(true);
    Text51->setVisible(false);

    twips::place(List3, 120, 120, 7000, 5600);
    twips::place(CountLabel, 7300, 120, 600, 300);
    twips::place(Text10, 7900, 60, 900, 360);
    twips::place(NameLabel, 7300, 600, 3000, 300);
    twips::place(Text6, 7300, 900, 3800, 360);
    twips::place(AddressLabel, 7300, 1380, 3000, 300);
    twips::place(Text11, 7300, 1680, 3800, 360);
    twips::place(Text51, 120, 5900, 10980, 800);
}
