#include "browser/MailView.h"

#include "browser/BoxTable.h"
#include "browser/HoverHelp.h"
#include "browser/MailListModel.h"
#include "browser/Messages.h"
#include "browser/TextTools.h"
#include "browser/Twips.h"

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
// A date as wide as a mail's Date header usually gets.
const QString kWidestDate = QStringLiteral("Wed, 30 Sep 2026 23:59:59 +0900");

}  // namespace

MailView::MailView(store::ProgramFolder folder, ListState& state, HoverHelp& help, QWidget* parent)
    : QFrame(parent), folder_(std::move(folder)), state_(state), model_(new MailListModel(this)) {
    setObjectName(QStringLiteral("Frame1(0)"));

    Picture1_1 = new QFrame(this);
    Picture1_1->setObjectName(QStringLiteral("Picture1(1)"));
    Picture1_1->setFrameShape(QFrame::StyledPanel);
    Picture1_1->setStyleSheet(QStringLiteral("QFrame#Picture1\\(1\\) { background: #dfe8f2; }"));

    Command3 = new QPushButton(kDeleteOneCaption, Picture1_1);
    Command3->setObjectName(QStringLiteral("Command3"));
    Command6 = new QPushButton(kDeleteAllCaption, Picture1_1);
    Command6->setObjectName(QStringLiteral("Command6"));
    CountLabel = new QLabel(kCountCaption, Picture1_1);
    CountLabel->setObjectName(QStringLiteral("CountLabel"));
    Text29 = new QLineEdit(QStringLiteral("0"), Picture1_1);
    Text29->setObjectName(QStringLiteral("Text29"));
    Text29->setReadOnly(true);
    Text29->setAlignment(Qt::AlignRight);
    Label2_0 = new QLabel(kSearchCaption, Picture1_1);
    Label2_0->setObjectName(QStringLiteral("Label2(0)"));
    Text5 = new QPlainTextEdit(Picture1_1);
    Text5->setObjectName(QStringLiteral("Text5"));
    Text5->setReadOnly(true);
    Text5->setVisible(false);

    twips::place(Command3, 60, 60, 1200, 360);
    twips::place(Command6, 1320, 60, 1200, 360);
    twips::place(CountLabel, 2700, 120, 500, 240);
    twips::place(Text29, 3200, 60, 900, 360);
    twips::place(Label2_0, 4300, 120, 1100, 240);
    twips::place(Text5, 60, 480, 11000, 600);

    MailListView = new QTreeView(this);
    MailListView->setObjectName(QStringLiteral("MailListView"));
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

    Text7 = new QLineEdit(this);
    Text7->setObjectName(QStringLiteral("Text7"));
    Text8 = new QLineEdit(this);
    Text8->setObjectName(QStringLiteral("Text8"));
    Text9 = new QLineEdit(this);
    Text9->setObjectName(QStringLiteral("Text9"));
    rtfEd = new QTextEdit(this);
    rtfEd->setObjectName(QStringLiteral("rtfEd"));
    rtfEd->setAcceptRichText(false);
    Text48 = new QLineEdit(this);
    Text48->setObjectName(QStringLiteral("Text48"));
    Text48->setVisible(false);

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

int MailView::dateWidth() const {
    // The text plus the box's frame and margins.
    return Text9->fontMetrics().horizontalAdvance(kWidestDate) + 16;
}

void MailView::fitColumns() {
    const int quarter = twips::toPixels(kListDesignWidth) / 4;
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
    Text7->setText(trimSpaces(record.text("Subject")));
    Text8->setText(trimSpaces(record.text(BoxTable::partyField(state_.CurrentBox))));
    Text9->setText(trimSpaces(record.text("Date")));
    // A text longer than its box shows its beginning.
    for (QLineEdit* box : {Text7, Text8, Text9}) box->setCursorPosition(0);
    rtfEd->setPlainText(trimSpaces(record.text("Body")));
}

bool MailView::refill(bool throughClipboard) {
    const store::RecordFile file = BoxTable::file(folder_, state_.CurrentBox);
    state_.RowRecords = {0};
    auto loaded = model_->load(file, BoxTable::partyField(state_.CurrentBox));
    if (!loaded) {
        model_->clear();
        Text29->setText(QStringLiteral("0"));
        Messages::fileError(this, loaded.error());
        return false;
    }
    const int rows = model_->rowCount();
    state_.RowRecords.reserve(rows + 1);
    for (int r = 1; r <= rows; ++r) {
        state_.RowRecords.last() = qint16(r);
        state_.RowRecords.append(0);
    }
    // Only the last record ends up in the view, so only that one is read whole.
    if (rows > 0) {
        auto last = file.read(rows);
        if (!last) {
            Messages::fileError(this, last.error());
        } else if (last.value()) {
            showRecord(*last.value());
            if (throughClipboard) rtfEd->setPlainText(ClipboardRoundTrip(rtfEd->toPlainText()));
        }
    }
    Text29->setText(QString::number(rows));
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
        Messages::show(this, kNothingToSelect);
        return;
    }
    const int k = selectedRecord();
    if (k == 0) return;  // a click beside the rows selects nothing
    const store::RecordFile file = BoxTable::file(folder_, state_.CurrentBox);
    auto read = file.read(k);
    if (!read) {
        Messages::fileError(this, read.error());
        return;
    }
    if (!read.value()) {
        Messages::fileError(this, store::StoreError{file.path(), kMissingRecord.arg(k)});
        return;
    }
    showRecord(*read.value());
    Text29->setText(QString::number(model_->rowCount()));
    rtfEd->setPlainText(ClipboardRoundTrip(rtfEd->toPlainText()));
}

void MailView::OneDelete() {
    if (refusing_ || !BoxTable::isBox(state_.CurrentBox)) return;
    const int i = selectedRecord();
    if (Text48->text().isEmpty() || i == 0) {
        Messages::show(this, kNoSelection);
        return;
    }
    if (state_.CurrentBox == BoxTable::kSentHistory && Text29->text().toInt() == 0) {
        Messages::show(this, kNothingToSelect);
        return;
    }
    const bool yes = Messages::confirm(this, kConfirmDeleteOne);
    Text48->clear();
    if (!yes) return;

    const store::RecordFile file = BoxTable::file(folder_, state_.CurrentBox);
    if (auto marked = file.markDeleted(i); !marked) {
        Messages::fileError(this, marked.error());
        return;
    }
    clearView();
    if (auto compacted = file.CompactFile(); !compacted) Messages::fileError(this, compacted.error());
    if (refill(false) && state_.CurrentBox <= 10) emit pastCountChanged(state_.CurrentBox, Text29->text());
}

void MailView::AllDelete() {
    if (refusing_ || !BoxTable::isBox(state_.CurrentBox)) return;
    if (!Messages::confirm(this, kConfirmDeleteAll)) return;

    const store::RecordFile file = BoxTable::file(folder_, state_.CurrentBox);
    // Opening creates a missing box file, so the compaction below has a file to work on.
    if (auto opened = file.readSlices(0, 0); !opened) {
        Messages::fileError(this, opened.error());
        return;
    }
    const int k = file.wholeCount();
    for (int i = 1; i <= k; ++i) {
        if (auto marked = file.markDeleted(i); !marked) {
            Messages::fileError(this, marked.error());
            return;
        }
    }
    if (auto compacted = file.CompactFile(); !compacted) {
        Messages::fileError(this, compacted.error());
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
