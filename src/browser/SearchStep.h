#pragma once
#include "search/SearchService.h"
#include "store/ProgramFolder.h"
#include "ui/Navigator.h"
#include "ui/StepView.h"

#include <QList>
#include <QString>
#include <QStringList>

#include <atomic>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

namespace browser {

// One row of the result list: a mail found, with the box named as its tab names it.
struct SearchRow {
    int box = 0;  // 1…10 the mailboxes, 11 the sent history (as the mail view counts boxes)
    int n = 0;    // record number, 1-based
    QString boxName;
    QString subject;
    QString from;  // the sender; in the sent history the addressee
    QString date;
};

// The rows of one answer, made on the worker thread and shared with the list without a copy.
using SearchRows = std::shared_ptr<const std::vector<SearchRow>>;

// What the search's rules may touch of the window.
class SearchView : public ui::StepView {
public:
    // The caption of the tab of box 1…11.
    virtual QString boxName(int box) const = 0;
    // Switches to the search screen (result list, status and progress); false when the window may not switch
    // screens now (a receive run or a send holds it), as a tab click may not.
    virtual bool showScreen() = 0;
    // What was searched for, above the list.
    virtual void setQuery(const QString& text) = 0;
    virtual void showRows(const SearchRows& rows) = 0;
    // More rows of the answer shown (the rows shown stay its first ones): the list keeps its place.
    virtual void showMoreRows(const SearchRows& rows) { showRows(rows); }
    virtual void setStatus(const QString& text) = 0;
    // The index being prepared: done of total records; total 0 hides the bar. `text` says what happens.
    virtual void setProgress(qint64 done, qint64 total, const QString& text) = 0;
    // Opens box 1…11 in the mail view with record n selected and shown; false when the window may not switch
    // screens now (a receive run or a send holds it).
    virtual bool openMail(int box, int n) = 0;
};

// Runs the search's slow calls off the window's thread; the window runs them on threads, tests run them when
// they choose.
class SearchJobs {
public:
    virtual ~SearchJobs() = default;
    // Runs `work` away from the window's thread, then `done` on the window's thread.
    virtual void run(std::function<void()> work, std::function<void()> done) = 0;
    // From any thread: runs `fn` on the window's thread soon.
    virtual void post(std::function<void()> fn) = 0;
};

// The search screen's rules: Enter runs the terms typed, the newest hits first (a screenful, shown at once),
// then all of them; the first search also has the index prepared in the background, its progress shown; a new
// Enter cancels the search running, whose answer is never shown; a click on a row opens that mail.
class SearchStep {
public:
    SearchStep(store::ProgramFolder folder, search::SearchService& service, SearchJobs& jobs, SearchView& view);
    ~SearchStep();

    // Enter in the search box.
    void enter(const QString& typed);
    // A click on row `index` (0-based) of the result list.
    void open(int index);

    // How many of the newest hits come first.
    static constexpr size_t kFirstRows = 200;

    // Tells a running index build and search to stop (the window is closing).
    void cancel() {
        *cancel_ = true;
        *findCancel_ = true;
    }
    bool preparing() const { return preparing_; }
    bool finding() const { return finding_; }
    const std::vector<SearchRow>& rows() const { return *rows_; }

private:
    void startFind(const QStringList& terms, size_t newest);
    void found(quint64 search, const QStringList& terms, SearchRows rows, bool complete, size_t newest,
               const QString& error);
    void startPrepare();

    store::ProgramFolder folder_;
    search::SearchService& service_;
    SearchJobs& jobs_;
    SearchView& view_;
    // Shared with the worker threads, which may still hold it while this step goes.
    std::shared_ptr<std::atomic_bool> cancel_ = std::make_shared<std::atomic_bool>(false);
    SearchRows rows_ = std::make_shared<const std::vector<SearchRow>>();
    // The running search's own flag: a new Enter sets it, and its answer, should it still come, is dropped.
    std::shared_ptr<std::atomic_bool> findCancel_ = std::make_shared<std::atomic_bool>(false);
    quint64 search_ = 0;  // the latest search started; answers of earlier ones are dropped
    bool finding_ = false;
    bool preparing_ = false;
    bool prepareFailed_ = false;
};

}  // namespace browser
