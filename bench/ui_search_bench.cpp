// The search in the window: Enter in the search box to the result list painted.
//   ScreenOnly: the window's own share (the hop to a worker thread and back, the rows, the list), over a search that
//               answers at once with N hits made beforehand.
//   Window:     the real window and search over a program folder of three full boxes of Japanese mail and a sent
//               history, warm, over a mix of queries, after the index was prepared. TARNWICK_BENCH_FOLDER names a
//               program folder to use as it is (search_bench make writes one); otherwise one is written here.
#include "browser/SearchScreen.h"
#include "browser/SearchStep.h"
#include "search/SearchService.h"
#include "shell/MainForm.h"
#include "store/ProgramFolder.h"
#include "store/RecordLayout.h"

#include <benchmark/benchmark.h>

#include <QAbstractItemModel>
#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFont>
#include <QLineEdit>
#include <QTemporaryDir>
#include <QTest>
#include <QTreeView>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <vector>

namespace {

// Waits, painting, until the screen's search has answered; false after 60 s. `firstRows`: until the list shows
// its first rows (the newest hits come before the rest) or the answer is whole.
bool waitForAnswer(browser::SearchScreen& screen, bool firstRows = false) {
    QElapsedTimer t;
    t.start();
    do {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
        if (!screen.step().finding()) return true;
        if (firstRows && screen.SearchListView->model()->rowCount() > 0) return true;
    } while (t.elapsed() < 60000);
    return false;
}

struct Canned : search::SearchService {
    std::vector<search::Hit> hits;
    std::vector<search::Hit> find(const QStringList&, const QStringList&) override { return hits; }
    bool prepare(const search::Progress&, const std::atomic_bool*) override { return true; }
    bool ready() const override { return true; }
};

void ScreenOnly(benchmark::State& state) {
    QTemporaryDir dir;
    const store::ProgramFolder folder(dir.path());
    auto service = std::make_unique<Canned>();
    for (int n = int(state.range(0)); n >= 1; --n)
        service->hits.push_back(
            {QStringLiteral("vbmdata1.data"), 1, n, QStringLiteral("【お知らせ】第%1回 御見積書の件").arg(n),
             QStringLiteral("山田太郎 <taro@example.jp>"), QStringLiteral("Sun, 13 Dec 2026 09:00:00 +0900")});
    browser::SearchScreen::Window window;
    window.boxName = [](int box) { return QStringLiteral("箱%1").arg(box); };
    browser::SearchScreen screen(folder, std::move(service), window);
    screen.resize(1100, 700);
    screen.show();
    if (!QTest::qWaitForWindowExposed(&screen)) state.SkipWithError("screen not shown");
    screen.SearchText->setText(QStringLiteral("見積"));
    for (auto _ : state) {
        QTest::keyClick(screen.SearchText, Qt::Key_Return);
        if (!waitForAnswer(screen)) state.SkipWithError("no answer");
        QCoreApplication::processEvents();  // the list painted
    }
    if (screen.SearchListView->model()->rowCount() != int(state.range(0))) state.SkipWithError("wrong row count");
}
BENCHMARK(ScreenOnly)->ArgName("hits")->Arg(10)->Arg(1000)->Arg(32767)->Arg(98301)->Unit(benchmark::kMillisecond);

// Writes `mails` Japanese mails of a few KB into `path` in one stream.
void seedBox(const QString& path, const store::RecordLayout& layout, store::FieldName party, int mails, int salt) {
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate)) std::abort();
    static const QStringList subjects = {QStringLiteral("御見積書のご送付"), QStringLiteral("打ち合わせの日程"),
                                         QStringLiteral("請求書（12月分）"), QStringLiteral("ＡＢＣ社 新製品のご案内"),
                                         QStringLiteral("Re: 納期について"), QStringLiteral("ｶﾀﾛｸﾞ送付のお知らせ")};
    static const QStringList names = {QStringLiteral("山田太郎"), QStringLiteral("佐藤花子"),
                                      QStringLiteral("鈴木一郎"), QStringLiteral("田中商事"),
                                      QStringLiteral("Bob Smith")};
    for (int i = 1; i <= mails; ++i) {
        store::Record r(layout);
        const int k = i * 7 + salt;
        r.setText(store::fields::Subject, QStringLiteral("%1 第%2号").arg(subjects[k % subjects.size()]).arg(i));
        r.setText(party, QStringLiteral("%1 <user%2@example.jp>").arg(names[k % names.size()]).arg(k % 101));
        r.setText(store::fields::Date, QStringLiteral("Sun, %1 Dec 2026 %2:%3:00 +0900")
                                           .arg(1 + k % 28)
                                           .arg(k % 24, 2, 10, QLatin1Char('0'))
                                           .arg(i % 60, 2, 10, QLatin1Char('0')));
        r.setText(store::fields::Body,
                  QStringLiteral("いつもお世話になっております。%1の件でご連絡いたします。\r\n本文 %2 行目です。"
                                 "ご確認のほど、よろしくお願いいたします。\r\n")
                      .arg(subjects[(k / 3) % subjects.size()])
                      .arg(i)
                      .repeated(12));
        file.write(r.bytes());
    }
}

void Window(benchmark::State& state) {
    const int mails = int(state.range(0));
    const QString given = qEnvironmentVariable("TARNWICK_BENCH_FOLDER");
    QTemporaryDir dir(QDir::currentPath() + QStringLiteral("/search-bench-XXXXXX"));
    const QString root = given.isEmpty() ? dir.path() : given;
    const store::ProgramFolder folder(root);
    if (!folder.ensureLayout().ok()) std::abort();
    QDir::setCurrent(dir.path());  // vbmail.ini: a known server, no dialog at start-up
    QFile ini(dir.path() + QStringLiteral("/vbmail.ini"));
    if (!ini.open(QIODevice::WriteOnly)) std::abort();
    ini.write("SMTP=smtp.example.jp\r\nPOP3=pop.example.jp\r\nMAIL=a@example.jp\r\nAPOP=0\r\n");
    ini.close();
    if (given.isEmpty()) {
        for (int box = 1; box <= 3; ++box)
            seedBox(folder.mailboxPath(box), store::kMailRecord, store::fields::From, mails, box);
        seedBox(folder.sentHistory().path(), store::kSentRecord, store::fields::To, mails / 10, 7);
    }

    auto form = std::make_unique<shell::MainForm>(folder);
    form->show();
    if (!QTest::qWaitForWindowExposed(form.get())) state.SkipWithError("window not shown");
    auto* screen = form->findChild<browser::SearchScreen*>(QStringLiteral("SearchFrame"));
    auto* box = form->findChild<QLineEdit*>(QStringLiteral("SearchText"));
    // The index as the first search leaves it, prepared here in one go.
    QElapsedTimer built;
    built.start();
    const bool prepared = screen->service().prepare([](qint64, qint64) {});
    state.counters["prepare_s"] = built.nsecsElapsed() / 1e9;
    state.counters["index_ready"] = prepared && screen->service().ready() ? 1 : 0;

    const QStringList queries = {
        QStringLiteral("見"),         QStringLiteral("積"),        QStringLiteral("山田"),
        QStringLiteral("請求"),       QStringLiteral("見積書"),    QStringLiteral("打ち合わせ"),
        QStringLiteral("abc"),        QStringLiteral("ＡＢＣ"),    QStringLiteral("カタログ"),
        QStringLiteral("bob"),        QStringLiteral("Re:"),       QStringLiteral("第123号"),
        QStringLiteral("見積 山田"),  QStringLiteral("請求 佐藤"), QStringLiteral("納期 鈴木"),
        QStringLiteral("user42"),     QStringLiteral("ご確認"),    QStringLiteral("新製品 田中"),
        QStringLiteral("存在しない"), QStringLiteral("お世話"),
    };
    // Enter to the first rows painted (the newest hits, or the whole answer when it is small), and Enter to the
    // whole answer painted with its count. Replacing: the next Enter comes as soon as the first rows are painted,
    // while the search before is still after its whole answer (as a user who types again at once).
    const bool replacing = state.range(1) != 0;
    const bool verbose = qEnvironmentVariableIsSet("TARNWICK_BENCH_VERBOSE");
    std::vector<double> ms, wholeMs;
    qsizetype query = 0;
    for (auto _ : state) {
        const bool warmUp = query < queries.size();
        const QString typed = queries[query++ % queries.size()];
        box->setText(typed);
        QElapsedTimer t;
        t.start();
        QTest::keyClick(box, Qt::Key_Return);
        if (!waitForAnswer(*screen, true)) state.SkipWithError("no answer");
        const double shown = t.nsecsElapsed() / 1e6;
        QCoreApplication::processEvents();  // the list painted
        const double first = t.nsecsElapsed() / 1e6;
        double whole = -1;
        if (!replacing) {
            if (!waitForAnswer(*screen)) state.SkipWithError("no answer");
            QCoreApplication::processEvents();
            whole = t.nsecsElapsed() / 1e6;
        }
        if (verbose)
            std::fprintf(stderr, "%-12s first rows %7.1f ms (%.1f ms of them painting), whole %7.1f ms, %d rows\n",
                         qPrintable(typed), first, first - shown, whole, screen->SearchListView->model()->rowCount());
        if (warmUp) continue;
        ms.push_back(first);
        if (!replacing) wholeMs.push_back(whole);
    }
    const auto percentiles = [&](std::vector<double>& v, const char* p50, const char* p95) {
        std::sort(v.begin(), v.end());
        if (v.empty()) return;
        state.counters[p50] = v[v.size() / 2];
        state.counters[p95] = v[std::min(v.size() - 1, size_t(double(v.size()) * 0.95))];
    };
    percentiles(ms, "p50_ms", "p95_ms");
    percentiles(wholeMs, "whole_p50_ms", "whole_p95_ms");
    form.reset();
}
// Mails per box (the sent history holds a tenth of that), and whether each Enter replaces a search still running.
// Two rounds of the 20 queries after one warm-up round.
BENCHMARK(Window)
    ->ArgNames({"mails_per_box", "replacing"})
    ->Args({32767, 0})
    ->Args({32767, 1})
    ->Iterations(60)
    ->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    QApplication::setFont(QFont(QStringLiteral("IPAGothic"), 9));
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
