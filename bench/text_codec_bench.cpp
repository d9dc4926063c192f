// Per-mail text costs of a receive: the code page 932 codec over a mail body, fitting the body into its
// record field, building a mail record, and the keyword search over subject, sender and body.
#include "maillib/Charset.h"
#include "receive/KeywordMatcher.h"
#include "store/Cp932.h"
#include "store/RecordLayout.h"

#include <benchmark/benchmark.h>

#include <QStringList>

namespace {

// About 10 KB of received text: Japanese prose with ASCII, as the receive benchmark's mails hold.
QString mailBody() {
    QString body;
    while (body.size() < 3300)
        body += QStringLiteral("こんにちは、お世話になっております。資料を送ります。 line %1\r\n").arg(body.size());
    return body;
}

void Encode(benchmark::State& state) {
    const QString body = mailBody();
    for (auto _ : state) benchmark::DoNotOptimize(store::Cp932::encode(body));
    state.SetBytesProcessed(state.iterations() * body.size() * 2);
}
BENCHMARK(Encode);

void Decode(benchmark::State& state) {
    const QByteArray bytes = store::Cp932::encode(mailBody());
    for (auto _ : state) benchmark::DoNotOptimize(store::Cp932::decode(bytes));
    state.SetBytesProcessed(state.iterations() * bytes.size());
}
BENCHMARK(Decode);

// A mail body in ISO-2022-JP (kanji runs between ASCII, line by line) decoded to text.
void DecodeIso2022Jp(benchmark::State& state) {
    QByteArray jis;
    const QByteArray line = "\x1b$B$3$s$K$A$O!\"$*@$OC$K$J$C$F$*$j$^$9!#;qNA$rAw$j$^$9!#\x1b(B line\r\n";
    while (jis.size() < 10 * 1024) jis += line;
    for (auto _ : state) benchmark::DoNotOptimize(maillib::charset::decode(jis, "iso-2022-jp"));
    state.SetBytesProcessed(state.iterations() * jis.size());
}
BENCHMARK(DecodeIso2022Jp);

void FitBodyField(benchmark::State& state) {
    const QString body = mailBody();
    for (auto _ : state) benchmark::DoNotOptimize(store::Cp932::fitField(body, 32000));
}
BENCHMARK(FitBodyField);

// What storing one mail costs in text work: a fresh record and its four fields.
void MailRecord(benchmark::State& state) {
    const QString body = mailBody();
    const QString subject = QStringLiteral("資料送付 12");
    const QString date = QStringLiteral("Sun, 13 Dec 2026 10:00:00 +0900");
    const QString from = QStringLiteral("yamada12@example.jp");
    for (auto _ : state) {
        store::Record r(store::kMailRecord);
        r.setText(store::fields::Subject, subject);
        r.setText(store::fields::Date, date);
        r.setText(store::fields::From, from);
        r.setText(store::fields::Body, body);
        benchmark::DoNotOptimize(r.bytes().constData());
    }
}
BENCHMARK(MailRecord);

// 200 keywords none of which occurs, sharing their first characters with the text (the receive set-up).
void KeywordFind(benchmark::State& state) {
    QStringList keywords;
    for (int i = 0; i < state.range(0); ++i) keywords << QStringLiteral("未承諾広告その%1").arg(i);
    const receive::KeywordMatcher matcher(keywords);
    const QString body = mailBody() + QStringLiteral("未承諾のご案内、広告ではありません");
    for (auto _ : state) {
        const auto hit = matcher.find(body);
        if (hit.keyword >= 0) state.SkipWithError("unexpected hit");
        benchmark::DoNotOptimize(hit);
    }
    state.SetBytesProcessed(state.iterations() * body.size() * 2);
}
BENCHMARK(KeywordFind)->Arg(200)->Arg(2000);

void KeywordBuild(benchmark::State& state) {
    QStringList keywords;
    for (int i = 0; i < state.range(0); ++i) keywords << QStringLiteral("未承諾広告その%1").arg(i);
    for (auto _ : state) {
        receive::KeywordMatcher matcher(keywords);
        benchmark::DoNotOptimize(&matcher);
    }
}
BENCHMARK(KeywordBuild)->Arg(200);

}  // namespace

BENCHMARK_MAIN();
