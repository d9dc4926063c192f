#include "browser/SearchScreen.h"

#include "ui/Make.h"
#include "ui/Messages.h"
#include "ui/Twips.h"

#include <QAbstractTableModel>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QProgressBar>
#include <QScrollBar>
#include <QStyle>
#include <QThreadPool>
#include <QKeyEvent>
#include <QTreeView>

#include <algorithm>

namespace browser {
namespace {

const QString kBarCaption = QStringLiteral("全メール検索");
const QString kPlaceholder = QStringLiteral("件名・差出人・本文（Enterで検索）");
const QStringList kSearchHeaders = {QStringLiteral("ボックス"), QStringLiteral("Subject"), QStringLiteral("From"),
                              QStringLiteral("Date")};
// The date column is as wide as a full date; box, subject and sender share the rest in these parts.
constexpr double kBoxPart = 0.18, kSubjectPart = 0.52, kFromPart = 0.30;
const QString kSearchWidestDate = QStringLiteral("Wed, 30 Sep 2026 23:59:59 +0900");

}  // namespace

// The rows of the result list, straight from the step's rows: tens of thousands of hits fill at once.
class SearchScreen::RowModel : public QAbstractTableModel {
public:
    using QAbstractTableModel::QAbstractTableModel;
    // The rows shown before, handed back so that they can go elsewhere than on the window's thread.
    SearchRows setRows(SearchRows rows) {
        beginResetModel();
        std::swap(rows_, rows);
        endResetModel();
        return rows;
    }
    int rowCount(const QModelIndex& parent = {}) const override { return parent.isValid() ? 0 : int(rows_->size()); }
    int columnCount(const QModelIndex& parent = {}) const override { return parent.isValid() ? 0 : 4; }
    QVariant data(const QModelIndex& index, int role) const override {
        if (role != Qt::DisplayRole || !index.isValid()) return {};
        const SearchRow& row = (*rows_)[size_t(index.row())];
        switch (index.column()) {
        case 0: return row.boxName;
        case 1: return row.subject;
        case 2: return row.from;
        case 3: return row.date;
        }
        return {};
    }
    QVariant headerData(int section, Qt::Orientation orientation, int role) const override {
        if (orientation == Qt::Horizontal && role == Qt::DisplayRole) return kSearchHeaders.value(section);
        return {};
    }

private:
    SearchRows rows_ = std::make_shared<const std::vector<SearchRow>>();
};

// Worker threads of the screen's own; what they hand back runs on the window's thread as long as the screen lives
// (the screen waits for them before it goes, and what they posted goes with it).
class SearchScreen::ThreadJobs : public SearchJobs {
public:
    explicit ThreadJobs(QObject* context) : context_(context) {
        // A search and an index build at the same time.
        pool_.setMaxThreadCount(2);
        trash_.setMaxThreadCount(1);
    }
    ~ThreadJobs() override {
        pool_.waitForDone();
        trash_.waitForDone();
    }
    void run(std::function<void()> work, std::function<void()> done) override {
        pool_.start([context = context_, work = std::move(work), done = std::move(done)] {
            work();
            QMetaObject::invokeMethod(context, done, Qt::QueuedConnection);
        });
    }
    void post(std::function<void()> fn) override {
        QMetaObject::invokeMethod(context_, std::move(fn), Qt::QueuedConnection);
    }
    // Lets rows no longer shown go on a thread of their own: freeing a hundred thousand rows' texts takes the
    // window tens of milliseconds, and never waits for a search.
    void drop(SearchRows rows) {
        if (!rows || rows->empty()) return;
        trash_.start([rows = std::move(rows)]() mutable { rows.reset(); });
    }

private:
    QObject* context_;
    QThreadPool pool_;
    QThreadPool trash_;
};

class SearchScreen::WidgetView : public ui::MessageBoxesOver<SearchView> {
public:
    explicit WidgetView(SearchScreen& s) : MessageBoxesOver(&s), s_(s) {}
    QString boxName(int box) const override { return s_.window_.boxName ? s_.window_.boxName(box) : QString(); }
    bool showScreen() override { return !s_.window_.showScreen || s_.window_.showScreen(); }
    void setQuery(const QString& text) override { s_.SearchQuery->setText(text); }
    void showRows(const SearchRows& rows) override {
        s_.jobs_->drop(s_.model_->setRows(rows));
        s_.fitColumns();
        s_.SearchListView->scrollToTop();
    }
    void showMoreRows(const SearchRows& rows) override {
        // The rows shown are the first ones of the new list: the current row and the scroll stay.
        QTreeView* list = s_.SearchListView;
        const int current = list->currentIndex().row();
        const int scrolled = list->verticalScrollBar()->value();
        s_.jobs_->drop(s_.model_->setRows(rows));
        if (current >= 0) list->setCurrentIndex(s_.model_->index(current, 0));
        list->verticalScrollBar()->setValue(scrolled);
    }
    void setStatus(const QString& text) override { s_.SearchStatus->setText(text); }
    void setProgress(qint64 done, qint64 total, const QString& text) override {
        s_.SearchProgressText->setText(text);
        s_.SearchProgressText->setVisible(!text.isEmpty());
        s_.SearchProgress->setVisible(total > 0);
        if (total <= 0) return;
        // Per thousand: the bar's range is an int, a count of records need not be.
        s_.SearchProgress->setRange(0, 1000);
        s_.SearchProgress->setValue(int(std::clamp<qint64>(done * 1000 / total, 0, 1000)));
    }
    bool openMail(int box, int n) override { return s_.window_.openMail && s_.window_.openMail(box, n); }

private:
    SearchScreen& s_;
};

SearchScreen::SearchScreen(store::ProgramFolder folder, std::unique_ptr<search::SearchService> service, Window window,
                           QWidget* parent)
    : QFrame(parent), folder_(std::move(folder)), service_(std::move(service)), window_(std::move(window)) {
    setObjectName(QStringLiteral("SearchFrame"));

    SearchBar = ui::make<QWidget>(this, "SearchBar");
    auto* bar = new QHBoxLayout(SearchBar);
    bar->setContentsMargins(6, 1, 6, 1);
    SearchCaption = ui::make<QLabel>(SearchBar, "SearchCaption", {}, kBarCaption);
    SearchText = ui::make<QLineEdit>(SearchBar, "SearchText");
    SearchText->setPlaceholderText(kPlaceholder);
    SearchText->setClearButtonEnabled(true);
    SearchText->setMinimumWidth(ui::toPixels(3600));
    bar->addWidget(SearchCaption);
    bar->addWidget(SearchText);
    SearchBar->setVisible(false);  // the window puts it beside its menus

    SearchQuery = ui::make<QLabel>(this, "SearchQuery");
    QFont heading = SearchQuery->font();
    heading.setBold(true);
    SearchQuery->setFont(heading);
    SearchStatus = ui::make<QLabel>(this, "SearchStatus");
    SearchProgress = ui::make<QProgressBar>(this, "SearchProgress");
    SearchProgress->setTextVisible(false);
    SearchProgress->setVisible(false);
    SearchProgressText = ui::make<QLabel>(this, "SearchProgressText");
    SearchProgressText->setVisible(false);

    model_ = new RowModel(this);
    SearchListView = ui::make<QTreeView>(this, "SearchListView");
    SearchListView->setRootIsDecorated(false);
    SearchListView->setUniformRowHeights(true);
    SearchListView->setItemsExpandable(false);
    SearchListView->setSelectionMode(QAbstractItemView::SingleSelection);
    SearchListView->setSelectionBehavior(QAbstractItemView::SelectRows);
    SearchListView->setEditTriggers(QAbstractItemView::NoEditTriggers);
    SearchListView->setModel(model_);
    SearchListView->header()->setStretchLastSection(true);

    view_ = std::make_unique<WidgetView>(*this);
    jobs_ = std::make_unique<ThreadJobs>(this);
    step_ = std::make_unique<SearchStep>(folder_, *service_, *jobs_, *view_);
    connect(SearchText, &QLineEdit::returnPressed, this, [this] { step_->enter(SearchText->text()); });
    connect(SearchListView, &QTreeView::clicked, this, [this](const QModelIndex& index) { step_->open(index.row()); });
    // From the keyboard: Tab from the search box goes to the results, Enter on a result opens it as a click does.
    QWidget::setTabOrder(SearchText, SearchListView);
    SearchListView->installEventFilter(this);
}

bool SearchScreen::eventFilter(QObject* watched, QEvent* event) {
    if (watched == SearchListView && event->type() == QEvent::KeyPress) {
        const int key = static_cast<QKeyEvent*>(event)->key();
        const QModelIndex current = SearchListView->currentIndex();
        if ((key == Qt::Key_Return || key == Qt::Key_Enter) && current.isValid()) {
            step_->open(current.row());
            return true;
        }
    }
    return QFrame::eventFilter(watched, event);
}

SearchScreen::~SearchScreen() {
    step_->cancel();
    jobs_.reset();  // waits for the threads, which use the service and the step
    step_.reset();
}

void SearchScreen::resizeEvent(QResizeEvent* event) {
    QFrame::resizeEvent(event);
    placeParts();
}

void SearchScreen::placeParts() {
    const double W = ui::fromPixels(width()), H = ui::fromPixels(height());
    const double margin = 60, line = 300;
    ui::place(SearchQuery, margin, 60, std::max(1000.0, W * 0.5 - margin), line);
    ui::place(SearchStatus, W * 0.5, 60, std::max(1000.0, W * 0.5 - margin), line);
    ui::place(SearchProgressText, margin, 420, std::max(1000.0, W * 0.6 - margin), line);
    ui::place(SearchProgress, W * 0.6, 440, std::max(600.0, W * 0.4 - 2 * margin), 240);
    const double top = 780;
    ui::place(SearchListView, margin, top, std::max(1000.0, W - 2 * margin), std::max(1000.0, H - top - margin));
    fitColumns();
}

void SearchScreen::fitColumns() {
    // The list's own width, less its frame and a vertical scroll bar: right while the screen is still hidden.
    const int date = SearchListView->fontMetrics().horizontalAdvance(kSearchWidestDate) + 12;
    const int room = std::max(30, SearchListView->width() - 2 * SearchListView->frameWidth() -
                                      SearchListView->style()->pixelMetric(QStyle::PM_ScrollBarExtent) - date);
    SearchListView->setColumnWidth(0, int(room * kBoxPart));
    SearchListView->setColumnWidth(1, int(room * kSubjectPart));
    SearchListView->setColumnWidth(2, int(room * kFromPart));
}

void SearchScreen::showEvent(QShowEvent* event) {
    QFrame::showEvent(event);
    placeParts();
}

}  // namespace browser
