// The search screen's widgets offscreen, on real threads, over a search that the test holds back: Enter in
// the box fills the list while the index build still runs, the progress shows and goes, a click on a row opens
// that mail, and closing the screen stops a build in progress.
#include "ShellTestSupport.h"
#include "browser/SearchScreen.h"

#include <gtest/gtest.h>

#include <QAbstractItemModel>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QProgressBar>
#include <QSignalSpy>
#include <QTest>
#include <QTreeView>

#include <atomic>
#include <mutex>
#include <thread>

using browser::SearchScreen;
using search::Hit;

namespace {

// find() answers at once; prepare() reports progress, then waits until the test lets it end or it is cancelled.
struct HeldService : search::SearchService {
    // Runs on a search thread while the test reads finds, so the joined terms are appended under
    // the mutex; the answer is the hits that make() copied in.
    std::vector<Hit> find(const QStringList& terms, const QStringList&) override {
        std::lock_guard lock(mutex);
        finds << terms.join(QLatin1Char('|'));
        return hits;
    }
    // Reports 250 of 1000 at once so the bar has a value to show, then polls every 5 ms: cancel
    // makes it return false at once, and only release lets it report 1000/1000 and become ready.
    bool prepare(const search::Progress& progress, const std::atomic_bool* cancel) override {
        progress(250, 1000);
        started = true;
        while (!release) {
            if (cancel && *cancel) {
                // cancelSeen stays null unless a test set it, so a cancel at the end of the other
                // tests records nothing.
                if (cancelSeen) *cancelSeen = true;
                return false;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        progress(1000, 1000);
        isReady = true;
        return true;
    }
    bool ready() const override { return isReady; }

    std::mutex mutex;
    QStringList finds;
    std::vector<Hit> hits;
    // Atomic because the build thread writes these while the test thread reads them.
    std::atomic_bool started = false, release = false, isReady = false;
    std::atomic_bool* cancelSeen = nullptr;  // outlives the service, which goes with the screen
};

class Screen : public ::testing::Test {
protected:
    // The screen takes ownership of the service and the test keeps only a raw pointer to it, so
    // hits must be set before make(). Box 11 is named 送信履歴 and any other box is 箱N. showScreen
    // counts and always allows the switch, and openMail records "box:n".
    void make() {
        auto owned = std::make_unique<HeldService>();
        service = owned.get();
        service->hits = hits;
        SearchScreen::Window window;
        window.boxName = [](int box) {
            return box == 11 ? QStringLiteral("送信履歴") : QStringLiteral("箱%1").arg(box);
        };
        window.showScreen = [this] {
            ++shown;
            return true;
        };
        window.openMail = [this](int box, int n) {
            opened << QStringLiteral("%1:%2").arg(box).arg(n);
            return true;
        };
        screen = std::make_unique<SearchScreen>(program.folder(), std::move(owned), std::move(window));
        screen->resize(900, 500);
        screen->show();
        screen->SearchBar->show();
    }
    // A mail in box 2 and one in the sent history, both found by the held search.
    QString addTwoMails() {
        const QString date = QStringLiteral("Sun, 13 Dec 2026 10:00:00 +0900");
        program.addMail(2, QStringLiteral("御見積書のご送付"), QStringLiteral("山田 <yamada@example.jp>"), date,
                        QStringLiteral("見積書を添付します"));
        program.addSent(QStringLiteral("見積のお願い"), QStringLiteral("yamada@example.jp"), date,
                        QStringLiteral("本文"));
        // The sent-history hit comes as mailbox 0 in vbmdata30.data, and the screen must turn it
        // into box 11: the clicks below expect "11:1".
        hits = {{QStringLiteral("vbmdata2.data"), 2, 1, QStringLiteral("御見積書のご送付"),
                 QStringLiteral("山田 <yamada@example.jp>"), date},
                {QStringLiteral("vbmdata30.data"), 0, 1, QStringLiteral("見積のお願い"),
                 QStringLiteral("yamada@example.jp"), date}};
        return date;
    }
    // Display text of a cell of whatever model the list view holds.
    QString cell(int row, int column) const {
        return screen->SearchListView->model()->index(row, column).data().toString();
    }

    TempProgram program;
    MessageBoxAnswerer boxes;
    std::vector<Hit> hits;
    HeldService* service = nullptr;
    // Members are destroyed in reverse order, so the screen and its service go before the program
    // folder they read and before the message box answerer.
    std::unique_ptr<SearchScreen> screen;
    int shown = 0;
    QStringList opened;
};

TEST_F(Screen, EnterShowsTheHitsWhileTheIndexIsStillBeingBuiltAndAClickOpensOne) {
    const QString date = addTwoMails();
    make();

    // The full-width space separates terms: find() gets "見積|山田", and the query label shows the
    // terms joined by a plain space.
    screen->SearchText->setText(QStringLiteral("見積　山田"));  // typed (QTest types ASCII only)
    QTest::keyClick(screen->SearchText, Qt::Key_Return);
    // The switch to the screen happens during the key press itself, before any answer.
    EXPECT_EQ(shown, 1);
    // The window's thread is free while the build waits: the answer arrives through its event loop.
    QTRY_COMPARE_WITH_TIMEOUT(screen->SearchListView->model()->rowCount(), 2, 5000);
    EXPECT_TRUE(service->started);
    // Still not ready: the rows came back while prepare() was held in its loop.
    EXPECT_FALSE(service->isReady);
    EXPECT_EQ(service->finds, QStringList{QStringLiteral("見積|山田")});
    EXPECT_EQ(screen->SearchQuery->text(), QStringLiteral("「見積 山田」の検索結果"));
    EXPECT_EQ(screen->SearchStatus->text(), QStringLiteral("2 件見つかりました。"));
    // Progress is posted from the build thread, so it needs waiting for. The text below shows the
    // count with a thousands separator.
    QTRY_COMPARE_WITH_TIMEOUT(screen->SearchProgress->value(), 250, 5000);
    EXPECT_TRUE(screen->SearchProgress->isVisible());
    EXPECT_EQ(screen->SearchProgressText->text(), QStringLiteral("索引を作成中です・・・ 250 / 1,000 件"));

    const QAbstractItemModel* model = screen->SearchListView->model();
    QStringList headers;
    for (int c = 0; c < model->columnCount(); ++c) headers << model->headerData(c, Qt::Horizontal).toString();
    EXPECT_EQ(headers, (QStringList{QStringLiteral("ボックス"), QStringLiteral("Subject"), QStringLiteral("From"),
                                    QStringLiteral("Date")}));
    EXPECT_EQ((QStringList{cell(1, 0), cell(1, 1), cell(1, 2), cell(1, 3)}),
              (QStringList{QStringLiteral("送信履歴"), QStringLiteral("見積のお願い"),
                           QStringLiteral("yamada@example.jp"), date}));

    // A click where the second row shows on screen.
    const QRect second = screen->SearchListView->visualRect(model->index(1, 1));
    // The second row is the sent history, so it opens box 11, record 1.
    QTest::mouseClick(screen->SearchListView->viewport(), Qt::LeftButton, {}, second.center());
    EXPECT_EQ(opened, QStringList{QStringLiteral("11:1")});
    const QRect first = screen->SearchListView->visualRect(model->index(0, 1));
    QTest::mouseClick(screen->SearchListView->viewport(), Qt::LeftButton, {}, first.center());
    EXPECT_EQ(opened, (QStringList{QStringLiteral("11:1"), QStringLiteral("2:1")}));
    // Neither click raised a message box.
    EXPECT_TRUE(boxes.texts().isEmpty());

    // Lets prepare() end normally: the text changes to done and the bar hides.
    service->release = true;
    QTRY_COMPARE_WITH_TIMEOUT(screen->SearchProgressText->text(), QStringLiteral("索引を作成しました。"), 5000);
    EXPECT_FALSE(screen->SearchProgress->isVisible());
}

TEST_F(Screen, TabFromTheBoxReachesTheResultsAndEnterOnOneOpensIt) {
    addTwoMails();
    make();
    screen->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(screen.get()));
    screen->SearchText->setFocus();
    screen->SearchText->setText(QStringLiteral("見積"));
    QTest::keyClick(screen->SearchText, Qt::Key_Return);
    QTRY_COMPARE_WITH_TIMEOUT(screen->SearchListView->model()->rowCount(), 2, 5000);

    // Tab must move focus from the box straight to the result list.
    QTest::keyClick(screen->SearchText, Qt::Key_Tab);
    EXPECT_TRUE(screen->SearchListView->hasFocus()) << "Tab left the search box for another widget";
    // The two Down presses land on row 1, which the ASSERT checks before Enter.
    QTest::keyClick(screen->SearchListView, Qt::Key_Down);
    QTest::keyClick(screen->SearchListView, Qt::Key_Down);
    ASSERT_EQ(screen->SearchListView->currentIndex().row(), 1);
    QTest::keyClick(screen->SearchListView, Qt::Key_Return);
    EXPECT_EQ(opened, QStringList{QStringLiteral("11:1")});
    QTest::keyClick(screen->SearchListView, Qt::Key_Up);
    // The keypad Enter opens a row just as Return does.
    QTest::keyClick(screen->SearchListView, Qt::Key_Enter);
    EXPECT_EQ(opened, (QStringList{QStringLiteral("11:1"), QStringLiteral("2:1")}));
    EXPECT_TRUE(boxes.texts().isEmpty());
    // Lets the held build end by itself instead of waiting for the cancel when the screen is
    // destroyed.
    service->release = true;
}

TEST_F(Screen, ClosingTheScreenStopsABuildInProgress) {
    make();
    screen->SearchText->setText(QStringLiteral("見積"));  // typed (QTest types ASCII only)
    QTest::keyClick(screen->SearchText, Qt::Key_Return);
    // Waits until the build is inside its wait loop, so the cancel hits a running build.
    QTRY_VERIFY_WITH_TIMEOUT(service->started, 5000);
    std::atomic_bool cancelled = false;
    // Set only after started; the flag lives on this stack frame, longer than the service.
    service->cancelSeen = &cancelled;
    screen.reset();  // returns only once the build has stopped
    EXPECT_TRUE(cancelled);
}

TEST_F(Screen, EnterOnAnEmptyBoxSaysWhatIsMissing) {
    make();
    // Enter on an empty box shows one message, and neither switches the screen nor searches.
    QTest::keyClick(screen->SearchText, Qt::Key_Return);
    EXPECT_EQ(boxes.texts(), QStringList{QStringLiteral("検索する文字を入力して下さい。")});
    EXPECT_EQ(shown, 0);
    EXPECT_TRUE(service->finds.isEmpty());
}

}  // namespace
