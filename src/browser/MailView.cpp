/*
 * The mail view frame: builds the button bar, the list, the three header boxes and the body pane,
 * and sends each button to a MailActions. MailActions sees the widgets only through the nested
 * WidgetView, which reaches the rest of the window through MailWindow. showBox stores the box in
 * the shared ListState, refills the list through ui::ListFill and shows the box's last record. A
 * click or a keyboard move in the list runs mailClick, which reads the chosen record and shows it.
 * The event filter holds off the keyboard path while a mouse button is down, so a click shows its
 * mail once, on release; it also copies a hovered header box's text into Text49.
 */
#include "browser/MailView.h"

#include "browser/BoxTable.h"
#include "store/Cp932.h"
#include "store/SentMark.h"
#include "ui/HoverHelp.h"
#include "ui/Make.h"
#include "ui/Messages.h"
#include "ui/RecordListModel.h"
#include "ui/TextTools.h"
#include "ui/Twips.h"

#include <QClipboard>
#include <QEvent>
#include <QGuiApplication>
#include <QHeaderView>
#include <QItemSelectionModel>
#include <QLabel>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QStyle>
#include <QTextEdit>
#include <QTreeView>

#include <algorithm>

namespace browser {
namespace {

const QString kDeleteOneCaption = QStringLiteral("一件削除");
const QString kDeleteAllCaption = QStringLiteral("全件削除");
const QString kCountCaption = QStringLiteral("件数");
const QString kSearchCaption = QStringLiteral("検索文字");
const QString kDeleteOneHelp =
    QStringLiteral("選択したメールデータのみ削除します。確認メッセージ後の処理となりますので安心です。");
const QString kDeleteAllHelp =
    QStringLiteral("タブでクリックしたメールデータ（タブ単位でのデータ）を全て（例：着信　その他）削除します。");
const QString kSearchHelp =
    QStringLiteral("本文中から文字列を検索します。右欄に文字を入力し、メニューバーの「検索」で実行して下さい。");
const QString kMissingRecord = QStringLiteral("レコード %1 がありません");
const QString kReplyCaption = QStringLiteral("返事");
const QString kQuickSaveCaption = QStringLiteral("Text Quick Save");
const QString kEnlargeCaption = QStringLiteral("拡大して見る");
const QString kRegisterCaption = QStringLiteral("アドレス帳登録");
const QString kCopyCaption = QStringLiteral("コピー（Subject/from/Data）");
const QString kReplyHelp =
    QStringLiteral("送信して来た相手に返事を出せます。メールアドレス、件名、本文が自動的に入力されます。");
const QString kQuickSaveHelp = QStringLiteral(
    "選択したデータをテキスト形式で本ソフト内の「TextQuickSave」フォルダ内に「Subject」「From」「Date」「Boby」で保存"
    "します。ファイル名は「Subject」が自動的に当てられます。同名のファイルが既に存在する場合は警告メッセージを出します"
    "。");
const QString kEnlargeHelp =
    QStringLiteral("選択したメールデータを拡大して見ることが出来ます。文字の拡大・縮小自由自在。");
const QString kRegisterHelp = QStringLiteral(
    "選択したメールアドレスをアドレス帳に自動転記します。任意の名称（氏名）を入力後、登録ボタンを押して下さい。これによ"
    "り"
    "新規作成画面でのアドレス一発入力が可能となります。");
const QString kCopyHelp = QStringLiteral(
    "本文以外のコピーに使用します。「Subject」「From」「Date」に表示されるデータをコピーします（貼り付けは"
    "メニューバー、ツールバーで出来ます）。Body（本文）はメニューバー、ツールバーからコピー・貼り付けが出来"
    "ます。\r\n\r\n 本文への貼り付け（あるいは本ソフトでの貼り付け機能がある部分）、他のアプリケーションへ"
    "の貼り付けが可能です。\r\n\r\nコピーされる内容は右の欄に反映されます。\r\n\r\n「Subject」他にマウスを"
    "移動させると自動的に右の欄にコピーしたい内容が表示されます。");
// The help box lies over the top of the list while it shows: the bar has no room left for it.
constexpr double kHelpHeight = 800;

// The list's design width; the column widths are computed from it.
constexpr int kListDesignWidth = 11100;
const QStringList kHeaders = {QStringLiteral("Subject"), QStringLiteral("From"), QStringLiteral("Date")};
// A date as wide as a mail's Date header usually gets.
const QString kWidestDate = QStringLiteral("Wed, 30 Sep 2026 23:59:59 +0900");

}  // namespace

// The actions' view: this frame's boxes and list, and the window's parts through Window.
class MailView::WidgetView : public ui::MessageBoxesOver<MailActionsView> {
public:
    explicit WidgetView(MailView& v) : MessageBoxesOver(&v), v_(v) {}
    QString selectionMark() const override { return v_.Text48->text(); }
    void setSelectionMark(const QString& text) override { v_.Text48->setText(text); }
    QString countText() const override { return v_.Text29->text(); }
    int selectedRecord() const override { return v_.selectedRecord(); }
    ShownMail shown() const override {
        return {v_.Text7->text(), v_.Text8->text(), v_.Text9->text(), v_.rtfEd->toPlainText()};
    }
    void setBody(const QString& text) override { v_.rtfEd->setPlainText(text); }
    void clearView() override { v_.clearView(); }
    bool refillList() override { return v_.refill(false); }
    // Leaves the model, RowRecords and Text29 as MailActionsView::emptyList describes an empty
    // list.
    void emptyList() override {
        v_.model_->clear();
        v_.state_.RowRecords = {0};
        v_.Text29->setText(QStringLiteral("0"));
    }
    // The count boxes belong to the main screen, outside this frame, so the counts leave as
    // signals.
    void setPastCount(int box, const QString& text) override { emit v_.pastCountChanged(box, text); }
    void setNewCount(int box, const QString& text) override { emit v_.newCountChanged(box, text); }
    QString clipboardRoundTrip(const QString& text) override { return ui::ClipboardRoundTrip(text); }
    // Clears first, then sets the text, as MailActionsView::setClipboard promises.
    void setClipboard(const QString& text) override {
        QClipboard* clipboard = QGuiApplication::clipboard();
        clipboard->clear();
        clipboard->setText(text);
    }
    QString copyField() const override { return v_.Text49->text(); }
    void showScreen(ui::ScreenState state) override { v_.window_.navigator().show(state); }
    void setMenusEnabled(bool enabled) override { v_.window_.navigator().setMenusEnabled(enabled); }
    void fillReply(const QString& to, const QString& subject, const QString& body) override {
        v_.window_.fillReply(to, subject, body);
    }
    void fillEnlarged(const ShownMail& mail) override { v_.window_.fillEnlarged(mail); }
    bool fillAddressBook() override { return v_.window_.fillAddressBook(); }
    void setAddressBookEntry(const QString& address, const QString& name) override {
        v_.window_.setAddressBookEntry(address, name);
    }

private:
    MailView& v_;
};

MailView::MailView(store::ProgramFolder folder, ui::ListState& state, ui::HoverHelp& help, MailWindow& window,
                   QWidget* parent)
    : QFrame(parent),
      folder_(std::move(folder)),
      state_(state),
      model_(new ui::RecordListModel(kHeaders, this)),
      window_(window) {
    setObjectName(QStringLiteral("Frame1(0)"));

    Picture1_1 = ui::make<QFrame>(this, "Picture1(1)");
    Picture1_1->setFrameShape(QFrame::StyledPanel);
    // The parentheses of the object name are escaped, since the style sheet selector would
    // otherwise read them as syntax.
    Picture1_1->setStyleSheet(QStringLiteral("QFrame#Picture1\\(1\\) { background: #dfe8f2; }"));
    // Rectangles are in twips: placeActionRow converts the same 540 and 360 with ui::toPixels.
    Command3 = ui::make<QPushButton>(Picture1_1, "Command3", {60, 60, 1200, 360}, kDeleteOneCaption);
    Command6 = ui::make<QPushButton>(Picture1_1, "Command6", {1320, 60, 1200, 360}, kDeleteAllCaption);
    CountLabel = ui::make<QLabel>(Picture1_1, "CountLabel", {2700, 120, 500, 240}, kCountCaption);
    Text29 = ui::make<QLineEdit>(Picture1_1, "Text29", {3200, 60, 900, 360}, QStringLiteral("0"));
    Text29->setReadOnly(true);
    Text29->setAlignment(Qt::AlignRight);
    Label2_0 = ui::make<QLabel>(Picture1_1, "Label2(0)", {4300, 120, 1100, 240}, kSearchCaption);
    Command5 = ui::make<QPushButton>(Picture1_1, "Command5", {60, 540, 800, 360}, kReplyCaption);
    Command27 = ui::make<QPushButton>(Picture1_1, "Command27", {920, 540, 1700, 360}, kQuickSaveCaption);
    Command29 = ui::make<QPushButton>(Picture1_1, "Command29", {2680, 540, 1400, 360}, kEnlargeCaption);
    Command4 = ui::make<QPushButton>(Picture1_1, "Command4", {4140, 540, 1600, 360}, kRegisterCaption);
    Command35 = ui::make<QPushButton>(Picture1_1, "Command35", {5800, 540, 2900, 360}, kCopyCaption);
    Text49 = ui::make<QLineEdit>(Picture1_1, "Text49", {8760, 540, 2300, 360});
    // Hidden until HoverHelp shows it; placeParts moves it over the top of the list.
    Text5 = ui::make<QPlainTextEdit>(this, "Text5", {60, 1150, 11000, kHelpHeight});
    Text5->setReadOnly(true);
    Text5->setVisible(false);

    MailListView = ui::make<QTreeView>(this, "MailListView");
    MailListView->setRootIsDecorated(false);
    MailListView->setUniformRowHeights(true);
    MailListView->setItemsExpandable(false);
    MailListView->setSelectionMode(QAbstractItemView::SingleSelection);
    MailListView->setSelectionBehavior(QAbstractItemView::SelectRows);
    MailListView->setEditTriggers(QAbstractItemView::NoEditTriggers);
    MailListView->setTextElideMode(Qt::ElideNone);  // cells end in padding blanks: no "…" after them
    MailListView->setModel(model_);
    MailListView->header()->setStretchLastSection(true);
    // Fits the columns to the list's first size; placeParts fits them again once the list has its
    // real geometry.
    fitColumns();
    // Mouse events of an item view reach its viewport, not the tree view itself, so the filter
    // goes there.
    MailListView->viewport()->installEventFilter(this);
    // A keyboard move shows the mail of the newly highlighted row exactly as a click would, so the row
    // highlighted, the mail shown and the mail a delete removes are always the same one.
    connect(MailListView->selectionModel(), &QItemSelectionModel::currentRowChanged, this,
            [this](const QModelIndex& current) {
                // Skipped while a button is down: a press also moves the current row, and
                // eventFilter shows that mail on release, so the mail is not read twice.
                if (!pointerDown_ && current.isValid()) mailClick();
            });

    Text7 = ui::make<QLineEdit>(this, "Text7");
    Text8 = ui::make<QLineEdit>(this, "Text8");
    Text9 = ui::make<QLineEdit>(this, "Text9");
    rtfEd = ui::make<QTextEdit>(this, "rtfEd");
    rtfEd->setAcceptRichText(false);
    // Holds the selection mark that MailActions reads and writes; it is never shown.
    Text48 = ui::hidden<QLineEdit>(this, "Text48");

    // view_ is made before actions_, which keeps a reference to it; actions_ is declared later, so
    // it is destroyed first.
    view_ = std::make_unique<WidgetView>(*this);
    actions_ = std::make_unique<MailActions>(folder_, state_, *view_);
    connect(Command3, &QPushButton::clicked, this, [this] { actions_->OneDelete(); });
    connect(Command6, &QPushButton::clicked, this, [this] { actions_->AllDelete(); });
    connect(Command5, &QPushButton::clicked, this, [this] { actions_->reply(); });
    connect(Command27, &QPushButton::clicked, this, [this] { actions_->quickSave(); });
    connect(Command29, &QPushButton::clicked, this, [this] { actions_->enlarge(); });
    connect(Command4, &QPushButton::clicked, this, [this] { actions_->registerSender(); });
    connect(Command35, &QPushButton::clicked, this, [this] { actions_->copyField(); });
    // Moving over a header box puts its text into the copy field.
    for (QLineEdit* box : {Text7, Text8, Text9}) {
        // Without mouse tracking, MouseMove would arrive only while a button is held.
        box->setMouseTracking(true);
        box->installEventFilter(this);
    }

    help.add(Command3, Text5, kDeleteOneHelp);
    help.add(Command6, Text5, kDeleteAllHelp);
    help.add(Label2_0, Text5, kSearchHelp);
    help.add(Command5, Text5, kReplyHelp);
    help.add(Command27, Text5, kQuickSaveHelp);
    help.add(Command29, Text5, kEnlargeHelp);
    help.add(Command4, Text5, kRegisterHelp);
    help.add(Command35, Text5, kCopyHelp);
    help.addHider(this, Text5);
    help.addHider(Picture1_1, Text5);
    help.addHider(rtfEd->viewport(), Text5);
}

MailView::~MailView() = default;

int MailView::rowCount() const { return model_->rowCount(); }

void MailView::placeParts(const ui::Rect& list, const ui::Rect& subject, const ui::Rect& party, const ui::Rect& date,
                          const ui::Rect& bar, const ui::Rect& body) {
    ui::place(MailListView, list);
    ui::place(Text7, subject);
    ui::place(Text8, party);
    ui::place(Text9, date);
    ui::place(Picture1_1, bar);
    ui::place(rtfEd, body);
    // The help box gets the list's left, top and width with the fixed kHelpHeight, and is raised
    // so it draws above the list.
    ui::place(Text5, list.left, list.top, list.width, kHelpHeight);
    Text5->raise();
    // placeActionRow reads Picture1_1's width, so the bar must be placed first; fitColumns needs
    // the list placed.
    placeActionRow();
    fitColumns();
}

void MailView::placeActionRow() {
    // Each button as wide as its caption, so the row fits narrow windows too; the copy field takes the rest.
    const int top = ui::toPixels(540), height = ui::toPixels(360), gap = 4;
    int left = ui::toPixels(60);
    for (QPushButton* b : {Command5, Command27, Command29, Command4, Command35}) {
        // The caption's advance plus 14 pixels for the button's frame. Example: an 80-pixel
        // caption gives a 94-pixel button, and the next one starts 98 pixels further right.
        const int width = b->fontMetrics().horizontalAdvance(b->text()) + 14;
        b->setGeometry(left, top, width, height);
        left += width + gap;
    }
    // The bar is placed before this row, so its width is the one the row gets.
    const int right = Picture1_1->width() - gap;
    // max keeps Text49 at least 1 pixel wide when the buttons already reach past the bar's right
    // edge.
    Text49->setGeometry(left, top, std::max(1, right - left), height);
}

int MailView::dateWidth() const {
    // The text plus the box's frame and margins.
    return Text9->fontMetrics().horizontalAdvance(kWidestDate) + 16;
}

void MailView::fitColumns() {
    // A quarter of the design width in pixels; Subject gets two units, From one, and Date is the
    // stretched last section.
    const int quarter = ui::toPixels(kListDesignWidth) / 4;
    const int date = MailListView->fontMetrics().horizontalAdvance(kWidestDate) + 12;
    // The viewport as it is with a vertical scroll bar, which a long box has.
    const int room = MailListView->width() - 2 * MailListView->frameWidth() -
                     MailListView->style()->pixelMetric(QStyle::PM_ScrollBarExtent);
    // Example: quarter 185, room 700 and date 220 give unit min(185, 480 / 3) = 160, so Subject is
    // 320, From 160, and Date stretches over the remaining 220. The floor of 10 keeps the columns
    // visible when room is smaller than date.
    const int unit = std::max(10, std::min(quarter, (room - date) / 3));
    MailListView->setColumnWidth(0, 2 * unit);
    MailListView->setColumnWidth(1, unit);
}

void MailView::clearView() {
    Text7->clear();
    Text8->clear();
    Text9->clear();
    rtfEd->clear();
}

void MailView::showRecord(const store::Record& record) {
    Text7->setText(store::trimSpaces(record.text(store::fields::Subject)));
    // The party field depends on the box, so the sent history shows its recipient here.
    Text8->setText(store::trimSpaces(record.text(BoxTable::partyField(state_.CurrentBox))));
    Text9->setText(store::trimSpaces(record.text(store::fields::Date)));
    // A text longer than its box shows its beginning.
    for (QLineEdit* box : {Text7, Text8, Text9}) box->setCursorPosition(0);
    rtfEd->setPlainText(store::trimSpaces(record.text(store::fields::Body)));
}

ui::RowSpec MailView::rowSpec() const {
    // Subject, From (the sent history: To) and Date, each cut at its first NUL, padding kept.
    ui::RowSpec spec;
    // The list's order decides the columns: 0 Subject, 1 party, 2 Date. Reserved, appended below,
    // becomes field 3 but no column, since columns stays 3.
    spec.fields = {store::fields::Subject, BoxTable::partyField(state_.CurrentBox), store::fields::Date};
    spec.columns = 3;
    spec.cell = [](const ui::RowSpec::FieldText& field, int column) { return store::CutAtNul(field(column)); };
    if (state_.CurrentBox == BoxTable::kSentHistory) {
        // The sent history marks a mail that did not go out ("×") or whose send never ended ("？").
        spec.fields.append(store::fields::Reserved);
        spec.cell = [](const ui::RowSpec::FieldText& field, int column) {
            QString text = store::CutAtNul(field(column));
            if (column == 0) {
                // Only the first character of Reserved decides the prefix; an empty field passes a
                // null QChar.
                const QString mark = field(3);
                text.prepend(store::sentOutcomePrefix(store::sentOutcomeOf(mark.isEmpty() ? QChar() : mark.front())));
            }
            return text;
        };
    }
    return spec;
}

bool MailView::refill(bool throughClipboard) {
    const store::RecordFile file = BoxTable::file(folder_, state_.CurrentBox);
    // ListFill fills the model, Text29 and the shared state, and returns the row count.
    auto filled = ui::ListFill(*model_, file, rowSpec(), Text29, state_);
    if (!filled) {
        ui::fileError(this, filled.error());
        return false;
    }
    // Only the last record ends up in the view, so only that one is read whole.
    if (const int rows = filled.value(); rows > 0) {
        // Record numbers start at 1 and follow the rows, so the row count is the number of the
        // last record.
        auto last = file.read(rows);
        if (!last) {
            ui::fileError(this, last.error());
        } else if (last.value()) {
            showRecord(*last.value());
            // showBox passes true and refillList passes false, so only a box switch sends the body
            // through the clipboard round trip.
            if (throughClipboard) rtfEd->setPlainText(ui::ClipboardRoundTrip(rtfEd->toPlainText()));
        }
    }
    return true;
}

void MailView::showBox(int box) {
    // CurrentBox is a 16-bit field; box numbers are cut to fit it.
    state_.CurrentBox = qint16(box);
    // A new box starts with no row clicked, so the selection mark is cleared.
    Text48->clear();
    Text7->show();
    Text8->show();
    Text9->show();
    MailListView->show();
    model_->clear();
    clearView();
    refill(true);
    // Only boxes up to 10 have count boxes on the main screen: the past count gets the list's
    // count and the new count goes back to "0".
    if (box <= 10) {
        emit pastCountChanged(box, Text29->text());
        emit newCountChanged(box, QStringLiteral("0"));
    }
}

int MailView::selectedRecord() const {
    const QModelIndexList rows = MailListView->selectionModel()->selectedRows();
    // Rows and records run in the same order and records start at 1, so row 0 is record 1.
    // Returning 0 means nothing is selected.
    return rows.isEmpty() ? 0 : rows.first().row() + 1;
}

void MailView::mailClick() {
    // The mark is set before any check, so even a click on an empty list or outside a box sets it.
    Text48->setText(QStringLiteral("1"));
    if (!BoxTable::isBox(state_.CurrentBox)) return;
    // Text29 holds the list's count; "0" or non-numeric text both read as 0.
    if (Text29->text().toInt() == 0) {
        ui::message(this, MailActions::kNothingToSelect);
        return;
    }
    const int k = selectedRecord();
    if (k == 0) return;  // a click beside the rows selects nothing
    const store::RecordFile file = BoxTable::file(folder_, state_.CurrentBox);
    auto read = file.read(k);
    if (!read) {
        ui::fileError(this, read.error());
        return;
    }
    if (!read.value()) {
        ui::fileError(this, store::StoreError{file.path(), kMissingRecord.arg(k)});
        return;
    }
    showRecord(*read.value());
    // The count is rewritten from the model after each shown mail.
    Text29->setText(QString::number(model_->rowCount()));
    // The body goes through the same clipboard round trip as after a box switch.
    rtfEd->setPlainText(ui::ClipboardRoundTrip(rtfEd->toPlainText()));
}

bool MailView::eventFilter(QObject* watched, QEvent* event) {
    // Enter is handled too, so reaching a box already updates the copy field, before any movement
    // inside it.
    if (event->type() == QEvent::MouseMove || event->type() == QEvent::Enter) {
        for (QLineEdit* box : {Text7, Text8, Text9})
            if (watched == box) Text49->setText(box->text());
    }
    if (watched == MailListView->viewport()) {
        // A press moves the current row too; the click shows the mail once, on release.
        if (event->type() == QEvent::MouseButtonPress || event->type() == QEvent::MouseButtonDblClick) {
            pointerDown_ = true;
        } else if (event->type() == QEvent::MouseButtonRelease) {
            pointerDown_ = false;
            // Any release clears the flag, but only the left button shows the mail.
            if (static_cast<QMouseEvent*>(event)->button() == Qt::LeftButton) mailClick();
        }
    }
    // The base class decides; events are never consumed here, so the boxes and the list still get
    // them.
    return QFrame::eventFilter(watched, event);
}

}  // namespace browser
