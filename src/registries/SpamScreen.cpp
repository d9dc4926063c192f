/*
 * Builds the spam keyword frame in twip coordinates: the list, its count, the box for a new
 * keyword, the two buttons, a hint and the quarantine count. fillKeywords loads the list and both
 * counts. The buttons do nothing until editKeywords creates the WidgetView and the SpamEditor
 * their clicks call. WidgetView lets the editor read and clear the keyword box and refill the list
 * through fillKeywords. It uses the folder and list state it was given, so after every edit the
 * list, keyword count and quarantine count are rebuilt together.
 */
#include "registries/SpamScreen.h"

#include "registries/SpamEditor.h"
#include "store/Quarantine.h"
#include "store/RegistryRecords.h"
#include "ui/Make.h"
#include "ui/Messages.h"
#include "ui/RecordListModel.h"

#include <QLabel>
#include <QLineEdit>
#include <QListView>
#include <QPushButton>

namespace registries {
namespace {
const QString kCountCaption = QStringLiteral("登録件数");
const QString kKeywordCaption = QStringLiteral("撃退用キーワード(100字以内）");
const QString kAddCaption = QStringLiteral("登録");
const QString kDeleteCaption = QStringLiteral("削除");
const QString kHint = QStringLiteral("登録・削除で、あなた用にカスタマイズして下さい。");
// How many removed mails the quarantine keeps, and how to get one back.
const QString kQuarantineCount =
    QStringLiteral("撃退したメールの保管: %1 件（30日間。tarnwick-data quarantine で戻せます）");
// The list's height is fixed here, whatever height the frame itself gets in placeAt.
constexpr double kListHeight = 7100;
}  // namespace

// What the keyword editor touches: the boxes and the list of this screen.
class SpamScreen::WidgetView : public ui::MessageBoxesOver<SpamView> {
public:
    // Holds the screen, a copy of the folder and a reference to the window's list state, which
    // must outlive this view.
    WidgetView(SpamScreen& screen, store::ProgramFolder folder, ui::ListState& state)
        : MessageBoxesOver(&screen), screen_(screen), folder_(std::move(folder)), state_(state) {}
    QString typedKeyword() const override { return screen_.Text43->text(); }
    void clearTypedKeyword() override { screen_.Text43->clear(); }
    void refillList() override {
        // refillList returns nothing to the editor, so a failed fill is reported here on the
        // screen.
        if (auto filled = screen_.fillKeywords(folder_, state_); !filled) ui::fileError(&screen_, filled.error());
    }

private:
    SpamScreen& screen_;
    store::ProgramFolder folder_;
    ui::ListState& state_;
};

// The model starts empty and is parented to the frame, which deletes it. It is filled only by
// fillKeywords.
SpamScreen::SpamScreen(QWidget* parent) : QFrame(parent), keywords_(new ui::RecordListModel({}, this)) {
    setObjectName(QStringLiteral("Frame9"));
    setAutoFillBackground(true);  // it lies over the address book screen and must hide it
    List7 = ui::make<QListView>(this, "List7", {120, 120, 7000, 5600});
    List7->setModel(keywords_);
    // Keywords change only through "登録" and "削除", never by editing a list row.
    List7->setEditTriggers(QAbstractItemView::NoEditTriggers);
    ui::make<QLabel>(this, "Label1(7)", {7300, 120, 900, 300}, kCountCaption);
    Text44 = ui::make<QLineEdit>(this, "Text44", {8250, 60, 600, 360});
    // Read-only and set only from code: no length limit, which would cut the count itself (122 → "12").
    Text44->setReadOnly(true);
    ui::make<QLabel>(this, "Label1(8)", {7300, 600, 3800, 300}, kKeywordCaption);
    Text43 = ui::make<QLineEdit>(this, "Text43", {7300, 900, 3800, 360});
    Command36 = ui::make<QPushButton>(this, "Command36", {7300, 1400, 1100, 400}, kAddCaption);
    Command37 = ui::make<QPushButton>(this, "Command37", {8500, 1400, 1100, 400}, kDeleteCaption);
    auto* hint = ui::make<QLabel>(this, "Label22", {7300, 1900, 3800, 600}, kHint);
    hint->setWordWrap(true);
    hint->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    // Shows 0 until the first fillKeywords counts the quarantine.
    QuarantineCount = ui::make<QLabel>(this, "QuarantineCount", {7300, 2600, 3800, 600}, kQuarantineCount.arg(0));
    QuarantineCount->setWordWrap(true);
    QuarantineCount->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    // Every change to the box, typed or pasted, is cut back to the byte limit at once.
    connect(Text43, &QLineEdit::textChanged, this, &SpamScreen::keepKeywordShort);
}

SpamScreen::~SpamScreen() = default;

store::Result<int> SpamScreen::fillKeywords(const store::ProgramFolder& folder, ui::ListState& state) {
    ui::RowSpec spec;
    spec.fields = {store::fields::Keyword};
    // Recounted on every fill, so adds and deletes refresh it too.
    QuarantineCount->setText(kQuarantineCount.arg(store::Quarantine(folder.quarantineFolder()).count()));
    return ui::ListFill(*keywords_, folder.spamKeywords(), spec, Text44, state);
}

void SpamScreen::editKeywords(const store::ProgramFolder& folder, ui::ListState& state) {
    // The view is made first because the editor keeps a reference to it. Both live in members, so
    // they last as long as the screen.
    view_ = std::make_unique<WidgetView>(*this, folder, state);
    editor_ = std::make_unique<SpamEditor>(folder.spamKeywords(), *view_);
    connect(Command36, &QPushButton::clicked, this, [this] { editor_->add(); });
    connect(Command37, &QPushButton::clicked, this, [this] {
        const QModelIndexList chosen = List7->selectionModel()->selectedIndexes();
        // The first selected index gives the row, and -1 when nothing is chosen, which the editor
        // answers with its no-selection message.
        editor_->remove(chosen.isEmpty() ? -1 : chosen.first().row());
    });
}

void SpamScreen::keepKeywordShort() {
    const QString text = Text43->text();
    const QString cut = store::cutToCp932Bytes(text, SpamEditor::kKeywordMaxBytes);
    // setText is called only when something was cut. It fires textChanged again, but that second
    // pass finds the text within the limit and changes nothing, so there is no loop. For example,
    // 150 double-byte characters would take 300 bytes, over the 200 allowed.
    if (cut.size() != text.size()) Text43->setText(cut);
}

void SpamScreen::placeAt(double top, double width, double height) {
    // The list is sized before the frame is placed.
    ui::place(List7, 120, 120, 7000, kListHeight);
    ui::place(this, 0, top, width, height);
}

void SpamScreen::placeOnTop(double top, double width, double height) {
    // Raised before placing so that the frame covers the address book screen beneath it.
    raise();
    placeAt(top, width, height);
}

}  // namespace registries
