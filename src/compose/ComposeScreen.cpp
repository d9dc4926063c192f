#include "compose/ComposeScreen.h"

#include "ui/Make.h"
#include "ui/RecordListModel.h"

#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QListView>
#include <QListWidget>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRadioButton>

namespace compose {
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

ComposeScreen::ComposeScreen(QWidget* parent) : QFrame(parent), addresses_(new ui::RecordListModel({}, this)) {
    setObjectName(QStringLiteral("Frame3"));
    ui::make<QLabel>(this, "GreetingLabel", {120, 120, 1000, 300}, kGreetingCaption);
    Combo1 = ui::make<QComboBox>(this, "Combo1", {1200, 60, 5400, 360});
    Command9 = ui::make<QPushButton>(this, "Command9", {6800, 60, 1200, 360}, kPasteCaption);
    List4 = ui::make<QListWidget>(this, "List4", {120, 600, 6480, 900});
    ui::make<QLabel>(this, "AddressLabel", {8200, 120, 1500, 300}, kAddressCaption);
    List5 = ui::make<QListView>(this, "List5", {8200, 480, 2900, 4800});
    List5->setModel(addresses_);
    List5->setEditTriggers(QAbstractItemView::NoEditTriggers);
    ui::make<QLabel>(this, "CountLabel", {8200, 5400, 600, 300}, kCountCaption);
    Text12 = ui::make<QLineEdit>(this, "Text12", {8800, 5340, 900, 360});
    Text12->setReadOnly(true);
    Option2 = ui::make<QRadioButton>(this, "Option2", {8200, 5880, 1500, 300}, kBroadcastOn);
    Option1 = ui::make<QRadioButton>(this, "Option1", {9800, 5880, 1300, 300}, kBroadcastOff);
    Text14 = ui::make<QPlainTextEdit>(this, "Text14", {120, 6500, 10980, 800});
    Text14->setReadOnly(true);
    // At start: broadcast off, nothing to paste, no attachment list.
    Option2->setChecked(false);
    Command9->setEnabled(false);
    List4->setVisible(false);
}

void ComposeScreen::addGreetingTemplates() {
    for (const char* greeting : kGreetings) Combo1->addItem(QString::fromUtf8(greeting));
}

store::Result<int> ComposeScreen::fillAddresses(const store::ProgramFolder& folder, ui::ListState& state) {
    ui::RowSpec spec;
    spec.fields = {store::fields::Name};
    return ui::ListFill(*addresses_, folder.addressBook(), spec, Text12, state);
}

}  // namespace compose
