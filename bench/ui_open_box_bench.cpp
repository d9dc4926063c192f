// Opening a mailbox (tab click to list shown) and starting the window, on seeded program folders.
#include "browser/MailView.h"
#include "shell/MainForm.h"
#include "shell/TabStrip.h"
#include "store/ProgramFolder.h"
#include "store/RecordLayout.h"

#include <benchmark/benchmark.h>

#include <QApplication>
#include <QDir>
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

// Drops the file's pages from the page cache, so the next open reads from the disk.
void evict(const QString& path) {
    const int fd = ::open(QFile::encodeName(path).constData(), O_RDONLY);
    if (fd < 0) std::abort();
    ::fdatasync(fd);
    ::posix_fadvise(fd, 0, 0, POSIX_FADV_DONTNEED);
    ::close(fd);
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
    Folder f;
    seedBox(f.folder, 1, mails);
    auto form = std::make_unique<shell::MainForm>(f.folder);
    form->show();
    if (!QTest::qWaitForWindowExposed(form.get())) state.SkipWithError("window not shown");
    QCoreApplication::processEvents();
    const double emptyWindow = residentBytes();
    double opened = 0;
    if (cold) evict(f.folder.mailboxPath(1));
    for (auto _ : state) {
        QTest::mouseClick(tabStrip(*form)->tab(7), Qt::LeftButton);
        QCoreApplication::processEvents();  // the list painted
        state.PauseTiming();
        if (form->findChild<browser::MailView*>(QStringLiteral("Frame1(0)"))->rowCount() != mails)
            state.SkipWithError("wrong row count");
        opened = std::max(opened, residentBytes());
        QTest::mouseClick(tabStrip(*form)->tab(1), Qt::LeftButton);
        QCoreApplication::processEvents();
        if (cold) evict(f.folder.mailboxPath(1));
        state.ResumeTiming();
    }
    state.counters["MB_above_empty_window"] = (opened - emptyWindow) / (1024.0 * 1024.0);
}
// Second argument 1: the box file is not in the page cache when the tab is clicked.
BENCHMARK(OpenBox)
    ->ArgNames({"mails", "cold"})
    ->Args({10000, 0})
    ->Args({32767, 0})
    ->Args({10000, 1})
    ->Args({32767, 1})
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
