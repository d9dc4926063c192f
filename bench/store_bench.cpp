// Store figures: list fields against whole records on a 10,000-mail box, the list through its index (warm and
// cold) against reading the box, and compaction against cp + fsync.
// Usage: store_bench [DIR] (default: a temporary folder). Prints medians of 3 runs.
#include "store/Cp932.h"
#include "store/ListIndex.h"
#include "store/ProgramFolder.h"
#include "store/RecordFile.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <vector>

using namespace store;

namespace {

// Sorts a copy and returns the element at index size/2, so for the three runs used here it is the
// middle value (v[1]), and for an even count the upper of the two middle values.
double median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

template <class F>
double timeIt(F f) {
    // Returns the wall time of one call to f in seconds, from the elapsed nanoseconds divided by
    // 1e9.
    QElapsedTimer t;
    t.start();
    f();
    return t.nsecsElapsed() / 1e9;
}

// Drops a file's pages from the page cache (posix_fadvise DONTNEED after a flush); a missing file is skipped.
void evict(const QString& path) {
    const int fd = ::open(QFile::encodeName(path).constData(), O_RDONLY);
    if (fd < 0) return;
    ::fdatasync(fd);
    ::posix_fadvise(fd, 0, 0, POSIX_FADV_DONTNEED);
    ::close(fd);
}

// Reads the whole file once in 1 MB pieces, as cat does.
void readWhole(const QString& path) {
    const int fd = ::open(QFile::encodeName(path).constData(), O_RDONLY);
    if (fd < 0) std::abort();
    std::vector<char> buf(1 << 20);
    // Loops until read returns 0 at end of file or -1 on error; the bytes are thrown away.
    while (::read(fd, buf.data(), buf.size()) > 0) {
    }
    ::close(fd);
}

}  // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    QTemporaryDir tmp;
    // The first argument, if given, names the folder to build the box in; otherwise the temporary
    // folder is used.
    const ProgramFolder folder(argc > 1 ? QString::fromLocal8Bit(argv[1]) : tmp.path());
    if (!folder.ensureLayout()) return 1;
    const RecordFile box = folder.mailbox(1);
    // The mailbox is written by appending below, so any box left in the folder by an earlier run
    // is removed first; otherwise wholeCount would exceed kMails.
    QFile::remove(box.path());

    constexpr int kMails = 10000;
    {
        // One record is reused for every mail, with each setText replacing the field's previous
        // value; the body is 2000 copies of one kana.
        Record r(kMailRecord);
        QByteArray all;
        for (int i = 1; i <= kMails; ++i) {
            r.setText(store::fields::Subject, QStringLiteral("件名 %1").arg(i));
            r.setText(store::fields::Date, QStringLiteral("2026/12/13 12:00:00"));
            r.setText(store::fields::From, QStringLiteral("sender%1@example.jp").arg(i % 50));
            r.setText(store::fields::Body, QString(2000, QChar(0x3042)));
            all.append(r.bytes());
            // Record bytes are collected in memory and appended to the file whenever the buffer
            // passes 64 MB, and once more after the last mail.
            if (all.size() > 64 * 1024 * 1024 || i == kMails) {
                QFile f(box.path());
                if (!f.open(QIODevice::Append)) return 1;
                f.write(all);
                all.clear();
            }
        }
    }
    std::printf("mailbox: %d records, %.1f MB\n", box.wholeCount(), QFile(box.path()).size() / 1e6);

    std::vector<double> slices, whole;
    for (int run = 0; run < 3; ++run) {
        slices.push_back(timeIt([&] {
            auto s = box.readSlices(0, 280);  // Subject, Date, From
            QStringList rows;
            for (const QByteArray& b : *s) {
                // Each slice is decoded up to its first NUL, capped at 100 bytes: a NUL at byte 30
                // gives 30 bytes; no NUL or one past byte 100 gives 100.
                const qsizetype nul = b.indexOf('\0');
                rows << Cp932::decode(b.constData(), nul < 0 || nul > 100 ? 100 : nul);
            }
        }));
        whole.push_back(timeIt([&] {
            QStringList rows;
            // Records are numbered from 1 to kMails here, unlike readSlices' offsets.
            for (int k = 1; k <= kMails; ++k) rows << box.read(k).value()->text(store::fields::Subject);
        }));
    }
    std::printf("list fields of every record:  %.4f s\n", median(slices));
    std::printf("every whole record:           %.4f s\n", median(whole));
    std::printf("ratio whole / fields:         %.1fx\n", median(whole) / median(slices));

    // The list through the index, against the same read without it and against reading the whole box.
    const QString index = ListIndex::pathFor(box.path());
    // The warm pass runs first, then the cold one, with the same three runs each.
    for (const bool cold : {false, true}) {
        std::vector<double> cat, without, with;
        for (int run = 0; run < 3; ++run) {
            auto list = [&](bool indexed) {
                // The switch is process-wide, so it is put back on after every load, leaving the
                // untimed load below free to write or refresh the index.
                ListIndex::setEnabled(indexed);
                ListIndex::Outcome how;
                auto rows = ListIndex(box).load(&how);
                if (!rows || rows->rows != box.wholeCount()) std::abort();
                // A timed indexed load that fell back to reading the box would measure the wrong
                // path, so it stops the program.
                if (indexed && how.source != ListIndex::Source::Index) std::abort();
                ListIndex::setEnabled(true);
            };
            (void)ListIndex(box).load();  // the index in place and up to date
            if (cold) evict(box.path());
            cat.push_back(timeIt([&] { readWhole(box.path()); }));
            if (cold) evict(box.path());
            without.push_back(timeIt([&] { list(false); }));
            // Before the indexed run both files are dropped from the cache, since that load reads
            // the index as well as the box.
            if (cold) {
                evict(box.path());
                evict(index);
            }
            with.push_back(timeIt([&] { list(true); }));
        }
        const char* how = cold ? "cold" : "warm";
        std::printf("%s: read the whole box:         %.4f s\n", how, median(cat));
        std::printf("%s: list without the index:     %.4f s (%.3fx the whole read)\n", how, median(without),
                    median(without) / median(cat));
        std::printf("%s: list through the index:     %.4f s (%.3fx the whole read)\n", how, median(with),
                    median(with) / median(cat));
    }
    std::printf("index file:                   %.1f MB\n", QFile(index).size() / 1e6);

    std::vector<double> compact, copy;
    const QString copyPath = box.path() + QStringLiteral(".copy");
    for (int run = 0; run < 3; ++run) {
        // A different record is deleted each run (5000, then 4999, then 4998), so every compaction
        // has one record to remove.
        if (!box.markDeleted(kMails / 2 - run)) return 1;
        compact.push_back(timeIt([&] {
            if (!box.CompactFile()) std::abort();
        }));
        // Both paths are single-quoted for the shell; sync flushes the copy so the cp side pays
        // for the disk write as compaction does.
        const QByteArray cmd = "cp '" + QFile::encodeName(box.path()) + "' '" + QFile::encodeName(copyPath) +
                               "' && sync '" + QFile::encodeName(copyPath) + "'";
        copy.push_back(timeIt([&] {
            if (std::system(cmd.constData()) != 0) std::abort();
        }));
        // The copy is deleted so that each run's cp creates a new file.
        QFile::remove(copyPath);
    }
    std::printf("compact away one record:      %.3f s\n", median(compact));
    std::printf("cp + fsync of the file:       %.3f s\n", median(copy));
    std::printf("ratio compact / cp:           %.2fx\n", median(compact) / median(copy));
    return 0;
}
