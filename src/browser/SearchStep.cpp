#include "browser/SearchStep.h"

#include "browser/BoxTable.h"
#include "store/Cp932.h"

#include <QLocale>

namespace browser {
namespace {

const QString kNoTerms = QStringLiteral("検索する文字を入力して下さい。");
const QString kSearching = QStringLiteral("検索中です・・・");
const QString kFound = QStringLiteral("%1 件見つかりました。");
const QString kFirstFound = QStringLiteral("新しい順に %1 件を表示しています。続きを検索中です・・・");
const QString kShown = QStringLiteral("%1 件を表示しています。");
const QString kUnread = QStringLiteral("%1 件見つかりました。読めなかったボックスがあります（%2）。");
const QString kNoneFoundUnread = QStringLiteral("該当するメールはありません。読めなかったボックスがあります（%1）。");
const QString kNoneFound = QStringLiteral("該当するメールはありません。");
const QString kQuery = QStringLiteral("「%1」の検索結果");
const QString kPreparing = QStringLiteral("索引を作成中です・・・ %1 / %2 件");
const QString kPrepared = QStringLiteral("索引を作成しました。");
const QString kPrepareFailed =
    QStringLiteral("索引を作成できませんでした。検索はボックスを直接読んで行います（時間がかかります）。");
const QString kGone = QStringLiteral("このメールは移動または削除されています。もう一度検索して下さい。");
const QString kBusy = QStringLiteral("受信中・送信中はメールを開けません。終わってからクリックして下さい。");

// How many progress reports a build sends to the window at most: one per thousandth.
constexpr qint64 kProgressSteps = 1000;

QString number(qint64 n) { return QLocale(QLocale::Japanese).toString(n); }

// A field as the mail view shows it: before the first NUL, without the padding spaces.
QString shownText(const QString& text) { return store::trimSpaces(store::CutAtNul(text)); }

}  // namespace

SearchStep::SearchStep(store::ProgramFolder folder, search::SearchService& service, SearchJobs& jobs, SearchView& view)
    : folder_(std::move(folder)), service_(service), jobs_(jobs), view_(view) {}

SearchStep::~SearchStep() { cancel(); }

void SearchStep::enter(const QString& typed) {
    const QStringList terms = search::splitTerms(typed);
    if (terms.isEmpty()) {
        view_.message(kNoTerms);
        return;
    }
    if (!view_.showScreen()) return;
    // The search running is of no use any more: it stops before anything else is asked of the service, and
    // whatever it still answers is dropped.
    *findCancel_ = true;
    findCancel_ = std::make_shared<std::atomic_bool>(false);
    view_.setQuery(kQuery.arg(terms.join(QLatin1Char(' '))));
    if (!preparing_ && !prepareFailed_ && !service_.ready()) startPrepare();
    rows_ = std::make_shared<const std::vector<SearchRow>>();
    view_.showRows(rows_);
    startFind(terms, kFirstRows);
}

void SearchStep::startFind(const QStringList& terms, size_t newest) {
    finding_ = true;
    const quint64 search = ++search_;
    if (newest > 0) view_.setStatus(kSearching);
    // The rows are made on the worker too: an answer of a hundred thousand mails costs the window only the swap.
    QStringList names;
    for (int box = 1; box <= BoxTable::kSentHistory; ++box) names << view_.boxName(box);
    auto rows = std::make_shared<std::vector<SearchRow>>();
    auto complete = std::make_shared<bool>(false);
    auto error = std::make_shared<QString>();
    search::SearchService& service = service_;
    std::shared_ptr<std::atomic_bool> cancel = findCancel_;
    jobs_.run(
        [&service, rows, complete, error, terms, names, newest, cancel] {
            search::FindOptions options;
            options.newest = newest;
            options.cancel = cancel.get();
            search::Answer answer = service.answer(terms, options);
            *complete = answer.complete && !cancel->load();
            if (cancel->load()) return;
            *error = service.lastError();
            rows->reserve(answer.hits.size());
            for (const search::Hit& hit : answer.hits) {
                const int box = hit.mailbox == 0 ? BoxTable::kSentHistory : hit.mailbox;
                rows->push_back({box, hit.n, names.value(box - 1), shownText(hit.subject()), shownText(hit.from()),
                                 shownText(hit.date())});
            }
        },
        [this, search, terms, rows, complete, newest, error] {
            found(search, terms, rows, *complete, newest, *error);
        });
}

void SearchStep::found(quint64 search, const QStringList& terms, SearchRows rows, bool complete, size_t newest,
                       const QString& error) {
    if (search != search_) return;  // a newer Enter replaced it
    finding_ = false;
    if (*findCancel_) return;
    rows_ = std::move(rows);
    if (newest > 0)
        view_.showRows(rows_);
    else
        view_.showMoreRows(rows_);  // the first rows stay where they are
    if (!complete) {
        // Only the newest were looked for: the count is not known yet, so none is promised.
        view_.setStatus(newest > 0 ? kFirstFound.arg(number(qint64(rows_->size())))
                                   : kShown.arg(number(qint64(rows_->size()))));
        if (newest > 0) startFind(terms, 0);
        return;
    }
    if (!error.isEmpty())
        view_.setStatus(rows_->empty() ? kNoneFoundUnread.arg(error)
                                       : kUnread.arg(number(qint64(rows_->size())), error));
    else
        view_.setStatus(rows_->empty() ? kNoneFound : kFound.arg(number(qint64(rows_->size()))));
}

void SearchStep::startPrepare() {
    preparing_ = true;
    view_.setProgress(0, 1, kPreparing.arg(number(0), QStringLiteral("…")));
    auto ok = std::make_shared<bool>(false);
    search::SearchService& service = service_;
    SearchJobs& jobs = jobs_;
    SearchView& view = view_;
    std::shared_ptr<std::atomic_bool> cancel = cancel_;
    jobs_.run(
        [&service, &jobs, &view, ok, cancel] {
            qint64 shownStep = -1;
            const search::Progress progress = [&](qint64 done, qint64 total) {
                // Only when the bar moves a thousandth: a build reports every record.
                const qint64 step = total > 0 ? done * kProgressSteps / total : 0;
                if (step == shownStep) return;
                shownStep = step;
                jobs.post([&view, done, total] {
                    view.setProgress(done, total, kPreparing.arg(number(done), number(total)));
                });
            };
            *ok = service.prepare(progress, cancel.get());
        },
        [this, ok] {
            preparing_ = false;
            if (*cancel_) return;
            prepareFailed_ = !*ok;
            view_.setProgress(0, 0, *ok ? kPrepared : kPrepareFailed);
        });
}

void SearchStep::open(int index) {
    if (index < 0 || index >= int(rows_->size())) return;
    const SearchRow& hit = (*rows_)[size_t(index)];
    // The boxes may have changed since the search (a delete renumbers a box): open only the mail that was found.
    const auto record = BoxTable::file(folder_, hit.box).read(hit.n);
    if (!record) {
        view_.fileError(record.error());
        return;
    }
    const bool same = record.value() &&
                      shownText(record.value()->text(store::fields::Subject)) == shownText(hit.subject) &&
                      shownText(record.value()->text(store::fields::Date)) == shownText(hit.date);
    if (!same) {
        view_.message(kGone);
        return;
    }
    if (!view_.openMail(hit.box, hit.n)) view_.setStatus(kBusy);
}

}  // namespace browser
