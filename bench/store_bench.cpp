// Store figures: list fields against whole records on a 10,000-mail box, and compaction against cp + fsync.
// Usage: store_bench [DIR] (default: a temporary folder). Prints medians of 3 runs.
#include "store/Cp932.h"
#include "store/ProgramFolder.h"
#include "store/RecordFile.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <vector>

using namespace store;

namespace {

double median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

template <class F>
double timeIt(F f) {
    QElapsedTimer t;
    t.start();
    f();
    return t.nsecsElapsed() / 1e9;
}

}  // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    QTemporaryDir tmp;
    const ProgramFolder folder(argc > 1 ? QString::fromLocal8Bit(argv[1]) : tmp.path());
    if (!folder.ensureLayout()) return 1;
    const RecordFile box = folder.mailbox(1);
    QFile::remove(box.path());

    constexpr int kMails = 10000;
    {
        Record r(kMailRecord);
        QByteArray all;
        for (int i = 1; i <= kMails; ++i) {
            r.setText(store::fields::Subject, QStringLiteral("件名 %1").arg(i));
            r.setText(store::fields::Date, QStringLiteral("2026/12/13 12:00:00"));
            r.setText(store::fields::From, QStringLiteral("sender%1@example.jp").arg(i % 50));
            r.setText(store::fields::Body, QString(2000, QChar(0x3042)));
            all.append(r.bytes());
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
                const qsizetype nul = b.indexOf('\0');
                rows << Cp932::decode(b.constData(), nul < 0 || nul > 100 ? 100 : nul);
            }
        }));
        whole.push_back(timeIt([&] {
            QStringList rows;
            for (int k = 1; k <= kMails; ++k) rows << box.read(k).value()->text(store::fields::Subject);
        }));
    }
    std::printf("list fields of every record:  %.4f s\n", median(slices));
    std::printf("every whole record:           %.4f s\n", median(whole));
    std::printf("ratio whole / fields:         %.1fx\n", median(whole) / median(slices));

    std::vector<double> compact, copy;
    const QString copyPath = box.path() + QStringLiteral(".copy");
    for (int run = 0; run < 3; ++run) {
        if (!box.markDeleted(kMails / 2 - run)) return 1;
        compact.push_back(timeIt([&] {
            if (!box.CompactFile()) std::abort();
        }));
        const QByteArray cmd = "cp '" + QFile::encodeName(box.path()) + "' '" + QFile::encodeName(copyPath) +
                               "' && sync '" + QFile::encodeName(copyPath) + "'";
        copy.push_back(timeIt([&] {
            if (std::system(cmd.constData()) != 0) std::abort();
        }));
        QFile::remove(copyPath);
    }
    std::printf("compact away one record:      %.3f s\n", median(compact));
    std::printf("cp + fsync of the file:       %.3f s\n", median(copy));
    std::printf("ratio compact / cp:           %.2fx\n", median(compact) / median(copy));
    return 0;
}
