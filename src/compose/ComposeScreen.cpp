#include "compose/ComposeScreen.h"

#include "browser/Twips.h"

#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRadioButton>

namespace {
const QString kGreetingCaption = QStringLiteral("首記例");
const QString kAddressCaption = QStringLiteral("アドレス帳");
const QString kCountCaption = QStringLiteral("件数");
const QString kBroadcastOn = QStringLiteral("一括送信");
const QString kBroadcastOff = QStringLiteral("取消");
const QString kPasteCaption = QStringLiteral("貼付け");
const char* const kGreetings[] = {
    "御社益々ご清祥の事とお慶び申し上げます。",
    "平素のご愛顧誠にありがとうございます。",
    "平素は格別のご愛顧を賜り深謝申し上げます。",
    "いつもお世話になっております。",
    "メールありがとうございました。確かに受け取りました。",
    "はじめまして、突然のメールで恐縮です。",
    "こんにちわ。はじめてメールいたします。",
    "こんにちわ。お変わりなく、お元気ですか？",
};
}  // namespace

ComposeScreen::ComposeScreen(QWidget* parent) : QFrame(parent) {
    setObjectName(QStringLiteral("Frame3"));
    auto name = [](QWidget* w, const char* n) { w->setObjectName(QString::fromLatin1(n)); return w; };

    GreetingLabel = new QLabel(kGreetingCaption, this);
    Combo1 = new QComboBox(this);
    name(Combo1, "Combo1");
    AddressLabel = new QLabel(kAddressCaption, this);
    List5 = new QListWidget(this);
    name(List5, "List5");
    CountLabel = new QLabel(kCountCaption, this);
    Text12 = new QLineEdit(this);
    name(Text12, "Text12");
    Text12->setReadOnly(true);
    Option2 = new QRadioButton(kBroadcastOn, this);
    name(Option2, "Option2");
    Option1 = new QRadioButton(kBroadcastOff, this);
    name(Option1, "Option1");
    Command9 = new QPushButton(kPasteCaption, this);
    name(Command9, "Command9");
    List4 = new QListWidget(this);
    name(List4, "List4");
    Text14 = new QPlainTextEdit(this);
    name(Text14, "Text14");
    Text14->setReadOnly(true);

    twips::place(GreetingLabel, 120, 120, 1000, 300);
    twips::place(Combo1, 1200, 60, 5400, 360);
    twips::place(Command9, 6800, 60, 1200, 360);
    twips::place(List4, 120, 600, 6480, 900);
    twips::place(AddressLabel, 8200, 120, 1500, 300);
    twips::place(List5, 8200, 480, 2900, 4800);
    twips::place(CountLabel, 8200, 5400, 600, 300);
    twips::place(Text12, 8800, 5340, 900, 360);
    twips::place(Option2, 8200, 5880, 1500, 300);
    twips::place(Option1, 9800, 5880, 1300, 300);
    twips::place(Text14, 120, 6500, 10980, 800);
}

void ComposeScreen::addGreetingTemplates() {
    for (const char* greeting : kGreetings) Combo1->addItem(QString::fromUtf8(greeting));
}
