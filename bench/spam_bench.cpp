// The spam check's cost against the number of keywords: the same mails with 10, 100 and 1000 keywords,
// none of which occurs (the worst case: every keyword is tried in every text).
#include "receive/HeadlessScreen.h"
#include "receive/SpamFilter.h"

#include <benchmark/benchmark.h>

#include <QCoreApplication>
#include <QTemporaryDir>

namespace {

void CheckSpam(benchmark::State& state) {
    QTemporaryDir dir;
    const store::ProgramFolder folder(dir.path());
    (void)folder.ensureLayout();
    for (int i = 0; i < state.range(0); ++i) {
        store::Record r(store::kSpamKeyword);
        r.setText(store::fields::Keyword, QStringLiteral("広告キーワード%1号").arg(i));
        (void)folder.spamKeywords().append(r);
    }
    receive::SpamFilter filter(folder.spamKeywords());
    receive::HeadlessScreen screen;
    QString body;
    for (int line = 0; line < 100; ++line)
        body += QStringLiteral("これは普通のメールの本文です。Line %1 of the text.\r\n").arg(line);
    const QString subject = QStringLiteral("会議のお知らせ（12月13日）");
    const QString sender = QStringLiteral("山田 <yamada@example.jp>");
    for (auto _ : state) {
        auto r = filter.CheckSpam(screen, subject, sender, body);
        if (!r || *r) state.SkipWithError("unexpected hit");
        benchmark::DoNotOptimize(r);
    }
    state.SetLabel(QStringLiteral("%1 keywords, body %2 chars").arg(state.range(0)).arg(body.size()).toStdString());
}
BENCHMARK(CheckSpam)->Arg(10)->Arg(100)->Arg(1000)->Unit(benchmark::kMicrosecond);

}  // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    return 0;
}
