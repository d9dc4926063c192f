#pragma once
#include "browser/SearchStep.h"
#include "search/SearchService.h"
#include "store/ProgramFolder.h"

#include <QFrame>

#include <functional>
#include <memory>

class QLabel;
class QLineEdit;
class QProgressBar;
class QTreeView;

namespace browser {

// The search screen: the results of the search box (which the window puts beside its menus, so that it is
// there on every screen), their count, and the index being prepared. The rules are SearchStep's; the slow
// calls run on threads of this screen, never on the window's.
class SearchScreen : public QFrame {
    Q_OBJECT
public:
    // What the screen needs of the rest of the window.
    struct Window {
        std::function<QString(int box)> boxName;  // the tab caption of box 1…11
        std::function<bool()> showScreen;         // the navigator's search state; false when busy
        std::function<bool(int box, int n)> openMail;
    };
    SearchScreen(store::ProgramFolder folder, std::unique_ptr<search::SearchService> service, Window window,
                 QWidget* parent = nullptr);
    // Stops an index build and waits for the threads.
    ~SearchScreen() override;

    SearchStep& step() { return *step_; }
    search::SearchService& service() { return *service_; }
    // Lays the parts out in the screen's own size.
    void placeParts();

    QWidget* SearchBar;            // the box and its caption; the window shows it beside the menus
    QLabel* SearchCaption;         // 全メール検索
    QLineEdit* SearchText;         // what to search for; Enter runs it
    QLabel* SearchQuery;           // 「…」の検索結果
    QLabel* SearchStatus;          // n 件見つかりました。
    QProgressBar* SearchProgress;  // the index being prepared
    QLabel* SearchProgressText;
    QTreeView* SearchListView;  // box, subject, sender, date of every mail found, newest first

protected:
    void resizeEvent(QResizeEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;
    void showEvent(QShowEvent* event) override;

private:
    // A full date in the last column; box, subject and sender share the rest of the list's width.
    void fitColumns();
    class WidgetView;
    class ThreadJobs;
    class RowModel;
    store::ProgramFolder folder_;
    std::unique_ptr<search::SearchService> service_;
    Window window_;
    RowModel* model_;
    std::unique_ptr<WidgetView> view_;
    std::unique_ptr<ThreadJobs> jobs_;
    std::unique_ptr<SearchStep> step_;
};

}  // namespace browser
