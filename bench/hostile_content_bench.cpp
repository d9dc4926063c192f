// Hostile mail content against the decoders: a 1 MB header full of encoded words that never close,
// and saving an attachment whose name is already taken by 10,000 files (or a mail of 2,000 parts of
// one name). Both should cost time in proportion to the input, not its square.
#include "maillib/MimeDecoder.h"

#include <benchmark/benchmark.h>

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>

namespace {

// A header value of about `bytes` bytes made of "=?" words that are never closed.
QByteArray unclosedWords(qsizetype bytes) {
    QByteArray v;
    v.reserve(bytes + 32);
    while (v.size() < bytes) v += "=?UTF-8?B?5Lya6K2w =?ISO-2022-JP?Q?abc_def ";
    return v;
}

void DecodeHeaderOfUnclosedWords(benchmark::State& state) {
    const QByteArray value = unclosedWords(state.range(0));
    for (auto _ : state) {
        QString text = maillib::MimeDecoder::decodeHeaderText(value);
        benchmark::DoNotOptimize(text);
    }
    state.SetBytesProcessed(state.iterations() * value.size());
    state.SetLabel(QStringLiteral("%1 KB subject").arg(value.size() / 1024).toStdString());
}
BENCHMARK(DecodeHeaderOfUnclosedWords)
    ->Arg(64 * 1024)
    ->Arg(256 * 1024)
    ->Arg(1024 * 1024)
    ->Unit(benchmark::kMillisecond);

// The whole mail decoded as the fetch does, with that header as its subject.
void DecodeMailWithHugeSubject(benchmark::State& state) {
    const QByteArray raw = "From: a@example.jp\r\nSubject: " + unclosedWords(state.range(0)) +
                           "\r\nContent-Type: text/plain; charset=UTF-8\r\n\r\nbody\r\n";
    for (auto _ : state) {
        maillib::DecodedMail mail = maillib::MimeDecoder::decode(raw);
        benchmark::DoNotOptimize(mail);
    }
    state.SetLabel(QStringLiteral("%1 KB mail").arg(raw.size() / 1024).toStdString());
}
BENCHMARK(DecodeMailWithHugeSubject)->Arg(128 * 1024)->Arg(1024 * 1024)->Unit(benchmark::kMillisecond);

// The same subject in a forwarded message: the fetch decodes it and the attachment step saves it.
void SaveForwardedMailWithHugeSubject(benchmark::State& state) {
    const QByteArray raw =
        "From: a@example.jp\r\nSubject: fwd\r\nMIME-Version: 1.0\r\n"
        "Content-Type: multipart/mixed; boundary=\"f\"\r\n\r\n--f\r\nContent-Type: text/plain\r\n\r\nsee\r\n"
        "--f\r\nContent-Type: message/rfc822\r\n\r\nFrom: b@example.jp\r\nSubject: " +
        unclosedWords(state.range(0)) + "\r\n\r\ninner\r\n--f--\r\n";
    for (auto _ : state) {
        state.PauseTiming();
        QTemporaryDir dir;
        state.ResumeTiming();
        maillib::DecodedMail mail = maillib::MimeDecoder::decode(raw);
        maillib::AttachmentExtractor extractor;
        const auto result = extractor.extract(raw, dir.path());
        benchmark::DoNotOptimize(mail);
        if (result.savedFiles.size() != 1) state.SkipWithError("the forwarded message was not saved");
    }
}
BENCHMARK(SaveForwardedMailWithHugeSubject)
    ->Arg(128 * 1024)
    ->Arg(1024 * 1024)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(1);

QByteArray mailWithParts(int parts, const QByteArray& name) {
    QByteArray raw =
        "From: a@example.jp\r\nSubject: files\r\nMIME-Version: 1.0\r\n"
        "Content-Type: multipart/mixed; boundary=\"p\"\r\n\r\n--p\r\nContent-Type: text/plain\r\n\r\ntext\r\n";
    for (int i = 0; i < parts; ++i)
        raw += "--p\r\nContent-Type: application/octet-stream\r\nContent-Disposition: attachment; filename=\"" + name +
               "\"\r\n\r\nx\r\n";
    return raw + "--p--\r\n";
}

// One more file named "same.txt" when "same.txt" and "same(2).txt" … "same(N).txt" are there.
void SaveIntoCrowdedName(benchmark::State& state) {
    QTemporaryDir dir;
    QFile(dir.filePath(QStringLiteral("same.txt"))).open(QIODevice::WriteOnly);
    for (int k = 2; k <= state.range(0); ++k)
        QFile(dir.filePath(QStringLiteral("same(%1).txt").arg(k))).open(QIODevice::WriteOnly);
    const QByteArray raw = mailWithParts(1, "same.txt");
    int status = 0;
    for (auto _ : state) {
        maillib::AttachmentExtractor extractor;
        const auto result = extractor.extract(raw, dir.path());
        status = result.status;
        state.PauseTiming();
        for (const QString& path : result.savedFiles) QFile::remove(path);
        state.ResumeTiming();
    }
    state.SetLabel(QStringLiteral("%1 same-named files, status %2").arg(state.range(0)).arg(status).toStdString());
}
BENCHMARK(SaveIntoCrowdedName)->Arg(1000)->Arg(10000)->Unit(benchmark::kMillisecond);

// One mail with N parts of one name into an empty folder.
void SaveManyPartsOfOneName(benchmark::State& state) {
    const QByteArray raw = mailWithParts(int(state.range(0)), "same.txt");
    int status = 0;
    for (auto _ : state) {
        state.PauseTiming();
        QTemporaryDir dir;
        state.ResumeTiming();
        maillib::AttachmentExtractor extractor;
        status = extractor.extract(raw, dir.path()).status;
    }
    state.SetLabel(QStringLiteral("%1 parts, status %2").arg(state.range(0)).arg(status).toStdString());
}
BENCHMARK(SaveManyPartsOfOneName)->Arg(500)->Arg(2000)->Unit(benchmark::kMillisecond)->Iterations(1);

}  // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    return 0;
}
