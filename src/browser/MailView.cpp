#include "browser/MailView.h"

#include "browser/BoxTable.h"
#include "store/Cp932.h"
#include "ui/HoverHelp.h"
#include "ui/Make.h"
#include "ui/Messages.h"
#include "ui/RecordListModel.h"
#include "ui/TextTools.h"
#include "ui/Twips.h"

#include <QEvent>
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
const QString kNoSelection = QStringLiteral("データが選択されていません");
const QString kNothingToSelect = QStringLiteral("選択するデータがありません。");
const QString kConfirmDeleteOne = QStringLiteral("選択された（行、青色）データを削除します。よろしいですか");
const QString kConfirmDeleteAll = QStringLiteral("すべてのデータを削除して良いですか？");
const QString kMissingRecord = QStringLiteral("レコード %1 がありません");

// The list's design width; the column widths are computed from it.
constexpr int kListDesignWidth = 11100;
const QStringList kHeaders = {QStringLiteral("Subject"), QStringLiteral("From"), QStringLiteral("Date")};
// A date as wide as a mail's Date header usually gets.
const QString kWidestDate = QStringLiteral("Wed, 30 Sep 2026 23:59:59 +0900");

}  // namespace

MailView::MailView(store::ProgramFolder folder, ui::ListState& state, ui::HoverHelp& help, QWidget* parent)
    : QFrame(parent), folder_(std::move(folder)), state_(state), model_(new ui::RecordListModel(kHeaders, this)) {
    setObjectName(QStringLiteral("Frame1(0)"));

    Picture1_1 = ui::make<QFrame>(this, "Picture1(1)");
    Picture1_1->setFrameShape(QFrame::StyledPanel);
    Picture1_1->setStyleSheet(QStringLiteral("QFrame#Picture1\\(1\\) { background: #dfe8f2; }"));
    Command3 = ui::make<QPushButton>(Picture1_1, "Command3", {60, 60, 1200, 360}, kDeleteOneCaption);
    Command6 = ui::make<QPushButton>(Picture1_1, "Command6", {1320, 60, 1200, 360}, kDeleteAllCaption);
    CountLabel = ui::make<QLabel>(Picture1_1, "CountLabel", {2700, 120, 500, 240}, kCountCaption);
    Text29 = ui::make<QLineEdit>(Picture1_1, "Text29", {3200, 60, 900, 360}, QStringLiteral("0"));
    Text29->setReadOnly(true);
    Text29->setAlignment(Qt::AlignRight);
    Label2_0 = ui::make<QLabel>(Picture1_1, "Label2(0)", {4300, 120, 1100, 240}, kSearchCaption);
    Text5 = ui::make<QPlainTextEdit>(Picture1_1, "Text5", {60, 480, 11000, 600});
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
    fitColumns();
    MailListView->viewport()->installEventFilter(this);
    // A keyboard move shows the mail of the newly highlighted row exactly as a click would, so the row
    // highlighted, the mail shown and the mail a delete removes are always the same one.
    connect(MailListView->selectionModel(), &QItemSelectionModel::currentRowChanged, this,
            [this](const QModelIndex& current) {
                if (!pointerDown_ && current.isValid()) mailClick();
            });

    Text7 = ui::make<QLineEdit>(this, "Text7");
    Text8 = ui::make<QLineEdit>(this, "Text8");
    Text9 = ui::make<QLineEdit>(this, "Text9");
    rtfEd = ui::make<QTextEdit>(this, "rtfEd");
    rtfEd->setAcceptRichText(false);
    Text48 = ui::hidden<QLineEdit>(this, "Text48");

    connect(Command3, &QPushButton::clicked, this, &MailView::OneDelete);
    connect(Command6, &QPushButton::clicked, this, &MailView::AllDelete);

    help.add(Command3, Text5, kDeleteOneHelp);
    help.add(Command6, Text5, kDeleteAllHelp);
    help.add(Label2_0, Text5, kSearchHelp);
    help.addHider(this, Text5);
    help.addHider(Picture1_1, Text5);
    help.addHider(rtfEd->viewport(), Text5);
}

int MailView::rowCount() const { return model_->rowCount(); }

void MailView::placeParts(const ui::Rect& list, const ui::Rect& subject, const ui::Rect& party, const ui::Rect& date,
                          const ui::Rect& bar, const ui::Rect& body) {
    ui::place(MailListView, list);
    ui::place(Text7, subject);
    ui::place(Text8, party);
    ui::place(Text9, date);
    ui::place(Picture1_1, bar);
    ui::place(rtfEd, body);
    fitColumns();
}

void MailView::placeBody(const ui::Rect& body) { ui::place(rtfEd, body); }

int MailView::dateWidth() const {
    // The text plus the box's frame and margins.
    return Text9->fontMetrics().horizontalAdvance(kWidestDate) + 16;
}

void MailView::fitColumns() {
    const int quarter = ui::toPixels(kListDesignWidth) / 4;
    const int date = MailListView->fontMetrics().horizontalAdvance(kWidestDate) + 12;
    // The viewport as it is with a vertical scroll bar, which a long box has.
    const int room = MailListView->width() - 2 * MailListView->frameWidth() -
                     MailListView->style()->pixelMetric(QStyle::PM_ScrollBarExtent);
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
    Text8->setText(store::trimSpaces(record.text(BoxTable::partyField(state_.CurrentBox))));
    Text9->setText(store::trimSpaces(record.text(store::fields::Date)));
    // A text longer than its box shows its beginning.
    for (QLineEdit* box : {Text7, Text8, Text9}) box->setCursorPosition(0);
    rtfEd->setPlainText(store::trimSpaces(record.text(store::fields::Body)));
}

ui::RowSpec MailView::rowSpec() const {
    // Subject, From (the sent history: To) and Date, each cut at its first NUL, padding kept.
    ui::RowSpec spec;
    spec.fields = {store::fields::Subject, BoxTable::partyField(state_.CurrentBox), store::fields::Date};
    spec.columns = 3;
    spec.cell = [](const ui::RowSpec::FieldText& field, int column) { return store::CutAtNul(field(column)); };
    return spec;
}

bool MailView::refill(bool throughClipboard) {
    const store::RecordFile file = BoxTable::file(folder_, state_.CurrentBox);
    auto filled = ui::ListFill(*model_, file, rowSpec(), Text29, state_);
    if (!filled) {
        ui::fileError(this, filled.error());
        return false;
    }
    // Only the last record ends up in the view, so only that one is read whole.
    if (const int rows = filled.value(); rows > 0) {
        auto last = file.read(rows);
        if (!last) {
            ui::fileError(this, last.error());
        } else if (last.value()) {
            showRecord(*last.value());
            if (throughClipboard) rtfEd->setPlainText(ui::ClipboardRoundTrip(rtfEd->toPlainText()));
        }
    }
    return true;
}

void MailView::showBox(int box) {
    state_.CurrentBox = qint16(box);
    Text48->clear();
    Text7->show();
    Text8->show();
    Text9->show();
    MailListView->show();
    model_->clear();
    clearView();
    refill(true);
    if (box <= 10) {
        emit pastCountChanged(box, Text29->text());
        emit newCountChanged(box, QStringLiteral("0"));
    }
}

int MailView::selectedRecord() const {
    const QModelIndexList rows = MailListView->selectionModel()->selectedRows();
    return rows.isEmpty() ? 0 : rows.first().row() + 1;
}

void MailView::mailClick() {
    Text48->setText(QStringLiteral("1"));
    if (!BoxTable::isBox(state_.CurrentBox)) return;
    if (Text29->text().toInt() == 0) {
        ui::message(this, kNothingToSelect);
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
    Text29->setText(QString::number(model_->rowCount()));
    rtfEd->setPlainText(ui::ClipboardRoundTrip(rtfEd->toPlainText()));
}

void MailView::OneDelete() {
    if (refusing_ || !BoxTable::isBox(state_.CurrentBox)) return;
    const int i = selectedRecord();
    if (Text48->text().isEmpty() || i == 0) {
        ui::message(this, kNoSelection);
        return;
    }
    if (state_.CurrentBox == BoxTable::kSentHistory && Text29->text().toInt() == 0) {
        ui::message(this, kNothingToSelect);
        return;
    }
    const bool yes = ui::confirm(this, kConfirmDeleteOne);
    Text48->clear();
    if (!yes) return;

    const store::RecordFile file = BoxTable::file(folder_, state_.CurrentBox);
    if (auto marked = file.markDeleted(i); !marked) {
        ui::fileError(this, marked.error());
        return;
    }
    clearView();
    if (auto compacted = file.CompactFile(); !compacted) ui::fileError(this, compacted.error());
    if (refill(false) && state_.CurrentBox <= 10) emit pastCountChanged(state_.CurrentBox, Text29->text());
}

void MailView::AllDelete() {
    if (refusing_ || !BoxTable::isBox(state_.CurrentBox)) return;
    if (!ui::confirm(this, kConfirmDeleteAll)) return;

    const store::RecordFile file = BoxTable::file(folder_, state_.CurrentBox);
    // Opening creates a missing box file, so the compaction below has a file to work on.
    if (auto opened = file.readSlices(0, 0); !opened) {
        ui::fileError(this, opened.error());
        return;
    }
    const int k = file.wholeCount();
    for (int i = 1; i <= k; ++i) {
        if (auto marked = file.markDeleted(i); !marked) {
            ui::fileError(this, marked.error());
            return;
        }
    }
    if (auto compacted = file.CompactFile(); !compacted) {
        ui::fileError(this, compacted.error());
        return;
    }
    model_->clear();
    state_.RowRecords = {0};
    if (state_.CurrentBox <= 10) {
        emit pastCountChanged(state_.CurrentBox, QStringLiteral("0"));
        emit newCountChanged(state_.CurrentBox, QStringLiteral("0"));
    }
    Text29->setText(QStringLiteral("0"));
    clearView();
}

bool MailView::eventFilter(QObject* watched, QEvent* event) {
    if (watched == MailListView->viewport()) {
        // A press moves the current row too; the click shows the mail once, on release.
        if (event->type() == QEvent::MouseButtonPress || event->type() == QEvent::MouseButtonDblClick) {
            pointerDown_ = true;
        } else if (event->type() == QEvent::MouseButtonRelease) {
            pointerDown_ = false;
            if (static_cast<QMouseEvent*>(event)->button() == Qt::LeftButton) mailClick();
        }
    }
    return QFrame::eventFilter(watched, event);
}

}  // namespace browser
