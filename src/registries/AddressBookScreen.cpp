/*
 * Builds the address book screen's widgets and connects them to the AddressBook rules. The
 * constructor places each control with ui::make and fixed coordinates. fillEntries fills the
 * two-column list model and the count box from the folder's address book. editEntries must run
 * before the buttons or list presses do anything: it creates the WidgetView, which adapts the
 * widgets to AddressBookView, and the AddressBook that drives it, then wires each button to one
 * rule. A mouse press on the list is caught by the event filter, which selects the row and then
 * loads it.
 */
#include "registries/AddressBookScreen.h"

#include "registries/AddressBook.h"
#include "store/Cp932.h"
#include "store/RegistryRecords.h"
#include "ui/HoverHelp.h"
#include "ui/Make.h"
#include "ui/Messages.h"
#include "ui/RecordListModel.h"

#include <QClipboard>
#include <QEvent>
#include <QGuiApplication>
#include <QLabel>
#include <QLineEdit>
#include <QHeaderView>
#include <QTreeView>
#include <QMouseEvent>
#include <QPlainTextEdit>
#include <QPushButton>

namespace registries {
namespace {
const QString kBookCountCaption = QStringLiteral("登録件数");
const QString kNameCaption = QStringLiteral("名前（名称）");
const QString kAddressCaption = QStringLiteral("メールアドレス");
const QString kBookCardCaption = QStringLiteral("名刺");
const QString kRegisterCaption = QStringLiteral("登録");
const QString kBookDeleteCaption = QStringLiteral("削除");
const QString kPasteCaption = QStringLiteral("貼付");
const QString kCardInsertCaption = QStringLiteral("名刺挿入");
const QString kWarning = QStringLiteral("※重要削除するな！！");
const QString kRegisterHelp = QStringLiteral("入力した内容でメールアドレスを登録します。");
const QString kDeleteHelp = QStringLiteral("不要になったメールアドレスの削除が行えます。");
const QString kCardInsertHelp = QStringLiteral(
    "メールアドレスに「名刺」を挿入する形でアドレスを登録する事が出来ます。先にメールアドレスを入力し、「名刺」を入力"
    "した後「名刺挿入」をクリックして下さい。タグは自動的に挿入されます。");
const QString kPasteHelp = QStringLiteral("メールアドレスの貼り付けが行えます。");
}  // namespace

// What the address book's rules touch: the boxes and the list of this screen.
class AddressBookScreen::WidgetView : public AddressBookView {
public:
    WidgetView(AddressBookScreen& screen, store::ProgramFolder folder, ui::ListState& state)
        : screen_(screen), folder_(std::move(folder)), state_(state) {}
    void message(const QString& text) override { ui::message(&screen_, text); }
    void warnNoSelection(const QString& text) override {
        ui::warn(&screen_, text);
        screen_.List3->setFocus();
    }
    bool confirm(const QString& text) override { return ui::confirm(&screen_, text); }
    void fileError(const store::StoreError& error) override { ui::fileError(&screen_, error); }
    QString name() const override { return screen_.Text6->text(); }
    QString address() const override { return screen_.Text11->text(); }
    QString card() const override { return screen_.Text50->text(); }
    void setName(const QString& text) override { screen_.Text6->setText(text); }
    void setAddress(const QString& text) override { screen_.Text11->setText(text); }
    void setCard(const QString& text) override { screen_.Text50->setText(text); }
    QString clipboardText() const override { return QGuiApplication::clipboard()->text(); }
    void refillList() override {
        // The refill uses the folder and list state given to editEntries. Its count is dropped,
        // and only an error is shown.
        if (auto filled = screen_.fillEntries(folder_, state_); !filled) ui::fileError(&screen_, filled.error());
    }
    int selectedRecord() const override {
        // Rows and records run in the same order, from 1.
        const QModelIndexList chosen = screen_.List3->selectionModel()->selectedIndexes();
        // With whole-row selection there is one selected index per column; all share the row, so
        // the first is enough. The third row (row 2) gives record 3, and 0 is kept for "nothing
        // selected".
        return chosen.isEmpty() ? 0 : chosen.first().row() + 1;
    }

private:
    AddressBookScreen& screen_;
    store::ProgramFolder folder_;
    ui::ListState& state_;
};

AddressBookScreen::AddressBookScreen(QWidget* parent)
    : QFrame(parent), entries_(new ui::RecordListModel({kNameCaption, kAddressCaption}, this)) {
    setObjectName(QStringLiteral("Frame2"));
    List3 = ui::make<QTreeView>(this, "List3", {120, 120, 7000, 5600});
    List3->setModel(entries_);
    List3->setEditTriggers(QAbstractItemView::NoEditTriggers);
    List3->setRootIsDecorated(false);
    List3->setUniformRowHeights(true);
    List3->setSelectionBehavior(QAbstractItemView::SelectRows);
    List3->header()->setStretchLastSection(true);
    // The first column gets a fixed width, converted by ui::toPixels. The last column stretches to
    // fill the rest.
    List3->setColumnWidth(0, ui::toPixels(2600));
    ui::make<QLabel>(this, "CountLabel", {7300, 120, 900, 300}, kBookCountCaption);
    Text10 = ui::make<QLineEdit>(this, "Text10", {8250, 60, 800, 360});
    // Read-only because it shows the count that ListFill writes.
    Text10->setReadOnly(true);
    ui::make<QLabel>(this, "NameLabel", {7300, 600, 3800, 300}, kNameCaption);
    Text6 = ui::make<QLineEdit>(this, "Text6", {7300, 900, 3800, 360});
    // Typing is limited to the same character limits the store uses for these fields, so a typed
    // entry is not cut when it is stored.
    Text6->setMaxLength(store::kAddressNameChars);
    ui::make<QLabel>(this, "AddressLabel", {7300, 1380, 3800, 300}, kAddressCaption);
    Text11 = ui::make<QLineEdit>(this, "Text11", {7300, 1680, 3800, 360});
    Text11->setMaxLength(store::kAddressChars);
    ui::make<QLabel>(this, "CardLabel", {7300, 2220, 600, 300}, kBookCardCaption);
    Text50 = ui::make<QLineEdit>(this, "Text50", {7900, 2160, 1900, 360});
    Command38 = ui::make<QPushButton>(this, "Command38", {9900, 2160, 1200, 360}, kCardInsertCaption);
    Command10 = ui::make<QPushButton>(this, "Command10", {7300, 2700, 1150, 400}, kRegisterCaption);
    Command15 = ui::make<QPushButton>(this, "Command15", {8600, 2700, 1150, 400}, kBookDeleteCaption);
    Command8 = ui::make<QPushButton>(this, "Command8", {9900, 2700, 1200, 400}, kPasteCaption);
    // Of zero size, so never seen: it does what Command15 does.
    Command11 = ui::hidden<QPushButton>(this, "Command11");
    Command11->setText(kBookDeleteCaption);
    Command11->setGeometry(0, 0, 0, 0);
    Label5 = ui::make<QLabel>(this, "Label5", {7300, 3300, 3800, 300}, kWarning);
    Text51 = ui::hidden<QPlainTextEdit>(this, "Text51");
    // Created hidden and laid out under the list. addHelp hands it to HoverHelp as the place where
    // the help texts appear.
    ui::place(Text51, 120, 5900, 10980, 800);
    Text51->setReadOnly(true);
}

AddressBookScreen::~AddressBookScreen() = default;

store::Result<int> AddressBookScreen::fillEntries(const store::ProgramFolder& folder, ui::ListState& state) {
    ui::RowSpec spec;
    // Name and address in their own columns, as the boxes show them when the row is loaded.
    spec.fields = {store::fields::Name, store::fields::Address};
    spec.columns = 2;
    // Each cell is cut at its first NUL and then loses its padding, so the list matches what
    // rowPressed loads into the boxes.
    spec.cell = [](const ui::RowSpec::FieldText& field, int column) {
        return store::withoutPadding(store::CutAtNul(field(column)));
    };
    // The count goes to Text10. The result is the number ListFill returns, or its error.
    return ui::ListFill(*entries_, folder.addressBook(), spec, Text10, state);
}

void AddressBookScreen::editEntries(const store::ProgramFolder& folder, ui::ListState& state) {
    // The view is made first because AddressBook keeps a reference to it. book_ is declared after
    // view_, so it is destroyed first and never outlives the view.
    view_ = std::make_unique<WidgetView>(*this, folder, state);
    book_ = std::make_unique<AddressBook>(folder.addressBook(), *view_);
    connect(Command10, &QPushButton::clicked, this, [this] { book_->registerEntry(); });
    connect(Command15, &QPushButton::clicked, this, [this] { book_->deleteEntry(); });
    // The zero-size Command11 runs the same delete as Command15.
    connect(Command11, &QPushButton::clicked, this, [this] { book_->deleteEntry(); });
    connect(Command8, &QPushButton::clicked, this, [this] { book_->pasteAddress(); });
    connect(Command38, &QPushButton::clicked, this, [this] { book_->insertCard(); });
    // The filter is installed on the viewport because a tree view's mouse presses arrive at its
    // viewport, not at the view itself.
    List3->viewport()->installEventFilter(this);
}

void AddressBookScreen::addHelp(ui::HoverHelp& help) {
    help.add(Command10, Text51, kRegisterHelp);
    help.add(Command15, Text51, kDeleteHelp);
    help.add(Command38, Text51, kCardInsertHelp);
    help.add(Command8, Text51, kPasteHelp);
    help.addHider(this, Text51);
}

bool AddressBookScreen::eventFilter(QObject* watched, QEvent* event) {
    // Before editEntries has run, book_ is null, and presses only go through to the list.
    if (book_ && watched == List3->viewport() && event->type() == QEvent::MouseButtonPress) {
        // The press selects its row first, then the entry of the selection is loaded.
        const auto* press = static_cast<QMouseEvent*>(event);
        const QModelIndex index = List3->indexAt(press->position().toPoint());
        // A press outside any row leaves the selection as it was, so rowPressed loads the earlier
        // row, or warns when there is none.
        if (index.isValid()) List3->setCurrentIndex(index);
        book_->rowPressed();
    }
    // The base filter's answer passes the press on, so the list still handles it after the entry
    // is loaded.
    return QFrame::eventFilter(watched, event);
}

}  // namespace registries
