#include "compose/ComposeScreen.h"

#include "ui/Make.h"
#include "ui/Messages.h"
#include "ui/RecordListModel.h"

#include <QClipboard>
#include <QComboBox>
#include <QEvent>
#include <QFileDialog>
#include <QGuiApplication>
#include <QLabel>
#include <QLineEdit>
#include <QListView>
#include <QListWidget>
#include <QMouseEvent>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRadioButton>

namespace compose {
namespace {

const QString kNoRowSelected = QStringLiteral("データが選択されていません");
const QString kAttachHelp = QStringLiteral("各種ファイルを添付して送信できます。");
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
constexpr int kAddressChars = 60;  // of an address taken from the list

// Leading and trailing spaces removed, as the screen trims (tabs and line breaks stay).
QString trimSpaces(const QString& text) {
    qsizetype start = 0, end = text.size();
    while (start < end && text.at(start) == u' ') ++start;
    while (end > start && text.at(end - 1) == u' ') --end;
    return text.mid(start, end - start);
}

}  // namespace

ComposeScreen::ComposeScreen(QWidget* parent) : QFrame(parent), addresses_(new ui::RecordListModel({}, this)) {
    setObjectName(QStringLiteral("Frame3"));
    ui::make<QLabel>(this, "ToLabel", {120, 120, 800, 300}, QStringLiteral("宛先"));
    ToText = ui::make<QLineEdit>(this, "ToText", {960, 60, 5400, 360});
    ui::make<QLabel>(this, "SubjectLabel", {120, 540, 800, 300}, QStringLiteral("件名"));
    SubjectText = ui::make<QLineEdit>(this, "SubjectText", {960, 480, 5400, 360});
    ui::make<QLabel>(this, "GreetingLabel", {120, 960, 800, 300}, QStringLiteral("首記例"));
    Combo1 = ui::make<QComboBox>(this, "Combo1", {960, 900, 5400, 360});
    Combo1->setEditable(true);
    Combo1->setInsertPolicy(QComboBox::NoInsert);
    BodyText = ui::make<QPlainTextEdit>(this, "BodyText", {120, 1380, 7900, 3000});
    AttachCommand = ui::make<QPushButton>(this, "AttachCommand", {120, 4500, 1200, 360}, QStringLiteral("添付File"));
    AttachText = ui::make<QLineEdit>(this, "AttachText", {1400, 4500, 4200, 360});
    Command12 = ui::make<QPushButton>(this, "Command12", {5700, 4500, 1000, 360}, QStringLiteral("追加"));
    Command9 = ui::make<QPushButton>(this, "Command9", {6800, 4500, 1200, 360}, QStringLiteral("貼付け"));
    Command13 = ui::make<QPushButton>(this, "Command13", {120, 4920, 1200, 360}, QStringLiteral("取り消し"));
    List4 = ui::make<QListWidget>(this, "List4", {1400, 4920, 4200, 900});
    Command16 = ui::make<QPushButton>(this, "Command16", {120, 5940, 1300, 360}, QStringLiteral("本文貼付"));
    Command17 = ui::make<QPushButton>(this, "Command17", {1500, 5940, 1300, 360}, QStringLiteral("宛先貼付"));
    Command18 = ui::make<QPushButton>(this, "Command18", {2880, 5940, 1000, 360}, QStringLiteral("クリア"));
    Command14 = ui::make<QPushButton>(this, "Command14", {6800, 5940, 1200, 360}, QStringLiteral("送信"));
    ui::make<QLabel>(this, "AddressLabel", {8200, 120, 1500, 300}, QStringLiteral("アドレス帳"));
    List5 = ui::make<QListView>(this, "List5", {8200, 480, 2900, 4800});
    List5->setModel(addresses_);
    List5->setEditTriggers(QAbstractItemView::NoEditTriggers);
    List5->setAutoFillBackground(true);
    ui::make<QLabel>(this, "CountLabel", {8200, 5400, 600, 300}, QStringLiteral("件数"));
    Text12 = ui::make<QLineEdit>(this, "Text12", {8800, 5340, 900, 360});
    Text12->setReadOnly(true);
    Option2 = ui::make<QRadioButton>(this, "Option2", {8200, 5880, 1500, 300}, QStringLiteral("一括送信"));
    Option1 = ui::make<QRadioButton>(this, "Option1", {9800, 5880, 1300, 300}, QStringLiteral("取消"));
    Text14 = ui::make<QPlainTextEdit>(this, "Text14", {120, 6500, 10980, 800});
    Text14->setReadOnly(true);
    // At start: broadcast off, nothing to paste, no attachment list.
    Option2->setChecked(false);
    Command9->setEnabled(false);
    List4->setVisible(false);
    setListColour(false);

    connect(AttachCommand, &QPushButton::clicked, this, &ComposeScreen::chooseFirstAttachment);
    connect(Command12, &QPushButton::clicked, this, &ComposeScreen::addAttachment);
    connect(Command9, &QPushButton::clicked, this, &ComposeScreen::addAttachment);
    connect(Command13, &QPushButton::clicked, this, &ComposeScreen::dropAttachments);
    connect(Command16, &QPushButton::clicked, this, [this] {
        BodyText->setPlainText(BodyText->toPlainText() + trimSpaces(QGuiApplication::clipboard()->text()));
    });
    connect(Command17, &QPushButton::clicked, this, [this] { ToText->setText(QGuiApplication::clipboard()->text()); });
    connect(Command18, &QPushButton::clicked, this, &ComposeScreen::clear);
    connect(Command14, &QPushButton::clicked, this, &ComposeScreen::sendClicked);
    connect(Option2, &QRadioButton::clicked, this, [this] { setListColour(true); });
    connect(Option1, &QRadioButton::clicked, this, [this] {
        ToText->clear();
        setListColour(false);
    });
    Combo1->installEventFilter(this);
    List5->viewport()->installEventFilter(this);
    AttachCommand->setMouseTracking(true);
    AttachCommand->installEventFilter(this);
    BodyText->viewport()->setMouseTracking(true);
    BodyText->viewport()->installEventFilter(this);
}

void ComposeScreen::addGreetingTemplates() {
    for (const char* greeting : kGreetings) Combo1->addItem(QString::fromUtf8(greeting));
    Combo1->setCurrentIndex(-1);
}

store::Result<int> ComposeScreen::fillAddresses(const store::ProgramFolder& folder, ui::ListState& state) {
    ui::RowSpec spec;
    spec.fields = {store::fields::Name};
    store::Result<int> rows = ui::ListFill(*addresses_, folder.addressBook(), spec, Text12, state);
    folderRoot_ = folder.root();
    rowRecords_.clear();
    if (rows)
        for (int r = 0; r < *rows && r < state.RowRecords.size(); ++r) rowRecords_ << state.RowRecords[r];
    return rows;
}

services::ComposeFields ComposeScreen::fields() const {
    return {ToText->text(), SubjectText->text(), BodyText->toPlainText(), AttachText->text(), Option2->isChecked()};
}

void ComposeScreen::prepareSend() {
    Command9->setEnabled(false);
    List4->setVisible(false);
    AttachCommand->setEnabled(true);
}

void ComposeScreen::resetAfterSend() {
    ToText->clear();
    SubjectText->clear();
    BodyText->clear();
    AttachText->clear();
    switchBroadcastOff();
}

void ComposeScreen::setSending(bool sending) { Command14->setEnabled(!sending); }

QString ComposeScreen::chooseFile() {
    if (chooser_) return chooser_(this);
    return QFileDialog::getOpenFileName(this);
}

void ComposeScreen::chooseFirstAttachment() {
    Command9->setEnabled(true);
    const QString path = chooseFile();
    if (!path.isEmpty()) {
        AttachText->setText(path);
        List4->addItem(path);
    }
    AttachCommand->setEnabled(false);
}

void ComposeScreen::addAttachment() {
    List4->setVisible(true);
    if (AttachText->text().isEmpty()) return;
    const QString path = chooseFile();
    if (path.isEmpty()) return;
    AttachText->setText(AttachText->text() + u',' + path);
    List4->addItem(path);
}

void ComposeScreen::dropAttachments() {
    AttachText->clear();
    List4->clear();
    List4->setVisible(false);
    Command9->setEnabled(false);
    AttachCommand->setEnabled(true);
    // The address book's register button stays usable.
}

void ComposeScreen::clear() {
    ToText->clear();
    SubjectText->clear();
    BodyText->clear();
    switchBroadcastOff();
    AttachText->clear();
    Command9->setEnabled(false);
    AttachCommand->setEnabled(true);
    setListColour(false);
    // List4 keeps its entries and visibility; the address book's register button stays usable.
}

void ComposeScreen::switchBroadcastOff() {
    // Both buttons off, as at start: a radio pair cannot be unchecked while it is exclusive.
    Option2->setAutoExclusive(false);
    Option1->setAutoExclusive(false);
    Option2->setChecked(false);
    Option1->setChecked(false);
    Option2->setAutoExclusive(true);
    Option1->setAutoExclusive(true);
    setListColour(false);
}

void ComposeScreen::setListColour(bool broadcasting) {
    QPalette palette = List5->palette();
    palette.setColor(QPalette::Base, broadcasting ? QColor(0, 128, 0) : QColor(255, 255, 255));
    List5->setPalette(palette);
}

void ComposeScreen::addressPressed() {
    const QModelIndexList selected = List5->selectionModel()->selectedIndexes();
    if (selected.isEmpty()) {
        ui::warn(this, kNoRowSelected);
        List5->setFocus();
        return;
    }
    const int row = selected.first().row();
    if (row >= rowRecords_.size() || folderRoot_.isEmpty()) return;
    const store::ProgramFolder folder(folderRoot_);
    auto record = folder.addressBook().read(rowRecords_[row]);
    if (!record) {
        ui::fileError(this, record.error());
        return;
    }
    if (!record->has_value()) return;
    ToText->setText(trimSpaces((*record)->text(store::fields::Address).left(kAddressChars)));
}

bool ComposeScreen::eventFilter(QObject* watched, QEvent* event) {
    if (watched == Combo1 && event->type() == QEvent::FocusOut) {
        BodyText->setPlainText(Combo1->currentText());
    } else if (watched == List5->viewport() && event->type() == QEvent::MouseButtonPress) {
        // The press selects its row first, then reads the selection.
        const auto* press = static_cast<QMouseEvent*>(event);
        const QModelIndex index = List5->indexAt(press->position().toPoint());
        if (index.isValid()) List5->setCurrentIndex(index);
        addressPressed();
    } else if (watched == AttachCommand && (event->type() == QEvent::Enter || event->type() == QEvent::MouseMove)) {
        Text14->setVisible(true);
        Text14->setPlainText(kAttachHelp);
    } else if (watched == BodyText->viewport() &&
               (event->type() == QEvent::Enter || event->type() == QEvent::MouseMove)) {
        Text14->setVisible(false);
    }
    return QFrame::eventFilter(watched, event);
}

}  // namespace compose
