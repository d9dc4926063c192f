/*
 * Builds the compose frame's controls, routes each click, template pick and pointer event to a
 * ComposeStep, and gives that step a WidgetView that reads and writes those same controls. The
 * step holds the rules. WidgetView turns each of its calls into widget operations, into
 * address-book reads made through the folder root and the record numbers kept by fillAddresses,
 * and into calls out through the Window callbacks that setWindow stores. Until fillAddresses has
 * run, folderRoot_ is empty and address lookups and broadcasts find nobody. Event filters on
 * List5's viewport, the attach button and the body's viewport feed presses and hovering into the
 * step.
 */
#include "compose/ComposeScreen.h"

#include "store/RecordFile.h"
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
#include <QTextCursor>

namespace compose {
namespace {

// The greeting texts that addGreetingTemplates adds to Combo1 in this order, kept as UTF-8
// literals and converted with fromUtf8.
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

// The step's view: this frame's controls, the clipboard, the address book it was filled from, and the
// window's parts through Window.
class ComposeScreen::WidgetView : public ui::MessageBoxesOver<ComposeView> {
public:
    // Keeps a reference to the screen, and every method reaches the controls through it. The
    // screen builds this object only after all its controls exist, so none of the pointers used
    // below is unset.
    explicit WidgetView(ComposeScreen& s) : MessageBoxesOver(&s), s_(s) {}


    // A chooser installed with setFileChooser takes precedence. Otherwise the standard open dialog
    // is shown, and it gives an empty string when cancelled.
    QString chooseFile() override {
        if (s_.chooser_) return s_.chooser_(&s_);
        return QFileDialog::getOpenFileName(&s_);
    }
    QString attachText() const override { return s_.AttachText->text(); }
    void setAttachText(const QString& text) override { s_.AttachText->setText(text); }
    // List4 is the visible list of attachment paths, while AttachText holds the same paths as one
    // text, so the attachment rules keep the two in step.
    void addListPath(const QString& path) override { s_.List4->addItem(path); }
    void clearList() override { s_.List4->clear(); }
    void setListVisible(bool visible) override { s_.List4->setVisible(visible); }
    void setAttachEnabled(bool enabled) override { s_.AttachCommand->setEnabled(enabled); }
    void setPasteEnabled(bool enabled) override { s_.Command9->setEnabled(enabled); }

    services::ComposeFields fields() const override { return s_.fields(); }
    void setBoxText(Box box, const QString& text) override {
        switch (box) {
        case Box::To: s_.ToText->setText(text); break;
        case Box::Subject: s_.SubjectText->setText(text); break;
        case Box::Body: s_.BodyText->setPlainText(text); break;
        }
    }
    // A cursor made on the document inserts at its start whatever the user's own cursor or
    // selection is.
    void prependToBody(const QString& text) override {
        QTextCursor cursor(s_.BodyText->document());
        cursor.movePosition(QTextCursor::Start);
        cursor.insertText(text);
    }
    // Same as prependToBody but at the end, where pasteBody's trimmed clipboard text goes.
    void appendToBody(const QString& text) override {
        QTextCursor cursor(s_.BodyText->document());
        cursor.movePosition(QTextCursor::End);
        cursor.insertText(text);
    }
    QString clipboardText() const override { return QGuiApplication::clipboard()->text(); }

    void switchBroadcastOff() override {
        // Both buttons off, as at start: a radio pair cannot be unchecked while it is exclusive.
        for (QRadioButton* option : {s_.Option2, s_.Option1}) option->setAutoExclusive(false);
        s_.Option2->setChecked(false);
        s_.Option1->setChecked(false);
        // Exclusivity comes back after both buttons are off, so later clicks again leave exactly
        // one of the pair checked.
        for (QRadioButton* option : {s_.Option2, s_.Option1}) option->setAutoExclusive(true);
    }
    void setListColour(bool broadcasting) override { s_.setListColour(broadcasting); }
    // Only the first selected index counts, so a selection of several rows resolves to the first
    // one reported.
    std::optional<int> selectedAddressRow() const override {
        const QModelIndexList selected = s_.List5->selectionModel()->selectedIndexes();
        if (selected.isEmpty()) return std::nullopt;
        return selected.first().row();
    }
    void focusAddressList() override { s_.List5->setFocus(); }
    store::Result<std::optional<QString>> addressOfRow(int row) const override {
        // A row outside rowRecords_, or a list never filled, gives an empty optional rather than
        // an error, and addressPressed then leaves the recipient as it is.
        if (row < 0 || row >= s_.rowRecords_.size() || s_.folderRoot_.isEmpty()) return std::optional<QString>();
        const store::ProgramFolder folder(s_.folderRoot_);
        // The record is read from disk at the moment of the press, through a folder opened on the
        // root saved by fillAddresses. For example, row 2 reads the record numbered
        // rowRecords_[2]. A read failure is passed up as the error, and a missing record becomes
        // an empty optional.
        auto record = folder.addressBook().read(s_.rowRecords_[row]);
        if (!record) return record.error();
        if (!record->has_value()) return std::optional<QString>();
        return std::optional<QString>((*record)->text(store::fields::Address));
    }
    // With no filled list the broadcast has no recipients at all. Otherwise the recipients come
    // from the records listed in rowRecords_.
    store::Result<QStringList> broadcastAddresses() const override {
        if (s_.folderRoot_.isEmpty()) return QStringList();
        return services::BroadcastRecipients(store::ProgramFolder(s_.folderRoot_), s_.rowRecords_);
    }

    void showHelp(const QString& text) override {
        s_.Text14->setVisible(true);
        s_.Text14->setPlainText(text);
    }
    void hideHelp() override { s_.Text14->setVisible(false); }

    // Reports false when the window has set no sending callback.
    bool sendRunning() const override { return s_.window_.sending && s_.window_.sending(); }
    // Without a send callback the result is nullopt and the step leaves the screen as it was. 送信
    // is disabled for the whole call and enabled again afterwards, whatever the outcome.
    std::optional<SendResult> send(const services::ComposeFields& fields, const QStringList& recipients) override {
        if (!s_.window_.send) return std::nullopt;
        s_.Command14->setEnabled(false);
        auto result = s_.window_.send(fields, recipients);
        s_.Command14->setEnabled(true);
        return result;
    }
    void showMainScreen() override {
        if (s_.window_.showMainScreen) s_.window_.showMainScreen();
    }
    void setStatus(const QString& text) override {
        if (s_.window_.setStatus) s_.window_.setStatus(text);
    }

private:
    ComposeScreen& s_;
};

// The address model starts empty, with this frame as its QObject parent, and List5 shows it.
ComposeScreen::ComposeScreen(QWidget* parent) : QFrame(parent), addresses_(new ui::RecordListModel({}, this)) {
    setObjectName(QStringLiteral("Frame3"));
    ui::make<QLabel>(this, "ToLabel", {120, 120, 800, 300}, QStringLiteral("宛先"));
    ToText = ui::make<QLineEdit>(this, "ToText", {960, 60, 5400, 360});
    ui::make<QLabel>(this, "SubjectLabel", {120, 540, 800, 300}, QStringLiteral("件名"));
    SubjectText = ui::make<QLineEdit>(this, "SubjectText", {960, 480, 5400, 360});
    ui::make<QLabel>(this, "GreetingLabel", {120, 960, 800, 300}, QStringLiteral("首記例"));
    Combo1 = ui::make<QComboBox>(this, "Combo1", {960, 900, 5400, 360});
    // The combo accepts typing, but NoInsert keeps typed text from being added as a new template.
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
    // Rows are names to pick, so they cannot be edited in place.
    List5->setEditTriggers(QAbstractItemView::NoEditTriggers);
    List5->setAutoFillBackground(true);
    ui::make<QLabel>(this, "CountLabel", {8200, 5400, 600, 300}, QStringLiteral("件数"));
    Text12 = ui::make<QLineEdit>(this, "Text12", {8800, 5340, 900, 360});
    // Read-only because ListFill writes the row count here.
    Text12->setReadOnly(true);
    Option2 = ui::make<QRadioButton>(this, "Option2", {8200, 5880, 1500, 300}, QStringLiteral("一括送信"));
    Option1 = ui::make<QRadioButton>(this, "Option1", {9800, 5880, 1300, 300}, QStringLiteral("取消"));
    Text14 = ui::make<QPlainTextEdit>(this, "Text14", {120, 6500, 10980, 800});
    Text14->setReadOnly(true);
    // At start: broadcast off, nothing to paste, no attachment list.
    Option2->setChecked(false);
    Command9->setEnabled(false);
    List4->setVisible(false);
    // White background, to match the broadcast switch being off.
    setListColour(false);

    // The view must exist before the step, which keeps a reference to it. Because step_ is
    // declared after view_, the step is also destroyed first.
    view_ = std::make_unique<WidgetView>(*this);
    step_ = std::make_unique<ComposeStep>(*view_);
    connect(AttachCommand, &QPushButton::clicked, this, [this] { step_->attach(); });
    connect(Command12, &QPushButton::clicked, this, [this] { step_->add(); });
    // 追加 and 貼付け both call the step's add. 貼付け starts disabled, and the attachment rules enable
    // it.
    connect(Command9, &QPushButton::clicked, this, [this] { step_->add(); });
    connect(Command13, &QPushButton::clicked, this, [this] { step_->drop(); });
    connect(Command16, &QPushButton::clicked, this, [this] { step_->pasteBody(); });
    connect(Command17, &QPushButton::clicked, this, [this] { step_->pasteRecipient(); });
    connect(Command18, &QPushButton::clicked, this, [this] { step_->clear(); });
    connect(Command14, &QPushButton::clicked, this, [this] { step_->send(); });
    connect(Option2, &QRadioButton::clicked, this, [this] { step_->broadcastOn(); });
    connect(Option1, &QRadioButton::clicked, this, [this] { step_->broadcastOff(); });
    // Only a template the user picks goes into the body; passing through the box changes nothing.
    connect(Combo1, &QComboBox::activated, this, [this](int index) { step_->templatePicked(Combo1->itemText(index)); });
    // Filtered on the viewport because a list view receives its mouse presses there, not on the
    // view itself.
    List5->viewport()->installEventFilter(this);
    // Tracking is needed so that MouseMove events arrive without a button held, which lets the
    // help line follow the pointer.
    AttachCommand->setMouseTracking(true);
    AttachCommand->installEventFilter(this);
    BodyText->viewport()->setMouseTracking(true);
    BodyText->viewport()->installEventFilter(this);
}

// Defined here, where WidgetView is a complete type, as destroying the unique_ptr members
// requires.
ComposeScreen::~ComposeScreen() = default;

void ComposeScreen::addGreetingTemplates() {
    for (const char* greeting : kGreetings) Combo1->addItem(QString::fromUtf8(greeting));
    // With no current item the box shows nothing chosen, so picking even the first template fires
    // activated. Calling this twice would add every template a second time.
    Combo1->setCurrentIndex(-1);
}

// ListFill fills the model and the Text12 count, and records each row's record number in state.
// The root is kept even when the fill fails, but rowRecords_ is then left empty. The copy stops at
// whichever is smaller: 3 rows with 5 RowRecords entries copies 3.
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
    // Order follows services::ComposeFields: to, subject, body, attachment text, and broadcast,
    // which is true only while Option2 is checked.
    return {ToText->text(), SubjectText->text(), BodyText->toPlainText(), AttachText->text(), Option2->isChecked()};
}

// Base is the palette role List5 paints behind its items: green (0,128,0) while broadcasting,
// white otherwise.
void ComposeScreen::setListColour(bool broadcasting) {
    QPalette palette = List5->palette();
    palette.setColor(QPalette::Base, broadcasting ? QColor(0, 128, 0) : QColor(255, 255, 255));
    List5->setPalette(palette);
}

bool ComposeScreen::eventFilter(QObject* watched, QEvent* event) {
    if (watched == List5->viewport() && event->type() == QEvent::MouseButtonPress) {
        // The press selects its row first, then reads the selection.
        const auto* press = static_cast<QMouseEvent*>(event);
        const QModelIndex index = List5->indexAt(press->position().toPoint());
        // A press on empty space keeps the previous current row, and the step then works on
        // whatever selection remains.
        if (index.isValid()) List5->setCurrentIndex(index);
        step_->addressPressed();
    } else if (watched == AttachCommand && (event->type() == QEvent::Enter || event->type() == QEvent::MouseMove)) {
        step_->pointerOverAttach();
    } else if (watched == BodyText->viewport() &&
               (event->type() == QEvent::Enter || event->type() == QEvent::MouseMove)) {
        step_->pointerOverBody();
    }
    // Each event goes on to the base filter after the step has been told of it, so the controls
    // still receive their presses and moves.
    return QFrame::eventFilter(watched, event);
}

}  // namespace compose
