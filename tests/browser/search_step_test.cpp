// The search screen's rules through a fake search, fake threads and a fake view: what Enter runs, what the list
// shows, the index prepared in the background, and which mail a click opens (checked against real box files).
#include "ShellTestSupport.h"
#include "browser/SearchStep.h"

#include <gtest/gtest.h>

#include <deque>

using browser::SearchRow;
using browser::SearchStep;
using search::Hit;

namespace {

struct FakeService : search::SearchService {
    std::vector<Hit> find(const QStringList& terms, const QStringList& boxes) override {
        finds.append(terms.join(QLatin1Char('|')));
        EXPECT_TRUE(boxes.isEmpty()) << "the window searches every box";
        return answers.value(terms.join(QLatin1Char('|')));
    }
    bool prepare(const search::Progress& progress, const std::atomic_bool* cancel) override {
        ++prepares;
        for (qint64 done = 0; done <= records; ++done) {
            if (cancel && *cancel) return false;
            progress(done, records);
        }
        isReady = prepareSucceeds;
        return prepareSucceeds;
    }
    bool ready() const override {
        if (runningCancel) readyAskedWhileRunningStopped.push_back(runningCancel->load());
        return isReady;
    }
    // As the real service: the newest few when asked for (the answer then says it is not whole), nothing
    // whole once cancelled.
    search::Answer answer(const QStringList& terms, const search::FindOptions& options) override {
        // Whether the search had been stopped by the time it ran (the flag goes with the job).
        cancels.push_back(options.cancel == nullptr ? -1 : options.cancel->load() ? 1 : 0);
        if (watchCancel) runningCancel = options.cancel;
        newests.push_back(options.newest);
        search::Answer a{find(terms, options.boxes), true};
        if (options.newest > 0 && a.hits.size() > options.newest) {
            a.hits.resize(options.newest);
            a.complete = false;
        }
        if (options.cancel && options.cancel->load()) a.complete = false;
        return a;
    }
    QString lastError() const override { return error; }

    QMap<QString, std::vector<Hit>> answers;  // by the terms joined with "|"
    std::vector<int> cancels;  // per search: 1 stopped, 0 not, -1 no way to stop it
    std::vector<size_t> newests;
    // The flag of the search last asked (its whole answer may still be to come), and for each ready() asked
    // meanwhile whether that search had already been told to stop.
    // Only when a test watches: the flag goes with its job, which the test then holds back.
    bool watchCancel = false;
    const std::atomic_bool* runningCancel = nullptr;
    mutable std::vector<bool> readyAskedWhileRunningStopped;
    QString error;
    QStringList finds;
    int prepares = 0;
    qint64 records = 5000;
    bool isReady = false, prepareSucceeds = true;
};

// Jobs wait until the test runs them, so a test can type while a search or a build is "running".
struct FakeJobs : browser::SearchJobs {
    struct Job {
        std::function<void()> work, done;
    };
    void run(std::function<void()> work, std::function<void()> done) override {
        jobs.push_back({std::move(work), std::move(done)});
    }
    void post(std::function<void()> fn) override { posted.push_back(std::move(fn)); }
    // Runs the oldest job's work, the posts it made, then its done.
    void finishOne() {
        ASSERT_FALSE(jobs.empty());
        Job job = std::move(jobs.front());
        jobs.pop_front();
        job.work();
        postCount += int(posted.size());
        while (!posted.empty()) {
            posted.front()();
            posted.pop_front();
        }
        job.done();
    }
    void finishAll() {
        while (!jobs.empty()) finishOne();
    }
    std::deque<Job> jobs;
    std::deque<std::function<void()>> posted;
    int postCount = 0;
};

struct FakeSearchView : browser::SearchView {
    void message(const QString& text) override { said << text; }
    void warnNoSelection(const QString& text) override { said << QStringLiteral("warn:") + text; }
    bool confirm(const QString& text) override {
        said << QStringLiteral("ask:") + text;
        return false;
    }
    void fileError(const store::StoreError& error) override { said << QStringLiteral("error:") + error.message(); }
    QString boxName(int box) const override {
        return box == 11 ? QStringLiteral("送信履歴") : QStringLiteral("箱%1").arg(box);
    }
    bool showScreen() override {
        ++screenShown;
        return mayOpen;
    }
    void setQuery(const QString& text) override { query = text; }
    void showRows(const browser::SearchRows& shown) override {
        rows.clear();
        for (const SearchRow& r : *shown)
            rows << QStringList{QString::number(r.box), QString::number(r.n), r.boxName, r.subject, r.from, r.date}
                        .join(QLatin1Char('/'));
    }
    void showMoreRows(const browser::SearchRows& shown) override {
        ++moreRows;
        showRows(shown);
    }
    void setStatus(const QString& text) override { status = text; }
    void setProgress(qint64 done, qint64 total, const QString& text) override {
        progress << QStringLiteral("%1/%2").arg(done).arg(total);
        progressText = text;
    }
    bool openMail(int box, int n) override {
        opened << QStringLiteral("%1:%2").arg(box).arg(n);
        return mayOpen;
    }

    QStringList said, rows, progress, opened;
    QString query, status, progressText;
    int screenShown = 0, moreRows = 0;
    bool mayOpen = true;
};

Hit hit(int mailbox, int n, const QString& subject, const QString& date = QStringLiteral("Sun, 13 Dec 2026")) {
    const QString box = mailbox == 0 ? QStringLiteral("vbmdata30.data") : QStringLiteral("vbmdata%1.data").arg(mailbox);
    return {box, mailbox, n, subject, QStringLiteral("山田 <yamada@example.jp>"), date};
}

class Step : public ::testing::Test {
protected:
    TempProgram program;
    FakeService service;
    FakeJobs jobs;
    FakeSearchView view;
    SearchStep step{program.folder(), service, jobs, view};
};

TEST_F(Step, EnterSplitsWhatWasTypedIntoTermsAndNothingTypedIsRefused) {
    service.isReady = true;
    struct Case {
        QString typed;
        QString terms;  // what find() got, joined with "|"; empty: no search
    };
    const Case cases[] = {
        {QStringLiteral("見積"), QStringLiteral("見積")},
        {QStringLiteral("見積 山田"), QStringLiteral("見積|山田")},
        {QStringLiteral("  見積\u3000山田\u3000 "), QStringLiteral("見積|山田")},  // full-width spaces too
        {QStringLiteral("見"), QStringLiteral("見")},
        {QString(), QString()},
        {QStringLiteral(" \u3000 "), QString()},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.typed.toStdString());
        service.finds.clear();
        view.said.clear();
        view.screenShown = 0;
        step.enter(c.typed);
        jobs.finishAll();
        if (c.terms.isEmpty()) {
            EXPECT_TRUE(service.finds.isEmpty());
            EXPECT_EQ(view.said, QStringList{QStringLiteral("検索する文字を入力して下さい。")});
            EXPECT_EQ(view.screenShown, 0);
        } else {
            EXPECT_EQ(service.finds, QStringList{c.terms});
            EXPECT_TRUE(view.said.isEmpty());
            EXPECT_EQ(view.screenShown, 1);
        }
    }
}

TEST_F(Step, HitsBecomeRowsInTheServicesOrderWithTheBoxNamedAsItsTab) {
    service.isReady = true;
    service.answers[QStringLiteral("見積")] = {hit(3, 12, QStringLiteral("御見積書")),
                                               hit(0, 4, QStringLiteral("見積の件")),
                                               hit(10, 1, QStringLiteral("Re: 見積"))};
    step.enter(QStringLiteral("見積"));
    EXPECT_EQ(view.status, QStringLiteral("検索中です・・・"));
    EXPECT_EQ(view.query, QStringLiteral("「見積」の検索結果"));
    jobs.finishAll();
    const QString from = QStringLiteral("山田 <yamada@example.jp>"), date = QStringLiteral("Sun, 13 Dec 2026");
    EXPECT_EQ(view.rows, (QStringList{QStringLiteral("3/12/箱3/御見積書/%1/%2").arg(from, date),
                                      QStringLiteral("11/4/送信履歴/見積の件/%1/%2").arg(from, date),
                                      QStringLiteral("10/1/箱10/Re: 見積/%1/%2").arg(from, date)}));
    EXPECT_EQ(view.status, QStringLiteral("3 件見つかりました。"));

    step.enter(QStringLiteral("ない"));
    jobs.finishAll();
    EXPECT_TRUE(view.rows.isEmpty());
    EXPECT_EQ(view.status, QStringLiteral("該当するメールはありません。"));
}

TEST_F(Step, ManyHitsAreCountedWithSeparators) {
    service.isReady = true;
    std::vector<Hit> many;
    for (int n = 32767; n >= 1; --n) many.push_back(hit(1, n, QStringLiteral("件名")));
    service.answers[QStringLiteral("件名")] = many;
    step.enter(QStringLiteral("件名"));
    jobs.finishAll();
    EXPECT_EQ(view.rows.size(), 32767);
    EXPECT_EQ(view.status, QStringLiteral("32,767 件見つかりました。"));
}

TEST_F(Step, ANewEnterCancelsTheRunningSearchAndOnlyTheLatestAnswerIsShown) {
    service.isReady = true;
    service.answers[QStringLiteral("一")] = {hit(1, 1, QStringLiteral("一"))};
    service.answers[QStringLiteral("三")] = {hit(3, 3, QStringLiteral("三"))};
    step.enter(QStringLiteral("一"));
    step.enter(QStringLiteral("二"));
    step.enter(QStringLiteral("三"));
    // Each Enter starts its search at once and stops the one before: nobody waits for an answer no longer wanted.
    ASSERT_EQ(jobs.jobs.size(), 3u);
    EXPECT_EQ(view.query, QStringLiteral("「三」の検索結果"));
    jobs.finishOne();
    jobs.finishOne();
    EXPECT_EQ(service.cancels, (std::vector<int>{1, 1}));
    EXPECT_TRUE(view.rows.isEmpty()) << "the answer to 一 is not shown under 三";
    EXPECT_TRUE(step.finding());
    jobs.finishAll();
    EXPECT_EQ(service.cancels, (std::vector<int>{1, 1, 0}));
    ASSERT_EQ(view.rows.size(), 1);
    EXPECT_TRUE(view.rows[0].contains(QStringLiteral("/三/")));
    EXPECT_EQ(view.status, QStringLiteral("1 件見つかりました。"));
    EXPECT_FALSE(step.finding());
}

// A real service answers one search at a time: asking it whether the index is ready while the search before is
// still after its whole answer must come after that search was told to stop, or the window waits for all of it.
TEST_F(Step, ANewEnterStopsTheSearchStillRunningBeforeItAsksAnythingOfTheService) {
    service.isReady = true;
    std::vector<Hit> many;
    for (int n = 500; n >= 1; --n) many.push_back(hit(2, n, QStringLiteral("見積%1").arg(n)));
    service.answers[QStringLiteral("見積")] = many;
    service.answers[QStringLiteral("山田")] = {hit(1, 1, QStringLiteral("山田"))};
    service.watchCancel = true;
    step.enter(QStringLiteral("見積"));
    jobs.finishOne();  // the newest 200 shown; the whole answer is the job left, with the same flag
    ASSERT_EQ(jobs.jobs.size(), 1u);
    ASSERT_NE(service.runningCancel, nullptr);
    step.enter(QStringLiteral("山田"));
    EXPECT_EQ(service.readyAskedWhileRunningStopped, std::vector<bool>{true});
    service.watchCancel = false;
    service.runningCancel = nullptr;  // the flag goes with the job
    jobs.finishAll();
    EXPECT_EQ(service.cancels, (std::vector<int>{0, 1, 0})) << "the whole answer of 見積 ran stopped";
    ASSERT_EQ(view.rows.size(), 1);
    EXPECT_TRUE(view.rows[0].contains(QStringLiteral("/山田/")));
    EXPECT_EQ(view.status, QStringLiteral("1 件見つかりました。"));
}

TEST_F(Step, TheNewestScreenfulComesFirstAndTheCountOnlyWithTheWholeAnswer) {
    service.isReady = true;
    std::vector<Hit> many;
    for (int n = 1000; n >= 1; --n) many.push_back(hit(2, n, QStringLiteral("見積%1").arg(n)));
    service.answers[QStringLiteral("見積")] = many;
    step.enter(QStringLiteral("見積"));
    ASSERT_EQ(jobs.jobs.size(), 1u);
    jobs.finishOne();
    // The newest first, said to be only those.
    ASSERT_EQ(service.newests, std::vector<size_t>{SearchStep::kFirstRows});
    ASSERT_EQ(view.rows.size(), qsizetype(SearchStep::kFirstRows));
    EXPECT_TRUE(view.rows[0].contains(QStringLiteral("/見積1000/")));
    EXPECT_EQ(view.status, QStringLiteral("新しい順に 200 件を表示しています。続きを検索中です・・・"));
    EXPECT_FALSE(view.status.contains(QStringLiteral("見つかりました")));
    EXPECT_TRUE(step.finding());
    // A click on a row shown meanwhile opens that row's mail: the rows are the first ones of the whole answer.
    EXPECT_EQ(step.rows()[5].n, 995);
    ASSERT_EQ(jobs.jobs.size(), 1u);
    jobs.finishOne();
    EXPECT_EQ(service.newests, (std::vector<size_t>{SearchStep::kFirstRows, 0}));
    EXPECT_EQ(view.rows.size(), 1000);
    EXPECT_EQ(view.moreRows, 1) << "the whole answer keeps the list's place";
    EXPECT_EQ(view.status, QStringLiteral("1,000 件見つかりました。"));
    EXPECT_FALSE(step.finding());

    // An answer that fits the first screenful is whole at once: no second search.
    service.answers[QStringLiteral("一")] = {hit(1, 1, QStringLiteral("一"))};
    step.enter(QStringLiteral("一"));
    jobs.finishAll();
    EXPECT_EQ(service.newests.size(), 3u);
    EXPECT_EQ(view.status, QStringLiteral("1 件見つかりました。"));

    // A box that could not be read is said with the count, which then promises no more than what was read.
    service.error = QStringLiteral("/data/vbmdata4.data: Permission denied");
    step.enter(QStringLiteral("一"));
    jobs.finishAll();
    EXPECT_EQ(view.status,
              QStringLiteral("1 件見つかりました。読めなかったボックスがあります（/data/vbmdata4.data: Permission denied）。"));
}

TEST_F(Step, TheFirstSearchPreparesTheIndexInTheBackgroundOnceWithItsProgress) {
    step.enter(QStringLiteral("見積"));
    ASSERT_EQ(jobs.jobs.size(), 2u) << "the build and the search, both off the window's thread";
    EXPECT_EQ(service.prepares, 0);
    EXPECT_TRUE(step.preparing());
    step.enter(QStringLiteral("山田"));  // a second Enter during the build starts its search, but no second build
    EXPECT_EQ(jobs.jobs.size(), 3u);
    jobs.finishOne();  // the build
    EXPECT_EQ(service.prepares, 1);
    // A build reports every record; the window hears of each thousandth only.
    EXPECT_LE(jobs.postCount, 1001);
    EXPECT_GE(jobs.postCount, 1000);
    ASSERT_GE(view.progress.size(), 3);
    EXPECT_EQ(view.progress[view.progress.size() - 2], QStringLiteral("5000/5000"));
    EXPECT_EQ(view.progress.back(), QStringLiteral("0/0")) << "the bar goes when the build ends";
    EXPECT_EQ(view.progressText, QStringLiteral("索引を作成しました。"));
    jobs.finishAll();
    step.enter(QStringLiteral("見積"));
    jobs.finishAll();
    EXPECT_EQ(service.prepares, 1) << "a ready index is not built again";
}

TEST_F(Step, AFailedBuildIsSaidOnceAndSearchesGoOnWithoutIt) {
    service.prepareSucceeds = false;
    service.answers[QStringLiteral("見積")] = {hit(2, 1, QStringLiteral("見積"))};
    step.enter(QStringLiteral("見積"));
    jobs.finishAll();
    EXPECT_EQ(view.progressText,
              QStringLiteral("索引を作成できませんでした。検索はボックスを直接読んで行います（時間がかかります）。"));
    EXPECT_EQ(view.rows.size(), 1);
    step.enter(QStringLiteral("見積"));
    jobs.finishAll();
    EXPECT_EQ(service.prepares, 1) << "no new build on every Enter after a failure";
    EXPECT_EQ(view.rows.size(), 1);
}

TEST_F(Step, ACancelledBuildStopsAndReportsNothing) {
    step.enter(QStringLiteral("見積"));
    step.cancel();
    view.progressText.clear();
    jobs.finishAll();
    EXPECT_EQ(service.prepares, 1);
    EXPECT_FALSE(service.isReady);
    EXPECT_FALSE(step.preparing());
    EXPECT_TRUE(view.progressText.isEmpty());
}

// A click opens the mail found, checked against the box as it is now.
TEST_F(Step, AClickOpensTheMailFoundAndRefusesOneTheBoxNoLongerHolds) {
    service.isReady = true;
    const QString date = QStringLiteral("Sun, 13 Dec 2026 10:00:00 +0900");
    program.addMail(3, QStringLiteral("一通目"), QStringLiteral("a"), date, QStringLiteral("本文"));
    program.addMail(3, QStringLiteral("御見積書"), QStringLiteral("山田"), date, QStringLiteral("見積です"));
    program.addSent(QStringLiteral("見積の件"), QStringLiteral("yamada@example.jp"), date,
                    QStringLiteral("送りました"));
    service.answers[QStringLiteral("見積")] = {
        hit(3, 2, QStringLiteral("御見積書"), date),    // as stored: opens
        hit(0, 1, QStringLiteral("見積の件"), date),    // the sent history: box 11
        hit(3, 1, QStringLiteral("御見積書"), date),    // record 1 is another mail now (a delete renumbered the box)
        hit(3, 9, QStringLiteral("消えた見積"), date),  // beyond the end of the box
        hit(5, 1, QStringLiteral("見積"), date),        // a box that holds nothing
    };
    step.enter(QStringLiteral("見積"));
    jobs.finishAll();
    ASSERT_EQ(view.rows.size(), 5);

    struct Case {
        int row;
        QString opened;  // "box:n", or empty when refused
    };
    const QString gone = QStringLiteral("このメールは移動または削除されています。もう一度検索して下さい。");
    const Case cases[] = {{0, QStringLiteral("3:2")}, {1, QStringLiteral("11:1")}, {2, {}}, {3, {}}, {4, {}}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.row);
        view.opened.clear();
        view.said.clear();
        step.open(c.row);
        if (c.opened.isEmpty()) {
            EXPECT_TRUE(view.opened.isEmpty());
            EXPECT_EQ(view.said, QStringList{gone});
        } else {
            EXPECT_EQ(view.opened, QStringList{c.opened});
            EXPECT_TRUE(view.said.isEmpty());
        }
    }
    view.opened.clear();
    view.said.clear();
    step.open(5);  // no such row
    step.open(-1);
    EXPECT_TRUE(view.opened.isEmpty());
    EXPECT_TRUE(view.said.isEmpty());
}

TEST_F(Step, EnterWhileTheWindowMayNotSwitchSearchesNothing) {
    view.mayOpen = false;
    step.enter(QStringLiteral("見積"));
    EXPECT_EQ(view.screenShown, 1);
    EXPECT_TRUE(jobs.jobs.empty()) << "neither a search nor a build";
    EXPECT_TRUE(view.query.isEmpty());
}

TEST_F(Step, AClickWhileTheWindowMayNotSwitchSaysWhy) {
    service.isReady = true;
    const QString date = QStringLiteral("Sun, 13 Dec 2026 10:00:00 +0900");
    program.addMail(1, QStringLiteral("見積"), QStringLiteral("a"), date, QStringLiteral("本文"));
    service.answers[QStringLiteral("見積")] = {hit(1, 1, QStringLiteral("見積"), date)};
    step.enter(QStringLiteral("見積"));
    jobs.finishAll();
    view.mayOpen = false;
    step.open(0);
    EXPECT_EQ(view.opened, QStringList{QStringLiteral("1:1")});
    EXPECT_EQ(view.status, QStringLiteral("受信中・送信中はメールを開けません。終わってからクリックして下さい。"));
}

}  // namespace
