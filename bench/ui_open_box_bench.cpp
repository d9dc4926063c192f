// Opening a mailbox (tab click to list shown) and starting the window, on seeded program folders.
#include "browser/MailView.h"
#include "shell/MainForm.h"
#include "shell/TabStrip.h"
#include "store/ListIndex.h"
#include "store/ProgramFolder.h"
#include "store/RecordLayout.h"

#include <benchmark/benchmark.h>

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFont>
#include <QTemporaryDir>
#include <QTest>
#include <QToolButton>

#include <fcntl.h>
#include <unistd.h>

#include <fstream>
#include <memory>
#include <string>
#include <vector>

namespace {

shell::TabStrip* tabStrip(QWidget& form) { return form.findChild<shell::TabStrip*>(QStringLiteral("TabStrip1")); }

// Resident memory of this process in bytes.
double residentBytes() {
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line))
        if (line.rfind("VmRSS:", 0) == 0) return std::stod(line.substr(6)) * 1024.0;
    return 0;
}

// Writes `mails` Japanese mails into mailbox `box` in one stream (the store's append would fsync each).
void seedBox(const store::ProgramFolder& folder, int box, int mails) {
    QFile file(folder.mailboxPath(box));
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate)) std::abort();
    for (int i = 1; i <= mails; ++i) {
        store::Record r(store::kMailRecord);
        r.setText(store::fields::Subject, QStringLiteral("【お知らせ】第%1回 打ち合わせの件").arg(i));
        r.setText(store::fields::From, QStringLiteral("山田太郎 <taro%1@example.jp>").arg(i % 97));
        r.setText(store::fields::Date,
                  QStringLiteral("Sun, 13 Dec 2026 09:%1:00 +0900").arg(i % 60, 2, 10, QLatin1Char('0')));
        r.setText(store::fields::Body,
                  QStringLiteral("いつもお世話になっております。\r\n本文 %1 行目です。\r\n").arg(i).repeated(20));
        file.write(r.bytes());
    }
}

// Drops the file's pages from the page cache, so the next open reads from the disk. A missing file is skipped.
void evict(const QString& path) {
    const int fd = ::open(QFile::encodeName(path).constData(), O_RDONLY);
    if (fd < 0) return;
    ::fdatasync(fd);
    ::posix_fadvise(fd, 0, 0, POSIX_FADV_DONTNEED);
    ::close(fd);
}

// Reads the whole file once through read(2) in 1 MB pieces, as cat does; seconds.
double readWhole(const QString& path) {
    QElapsedTimer t;
    t.start();
    const int fd = ::open(QFile::encodeName(path).constData(), O_RDONLY);
    if (fd < 0) std::abort();
    std::vector<char> buf(1 << 20);
    while (::read(fd, buf.data(), buf.size()) > 0) {
    }
    ::close(fd);
    return t.nsecsElapsed() / 1e9;
}

struct Folder {
    QTemporaryDir dir;
    store::ProgramFolder folder{dir.path()};
    Folder() {
        if (!folder.ensureLayout().ok()) std::abort();
        QDir::setCurrent(dir.path());
        QFile ini(dir.path() + QStringLiteral("/vbmail.ini"));  // a known server: no dialog at start-up
        if (!ini.open(QIODevice::WriteOnly)) std::abort();
        ini.write("SMTP=smtp.example.jp\r\nPOP3=pop.example.jp\r\nMAIL=a@example.jp\r\nAPOP=0\r\n");
    }
};

void OpenBox(benchmark::State& state) {
    const int mails = int(state.range(0));
    const bool cold = state.range(1) != 0;
    const bool indexed = state.range(2) != 0;
    Folder f;
    seedBox(f.folder, 1, mails);
    const QString box = f.folder.mailboxPath(1);
    const QString index = store::ListIndex::pathFor(box);
    store::ListIndex::setEnabled(indexed);
    QFile::remove(index);
    auto form = std::make_unique<shell::MainForm>(f.folder);
    form->show();
    if (!QTest::qWaitForWindowExposed(form.get())) state.SkipWithError("window not shown");
    QCoreApplication::processEvents();
    const double emptyWindow = residentBytes();
    double opened = 0;
    if (indexed) {  // the first open writes the index; the timed ones use it
        QTest::mouseClick(tabStrip(*form)->tab(7), Qt::LeftButton);
        QTest::mouseClick(tabStrip(*form)->tab(1), Qt::LeftButton);
        QCoreApplication::processEvents();
    }
    // Reading the whole box once, as cat does, in the same state of the page cache.
    if (cold) evict(box);
    const double whole = readWhole(box);
    if (cold) {
        evict(box);
        evict(index);
    }
    double spent = 0;
    QElapsedTimer t;
    for (auto _ : state) {
        t.start();
        QTest::mouseClick(tabStrip(*form)->tab(7), Qt::LeftButton);
        QCoreApplication::processEvents();  // the list painted
        spent += t.nsecsElapsed() / 1e9;
        state.PauseTiming();
        if (form->findChild<browser::MailView*>(QStringLiteral("Frame1(0)"))->rowCount() != mails)
            state.SkipWithError("wrong row count");
        opened = std::max(opened, residentBytes());
        QTest::mouseClick(tabStrip(*form)->tab(1), Qt::LeftButton);
        QCoreApplication::processEvents();
        if (cold) {
            evict(box);
            evict(index);
        }
        state.ResumeTiming();
    }
    store::ListIndex::setEnabled(true);
    state.counters["MB_above_empty_window"] = (opened - emptyWindow) / (1024.0 * 1024.0);
    state.counters["read_whole_box_ms"] = whole * 1000;
    state.counters["open_per_read_whole"] = spent / double(state.iterations()) / whole;
}
// Second argument 1: neither the box file nor its index is in the page cache when the tab is clicked
// (posix_fadvise DONTNEED). Third argument 1: the box has its list index; 0: the index is switched off.
// open_per_read_whole: one open against reading the whole box file once in the same cache state.
BENCHMARK(OpenBox)
    ->ArgNames({"mails", "cold", "index"})
    ->Args({10000, 0, 0})
    ->Args({10000, 0, 1})
    ->Args({32767, 0, 0})
    ->Args({32767, 0, 1})
    ->Args({10000, 1, 0})
    ->Args({10000, 1, 1})
    ->Args({32767, 1, 0})
    ->Args({32767, 1, 1})
    ->Unit(benchmark::kMillisecond)
    ->Iterations(5);

void StartUp(benchmark::State& state) {
    Folder f;
    for (int box = 1; box <= 10; ++box) seedBox(f.folder, box, 1000);
    for (auto _ : state) {
        auto form = std::make_unique<shell::MainForm>(f.folder);
        form->show();
        if (!QTest::qWaitForWindowExposed(form.get())) state.SkipWithError("window not shown");
        QCoreApplication::processEvents();
        state.PauseTiming();
        form.reset();
        QCoreApplication::processEvents();
        state.ResumeTiming();
    }
}
BENCHMARK(StartUp)->Unit(benchmark::kMillisecond)->Iterations(10);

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
