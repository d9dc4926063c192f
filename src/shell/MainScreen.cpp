/*
 * Builds the main screen shown under the tab strip: the registry list of up to ten names with two
 * counter columns beside it, a memo box with change and clear buttons, the registry card, the
 * window's picture buttons, a clock, a calendar, pictures, and an explanation box hidden over the
 * left side. The constructor only builds, places in twips and connects the memo and explanation
 * buttons. fillRegistry puts names in the list, and editRegistry creates the editor that list
 * presses and the two buttons then drive. The editor reaches the card, list and window through
 * RegistryWidgetView, which turns its requests into message boxes, refills and the screen's
 * signals. stepImage3 and showClock each do one step per call, for a caller that repeats them.
 */
#include "shell/MainScreen.h"

#include "registries/RegistryCard.h"
#include "registries/RegistryEditor.h"
#include "shell/AuthorHomePage.h"
#include "shell/Icons.h"
#include "ui/HoverHelp.h"
#include "ui/Make.h"
#include "ui/Messages.h"
#include "ui/RecordListModel.h"
#include "ui/Twips.h"

#include <QCalendarWidget>
#include <QDateTime>
#include <QLabel>
#include <QLineEdit>
#include <QListView>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QPushButton>

namespace shell {
namespace {

const QString kCountersCaption = QStringLiteral("Past/New/Name");
const QString kRegistryLimit = QStringLiteral("登録件数 Max 10");
const QString kMemoCaption = QStringLiteral("備考");
const QString kRequiredNote = QStringLiteral("※印は入力必至です。");
const QString kCardNote = QStringLiteral(
    "担当者データは必要と思われる項目のみ入力して下さい。自動仕分け機能を使用する場合は、名称・メールアドレスは不可欠で"
    "す。");
const QString kChangeCaption = QStringLiteral("変更");
const QString kClearCaption = QStringLiteral("クリア");
const QString kShowExplanation = QStringLiteral("説明表示");
const QString kHideExplanation = QStringLiteral("説明非表示");
const QString kProductName = QStringLiteral("Tarnwick");
const QString kVersion = QStringLiteral("Ver  1.05");
// The system's short date and long time, as a Japanese desktop writes them.
const QString kClockFormat = QStringLiteral("yyyy/MM/dd H:mm:ss");

const QString kExitHelp = QStringLiteral("終了します。");
const QString kMinimiseHelp = QStringLiteral("フォーム（画面）を最小化します。");
const QString kAquariumHelp = QStringLiteral(
    "「Fennaro」を鑑賞できます。起動するとTarnwickは最小化されますので、使用する場合はタスクバーのTarnwickをクリックし"
    "て下さい。");
const QString kChangeHelp = QStringLiteral("自動仕分けでの設定を行った後、クリックするとその設定が保存されます。");
const QString kClearHelp = QStringLiteral("自動仕分けの設定を行う際、全ての項目を空白にします。");

// The explanation's paragraphs in the order shown; ExplanationText joins them.
const char* const kExplanation[] = {
    "■ここはメイン画面です。",
    "■メイン画面での登録を行わない場合、通常のメーラーとして使用できます。受信データは、「着信履歴（その他）」に全て格"
    "納されます。",
    "■自動仕分けを使用したい場合は、必ず、名称およびメールアドレスを入力し、変更ボタンを押して下さい。  "
    "※（個人での登録は、名称欄に氏名を入力し、氏名欄は空白にして下さい。）",
    "■現在ご覧になっているのは初期状態です。初期状態（ヤフーオークション、ベクター等）を変更したい時は、右のリストから"
    "変更したいデータを選択し、新たなデータを入力した後変更をクリックして下さい。クリアをクリックすると、全ての項目が空"
    "白になります。）",
    "■変更は必ずひとつ毎（例えばヤフーに関する情報を変更した後、続けてASCIIに移らずに変更をクリック）にクリックして下さ"
    "い。）",
    "■自動仕分けは完全一致性です。＜＞付きのメールの場合は、必ず＜＞付きにしなければ検索にかかりませんのでご注意下さい"
    "。受信したメールのアドレスをご確認下さい。",
    "■自動仕分けでデータを変更した後、一度終了させ再度起動して下さい。変更した名称（名前）がタブに反映されます。",
    "■自動仕分けでのデータの入力は、すべて入力する必要はありません。名称とメールアドレスだけでも機能します。仕事で使用"
    "される場合は、取引先や担当者のデータも入力しておいた方が便利でしょう。備考欄に予定等を記入しておくと更に便利です"
    "。",
    "■メニューバーに表示される「ファイル」他の操作は、着信・送信の画面でのみ使用出来ます。",
    "■リストの横に表示される数字は、左がこれまでのメールの数（削除すると残った数）、右には新着のメール数が表示されてい"
    "ます。着信データは、見たい名称（氏名）に相当するタブをクリックするとご覧になれます。登録していないメールはすべてそ"
    "の他に自動的に格納されています。",
    "■送信や着信の状態は、画面中央の「RUV3000」の緑のバーに表示されます。例；「メールを送信中です・・・」「新着メールが"
    "あります」等",
    "■歓迎できないメールに困っている方は、「Spam/"
    "迷惑撃退」での設定を行って下さい。非常に協力な検索機能を使用していますので、まったく目に触れることなく、そして安全"
    "（ユーザーの設定通り）に自動削除してくれます。",
    "■自動仕分け機能やSpam/"
    "迷惑撃退を使用する場合、機能を理解出来るまでは、自分宛にメールを送信して確認して下さい。（例：迷惑で登録（変更可能"
    "）されている「未承諾広告」を含むメールを自分宛に送信）",
    "■初回使用時は必ず「設定 "
    "ID,PASS,サーバー」のタブをクリックして、設定を行って下さい。これを行わないと、「送信エラー」が発生します。",
    "■迷惑撃退でのキーワードは、変更・削除・追加が自由に出来ます。あなた用に設定して下さい。メールアドレス、件名、本文"
    "から検索・削除を行う徹底した強力機能です。うまく使用するコツとしては、特定している相手ならメールアドレスを登録。特"
    "定されない相手なら、なるべく具体的なキーワードを登録することです。例えば、単に「広告」と登録すると、友人から「今日"
    "、○○デパートで安いという「広告」が入っていたよ」というメールが来ても、削除されてしまいます。ですから、「超過激なア"
    "ダルトサイトの広告」、と登録する方が良いのです。「未承諾広告」はすべて拒否、という場合は、「未承諾広告」を登録して"
    "おけば、「未承諾広告」の文字を含むメールは、それが件名・本文中に含まれるに関わらず、すべてあなたの目に触れることな"
    "く削除されます。",
    "■メイン画面で表示されている「Past」は過去の着信数（削除した場合は残りの数）、「New」は新着メールの数を表しています"
    "。",
    "■製作・公開に関しましては極力万全を尽くすように心がけてはいますが、万一バグを見つけられた方は、メールにてご一報下"
    "さい。参考にさせて戴きます。「新規作成」のタブをクリックして戴くと、管理人として登録されています。「管理人」をクリ"
    "ックするとメールアドレスが自動で入力されます。",
    "■メニューバーに表示されているファイル(&F)"
    "等は使用出来るフォームが限定されています。着信履歴（全１０）、送信履歴でのフォームだけです。",
    "■疑問、サポートは作者のホームページ、メールにてお受けします。　",
};

// Image3 starts at 2500 and steps up by 212 while above 1559, drawn 120 twips higher.
constexpr int kImage3Start = 2500, kImage3Step = 212, kImage3Floor = 1559, kImage3Lift = 120;

// Rows of the registry list and of the counters beside it share one height, so they line up.
constexpr int kRowTwips = 315;

// The name is turned into a local QByteArray so the pointer handed to make stays valid during the
// call. The box is read-only, right-aligned, starts at 0 and takes its colours from the style
// sheet passed in.
QLineEdit* counter(QWidget* parent, const QString& name, const char* colours, const ui::Rect& at) {
    const QByteArray objectName = name.toUtf8();
    auto* box = ui::make<QLineEdit>(parent, objectName.constData(), at, QStringLiteral("0"));
    box->setReadOnly(true);
    box->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    box->setStyleSheet(QString::fromLatin1(colours));
    return box;
}

// A flat picture button with its icon drawn at 32 × 32 pixels.
QPushButton* pictureButton(QWidget* parent, const char* name, const QIcon& icon, const ui::Rect& at) {
    auto* b = ui::make<QPushButton>(parent, name, at);
    b->setIcon(icon);
    b->setIconSize(QSize(32, 32));
    return b;
}

// Shows decoration picture number n.
QLabel* picture(QWidget* parent, const char* name, int n, const ui::Rect& at) {
    auto* l = ui::make<QLabel>(parent, name, at);
    l->setPixmap(Icons::decoration(n));
    return l;
}

}  // namespace

// Paragraphs are separated by a blank line in CRLF form. The home page text is added to the end of
// the last paragraph, not as a paragraph of its own.
QString MainScreen::ExplanationText() {
    QStringList paragraphs;
    for (const char* p : kExplanation) paragraphs.append(QString::fromUtf8(p));
    paragraphs.last() += kAuthorHomePage;
    return paragraphs.join(QStringLiteral("\r\n\r\n"));
}

// (2500 − 1559 − 1) / 212 + 1 = 5 tops. Step 0 gives 2500 − 120 = 2380, step 1 gives 2168, and
// step 4 gives 2500 − 848 − 120 = 1532. Step 5 wraps back to 2380.
int MainScreen::image3Top(int step) {
    const int steps = (kImage3Start - kImage3Floor - 1) / kImage3Step + 1;  // 5 tops per sequence
    return kImage3Start - (step % steps) * kImage3Step - kImage3Lift;
}

MainScreen::MainScreen(ui::HoverHelp& help, QWidget* parent)
    : QFrame(parent), registryModel_(new ui::RecordListModel({}, this)) {
    setObjectName(QStringLiteral("Frame5"));

    // The registry list with its counters.
    ui::make<QLabel>(this, "Label11", {120, 60, 3600, 240}, kCountersCaption);
    // One pair of counters per registry row. Row i sits at 330 + 315·i twips, so row 9 starts at
    // 3165 and ends at 3480. List2 spans 315 to 3495, so its ten rows of the same height sit
    // beside them.
    for (int i = 0; i < 10; ++i) {
        const double top = 330 + i * kRowTwips;
        Text19.append(counter(this, QStringLiteral("Text19(%1)").arg(i),
                              "QLineEdit { color: yellow; background: black; border: 1px solid #404040; }",
                              {120, top, 600, kRowTwips}));
        Text21.append(counter(this, QStringLiteral("Text21(%1)").arg(i),
                              "QLineEdit { color: white; background: black; border: 1px solid #404040; }",
                              {750, top, 600, kRowTwips}));
    }
    // Ten rows of kRowTwips plus 30 twips for the border.
    List2 = ui::make<QListView>(this, "List2", {1380, 315, 2400, 10 * kRowTwips + 30});
    // The model's rows use the same 315 twips in pixels, so each list row matches one pair of
    // counters.
    registryModel_->setRowHeight(registryRowHeight());
    List2->setModel(registryModel_);
    List2->setUniformItemSizes(true);
    // Names are stored padded with blanks: no sideways scrolling, and ten rows fit beside the counters.
    List2->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    List2->setTextElideMode(Qt::ElideNone);
    List2->setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    List2->setEditTriggers(QAbstractItemView::NoEditTriggers);
    List2->setFrameShape(QFrame::NoFrame);
    List2->setStyleSheet(QStringLiteral("QListView { background: white; border: 1px solid #808080; }"));
    Label10 = ui::make<QLabel>(this, "Label10", {1380, 3600, 2400, 240}, kRegistryLimit);

    ui::make<QLabel>(this, "MemoLabel", {120, 3900, 1000, 240}, kMemoCaption);
    txtMemo = ui::make<QPlainTextEdit>(this, "txtMemo", {120, 4150, 3660, 1400});
    Command24 = ui::make<QPushButton>(this, "Command24", {120, 5650, 1100, 360}, kChangeCaption);
    Command26 = ui::make<QPushButton>(this, "Command26", {1300, 5650, 1100, 360}, kClearCaption);
    ui::make<QLabel>(this, "Label6(2)", {120, 6080, 3660, 240}, kRequiredNote);
    Label14 = ui::make<QLabel>(this, "Label14", {120, 6330, 3660, 1000}, kCardNote);
    Label14->setWordWrap(true);
    Label14->setAlignment(Qt::AlignLeft | Qt::AlignTop);

    // The card works with the screen's own memo box instead of one of its own.
    Card = new registries::RegistryCard(this);
    ui::place(Card, 3900, 60, 3750, 7250);
    Card->txtMemo = txtMemo;

    // The window's buttons, the explanation switch, the clock and the pictures.
    Command2 = pictureButton(this, "Command2", Icons::exitPicture(), {7800, 60, 600, 600});
    Command21 = pictureButton(this, "Command21", Icons::minimisePicture(), {8460, 60, 600, 600});
    Command22 = pictureButton(this, "Command22", Icons::aquariumPicture(), {9120, 60, 600, 600});
    auto* product = ui::make<QLabel>(this, "Label9", {9800, 60, 1300, 360}, kProductName);
    QFont big = product->font();
    big.setBold(true);
    big.setPointSizeF(big.pointSizeF() * 1.3);
    product->setFont(big);
    ui::make<QLabel>(this, "Label13", {9800, 420, 1300, 240}, kVersion);
    Command19 = ui::make<QPushButton>(this, "Command19", {7800, 750, 1600, 360}, kShowExplanation);
    Command20 = ui::make<QPushButton>(this, "Command20", {9480, 750, 1620, 360}, kHideExplanation);
    // The clock line that showClock writes.
    Text27 = ui::make<QLineEdit>(this, "Text27", {7800, 1170, 3300, 330});
    Text27->setReadOnly(true);
    Image1 = picture(this, "Image1", 1, {7800, 1800, 480, 480});
    // Hovering over Image1 is watched by eventFilter below.
    Image1->installEventFilter(this);
    // Image3 starts at the first top of its cycle, 2380 twips.
    Image3 = picture(this, "Image3", 3, {9060, double(image3Top(0)), 480, 480});
    picture(this, "Image2", 2, {10320, 1800, 480, 480});
    Text45 = ui::make<QPlainTextEdit>(this, "Text45", {7800, 2950, 3300, 1000});
    Text45->setReadOnly(true);
    auto* calendarFrame = ui::make<QFrame>(this, "Frame7", {7800, 4050, 3300, 3250});
    calendarFrame->setFrameShape(QFrame::StyledPanel);
    MonthView1 = ui::make<QCalendarWidget>(calendarFrame, "MonthView1", {45, 45, 3210, 3160});
    MonthView1->setLocale(QLocale(QLocale::Japanese, QLocale::Japan));
    MonthView1->setVerticalHeaderFormat(QCalendarWidget::NoVerticalHeader);

    // The explanation box covers the whole left area, including list, memo and card, and stays
    // hidden until showExplanation.
    Text18 = ui::hidden<QPlainTextEdit>(this, "Text18");
    ui::place(Text18, 120, 60, 7530, 7250);
    Text18->setReadOnly(true);
    // At start the help box is hidden and only the explanation's show button works.
    Text45->setVisible(false);
    Command20->setEnabled(false);

    // Every edit of the memo is trimmed at once to its byte limit.
    connect(txtMemo, &QPlainTextEdit::textChanged, this, &MainScreen::keepMemoShort);
    connect(Command19, &QPushButton::clicked, this, &MainScreen::showExplanation);
    connect(Command20, &QPushButton::clicked, this, &MainScreen::hideExplanation);

    // Each help text is tied to its button with Text45 as the box that shows it; addHider ties the
    // screen itself to the same box.
    help.add(Command2, Text45, kExitHelp);
    help.add(Command21, Text45, kMinimiseHelp);
    help.add(Command22, Text45, kAquariumHelp);
    help.add(Command24, Text45, kChangeHelp);
    help.add(Command26, Text45, kClearHelp);
    help.addHider(this, Text45);
}

// Only the Name field of each record becomes a row. A failed fill is returned to the caller as it
// is, and nothing is selected.
store::Result<int> MainScreen::fillRegistry(const store::RecordFile& registry, ui::ListState& state) {
    ui::RowSpec spec;
    spec.fields = {store::fields::Name};
    auto filled = ui::ListFill(*registryModel_, registry, spec, nullptr, state, ui::RowRecordsEnd::None);
    // Set directly: selecting row 10 must not run the list's own press handling.
    if (filled && filled.value() >= 10) {
        List2->setCurrentIndex(registryModel_->index(9, 0));
        List2->selectionModel()->select(registryModel_->index(9, 0), QItemSelectionModel::ClearAndSelect);
    }
    return filled;
}

MainScreen::~MainScreen() = default;

// What the registry editor touches: the card, the list, and the window through the screen's signals.
class MainScreen::RegistryWidgetView : public registries::RegistryView {
public:
    // The screen and the list state are held by reference and must outlive the view; the registry
    // is the view's own copy.
    RegistryWidgetView(MainScreen& screen, store::RecordFile registry, ui::ListState& state)
        : screen_(screen), registry_(std::move(registry)), state_(state) {}
    void message(const QString& text) override { ui::message(&screen_, text); }
    void warnNoSelection(const QString& text) override {
        ui::warn(&screen_, text);
        screen_.List2->setFocus();
    }
    bool confirm(const QString& text) override { return ui::confirm(&screen_, text); }
    // Unlike confirm, this always shows an information box with Yes and No; closing the box any
    // way other than Yes counts as No.
    bool askToGoOn(const QString& text) override {
        QMessageBox box(QMessageBox::Information, ui::kApplicationTitle, text, QMessageBox::Yes | QMessageBox::No,
                        &screen_);
        return box.exec() == QMessageBox::Yes;
    }
    void showCard(const store::SorterCard& card) override { screen_.Card->show(card); }
    store::SorterCard card() const override { return screen_.Card->card(); }
    // Refills from the view's own registry, then leaves no row current or selected. A failed fill
    // is shown in a box, and the selection is cleared all the same.
    void refillList() override {
        ui::RowSpec spec;
        spec.fields = {store::fields::Name};
        auto filled = ui::ListFill(*screen_.registryModel_, registry_, spec, nullptr, state_, ui::RowRecordsEnd::None);
        if (!filled) ui::fileError(&screen_, filled.error());
        screen_.List2->setCurrentIndex(QModelIndex());
        screen_.List2->clearSelection();
    }
    // Requests meant for the window go out as the screen's signals; the screen does not act on
    // them itself.
    void setSortAddress9(const QString& address) override { emit screen_.sortAddress9Changed(address); }
    void endProgram() override { emit screen_.endRequested(); }
    void fileError(const store::StoreError& error) override { ui::fileError(&screen_, error); }

private:
    MainScreen& screen_;
    store::RecordFile registry_;
    ui::ListState& state_;
};

namespace {
// The selected row of a list, -1 without one.
int selectedRow(const QListView* list) {
    // A list without a selection model counts as having no selection.
    const QModelIndexList chosen =
        list->selectionModel() ? list->selectionModel()->selectedIndexes() : QModelIndexList();
    return chosen.isEmpty() ? -1 : chosen.first().row();
}
}  // namespace

// The view is made first because the editor is handed a reference to it. Each of the three
// connections passes the currently selected row, or −1 without one, so the editor decides what an
// empty selection means.
void MainScreen::editRegistry(const store::RecordFile& registry, ui::ListState& state) {
    registryView_ = std::make_unique<RegistryWidgetView>(*this, registry, state);
    registryEditor_ = std::make_unique<registries::RegistryEditor>(registry, *registryView_);
    connect(List2, &QListView::pressed, this, [this] { registryEditor_->select(selectedRow(List2)); });
    connect(Command24, &QPushButton::clicked, this, [this] { registryEditor_->storeCard(selectedRow(List2)); });
    connect(Command26, &QPushButton::clicked, this, [this] { registryEditor_->clearCard(); });
}

// Cuts the memo to kMemoMaxBytes as counted in CP932 bytes. Setting the cut text raises
// textChanged again; that call returns at once because the text now fits. The cursor is moved to
// the end so typing goes on there.
void MainScreen::keepMemoShort() {
    const QString text = txtMemo->toPlainText();
    const QString cut = store::cutToCp932Bytes(text, store::kMemoMaxBytes);
    if (cut.size() == text.size()) return;
    txtMemo->setPlainText(cut);
    txtMemo->moveCursor(QTextCursor::End);
}

bool MainScreen::eventFilter(QObject* watched, QEvent* event) {
    // Entering or moving over Image1 empties Label10, which otherwise shows the registry limit.
    // The event still passes on to the base handling.
    if (watched == Image1 && (event->type() == QEvent::Enter || event->type() == QEvent::MouseMove))
        Label10->setText(QString());
    return QFrame::eventFilter(watched, event);
}

void MainScreen::stepImage3() {
    // Cycles through the same five tops as image3Top and keeps Image3's x position.
    image3Step_ = (image3Step_ + 1) % 5;
    Image3->move(Image3->x(), ui::toPixels(image3Top(image3Step_)));
}

void MainScreen::showClock(const QDateTime& now) {
    Text27->setText(now.toString(kClockFormat));
    // The calendar was opened on the day the program started; past midnight it follows the clock. A day the
    // user picked stays picked until the day changes.
    if (now.date() != clockDay_) {
        // clockDay_ holds the last day shown, so the calendar's selection is set once per day and
        // not on every tick.
        clockDay_ = now.date();
        MonthView1->setSelectedDate(clockDay_);
    }
}

// 315 twips in pixels, the row height that the list rows and counters share.
int MainScreen::registryRowHeight() { return ui::toPixels(kRowTwips); }

// Raised so it lies over the list and card it covers, and its text is rebuilt each time it is
// shown. The two buttons are kept opposite: only the one that would change the current state is
// enabled.
void MainScreen::showExplanation() {
    Text18->setVisible(true);
    Text18->raise();
    Text18->setPlainText(ExplanationText());
    Command19->setEnabled(false);
    Command20->setEnabled(true);
}

// Hides the box again and swaps the buttons back, so only show works.
void MainScreen::hideExplanation() {
    Text18->setVisible(false);
    Command19->setEnabled(true);
    Command20->setEnabled(false);
}

}  // namespace shell
