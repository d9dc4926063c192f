// Candidates of a longer term are checked against their records a batch at a time, and hits keep their texts
// in shared blocks: both against the plain ways.
#include "MailBoxes.h"
#include "search/BoxFile.h"
#include "search/BoxText.h"
#include "search/SearchService.h"
#include "store/RecordFile.h"
#include "store/TempFolder.h"

#include <gtest/gtest.h>

#include <QFile>

#include <malloc.h>
#include <unistd.h>

#if defined(__has_feature)
#if __has_feature(address_sanitizer)
#include <sanitizer/allocator_interface.h>
#endif
#endif

using namespace store;

namespace {

// A box of `count` records, record k's bytes all (k % 251), so each part read says where it came from.
QString numberedBox(const TempProgramFolder& tmp, const QString& name, int count) {
    const QString path = tmp.folder.dataFile(name);
    QFile f(path);
    EXPECT_TRUE(f.open(QIODevice::WriteOnly));
    for (int k = 1; k <= count; ++k) f.write(QByteArray(kMailRecord.length, char(k % 251)));
    return path;
}

}  // namespace

TEST(PartReader, ReadsWhatAReadCallReadsInBatchesAndWithout) {
    TempProgramFolder tmp;
    const QString a = numberedBox(tmp, QStringLiteral("vbmdata1.data"), 300);
    const QString b = numberedBox(tmp, QStringLiteral("vbmdata2.data"), 40);
    const search::BoxFile boxA(a, kMailRecord.length), boxB(b, kMailRecord.length);
    // Box b cut short after it was opened: its last ten records are gone, and the part that runs into them too.
    ASSERT_EQ(::truncate(QFile::encodeName(b).constData(), qint64(30) * kMailRecord.length + 100), 0);
    struct Want {
        const search::BoxFile* file;
        int n;
        qint64 offset, length;
        bool ok;
    };
    std::vector<Want> wants;
    // More parts than one batch holds, from two files in no order, some of no length.
    for (int i = 0; i < 700; ++i) {
        const int n = 1 + (i * 37) % 300;
        wants.push_back({&boxA, n, qint64(i % 5) * 100, qint64(i % 7) * 900, true});
    }
    wants.push_back({&boxB, 30, 0, kMailRecord.length, true});  // the last whole record left
    wants.push_back({&boxB, 31, 0, 100, true});                 // what is left of record 31
    wants.push_back({&boxB, 31, 50, 100, false});               // runs past the end
    wants.push_back({&boxB, 35, 0, 10, false});                 // gone
    wants.push_back({&boxA, 0, 0, 10, false});                  // no record 0
    wants.push_back({&boxA, 301, 0, 10, false});                // past the box
    for (const bool batched : {true, false}) {
        search::PartReader reader(batched);
        if (batched && !reader.batched()) GTEST_SKIP() << "this system offers no io_uring";
        std::vector<QByteArray> buffers;
        std::vector<search::RecordPart> parts;
        for (const Want& w : wants) buffers.push_back(QByteArray(w.length, '\xEE'));
        for (size_t i = 0; i < wants.size(); ++i)
            parts.push_back({wants[i].file, wants[i].n, wants[i].offset, wants[i].length, buffers[i].data()});
        reader.read(parts);
        for (size_t i = 0; i < wants.size(); ++i) {
            const Want& w = wants[i];
            SCOPED_TRACE(testing::Message() << (batched ? "batched" : "a call each") << ", part " << i);
            EXPECT_EQ(parts[i].ok, w.ok);
            if (w.ok) {
                EXPECT_EQ(buffers[i], QByteArray(w.length, char(w.n % 251)));
                QByteArray byCall(w.length, '\0');
                EXPECT_TRUE(w.file->read(w.n, w.offset, w.length, byCall.data()));
                EXPECT_EQ(buffers[i], byCall);
            }
        }
    }
}

TEST(HitTexts, ManyHitsTextsComeBackAsTheyWereGivenAndOutliveTheirAnswer) {
    std::vector<search::Hit> hits;
    std::vector<QStringList> given;
    {
        auto texts = std::make_shared<search::HitTexts>();
        std::vector<qsizetype> at;
        // Enough for many blocks; empty texts, Japanese, and one too long for a block's share, cut at a character.
        for (int i = 0; i < 5000; ++i) {
            const QString subject = i % 10 == 0 ? QString() : QStringLiteral("件名%1 見積").arg(i);
            const QString from = QStringLiteral("山田 <user%1@example.jp>").arg(i % 97);
            const QString date = i == 7 ? QString(20000, QChar(u'日')) : QStringLiteral("Mon, 14 Dec 2026 09:%1:00 +0900").arg(i % 60);
            at.push_back(texts->append(subject.toUtf8(), from.toUtf8(), date.toUtf8()));
            given.push_back({subject, from, date});
        }
        std::shared_ptr<const search::HitTexts> shared = std::move(texts);
        for (int i = 0; i < 5000; ++i) hits.emplace_back(QStringLiteral("vbmdata1.data"), 1, i + 1, shared, at[size_t(i)]);
    }
    for (int i = 0; i < 5000; ++i) {
        const search::Hit copy = hits[size_t(i)];
        SCOPED_TRACE(i);
        EXPECT_EQ(copy.subject(), given[size_t(i)][0]);
        EXPECT_EQ(copy.from(), given[size_t(i)][1]);
        if (i == 7) {
            const QString cut = copy.date();
            EXPECT_GT(cut.size(), 1000);
            EXPECT_LT(cut.size(), 20000);
            EXPECT_EQ(cut, QString(cut.size(), QChar(u'日')));  // whole characters only
        } else {
            EXPECT_EQ(copy.date(), given[size_t(i)][2]);
        }
    }
    const search::Hit own(QStringLiteral("vbmdata30.data"), 0, 3, QStringLiteral("件名"), QStringLiteral("宛先"),
                          QStringLiteral("2026/12/16 9:30:00"));
    EXPECT_EQ(own.subject() + own.from() + own.date(), QStringLiteral("件名宛先2026/12/16 9:30:00"));
    EXPECT_TRUE(search::Hit().subject().isEmpty());
}

// Hits made one at a time, as a scan of a box makes them, each hold about their own texts: a block each would be
// 64 KB a hit, gigabytes for an answer of tens of thousands read while the index is still being built.
static size_t allocatedBytes() {
#if defined(__has_feature)
#if __has_feature(address_sanitizer)
    return __sanitizer_get_current_allocated_bytes();
#endif
#endif
    return mallinfo2().uordblks;
}

TEST(HitTexts, AHitMadeAloneTakesAboutItsTextsNotABlock) {
    const size_t before = allocatedBytes();
    std::vector<search::Hit> hits;
    hits.reserve(2000);
    for (int i = 0; i < 2000; ++i)
        hits.emplace_back(QStringLiteral("vbmdata1.data"), 1, i + 1, QStringLiteral("件名%1").arg(i),
                          QStringLiteral("山田 <user@example.jp>"), QStringLiteral("Mon, 14 Dec 2026 09:00:00 +0900"));
    const size_t grown = allocatedBytes() - before;
    EXPECT_LT(grown, size_t(2000) * 1024) << grown / 2000 << " bytes a hit";
    EXPECT_EQ(hits[1999].subject(), QStringLiteral("件名1999"));
    EXPECT_EQ(hits[0].date(), QStringLiteral("Mon, 14 Dec 2026 09:00:00 +0900"));
}

// Candidates that hold a term's pairs but not the term, among ones that hold it, over many batches: the answer
// and its newest few are the plain scan's.
TEST(SearchIndex, CandidatesCheckedABatchAtATimeAnswerAsThePlainScan) {
    TempProgramFolder tmp;
    const ProgramFolder& folder = tmp.folder;
    search::keepIndexCurrent();
    for (int i = 0; i < 700; ++i) {
        // Every third holds "アイウエ" (in the subject, the sender or the body by turns); the others its pairs
        // apart ("アイ ウエ イウ"), or run across the subject and the body.
        const QString date = QStringLiteral("Mon, %1 Dec 2026 %2:00:00 +0900").arg(1 + i % 28).arg(i % 24);
        const QString term = QStringLiteral("アイウエ");
        const QString apart = QStringLiteral("アイ ウエ イウ");
        switch (i % 9) {
        case 0: addMail(folder, 1 + i % 3, term + QString::number(i), QStringLiteral("a@example.jp"), date, QStringLiteral("本文")); break;
        case 3: addMail(folder, 1 + i % 3, QStringLiteral("件名"), term, date, QStringLiteral("本文")); break;
        case 6: addMail(folder, 1 + i % 3, QStringLiteral("件名"), QStringLiteral("b@example.jp"), date, QStringLiteral("前") + term); break;
        case 1: addMail(folder, 1 + i % 3, QStringLiteral("アイウ"), QStringLiteral("c@example.jp"), date, QStringLiteral("エ")); break;
        default: addMail(folder, 1 + i % 3, QStringLiteral("件名"), QStringLiteral("d@example.jp"), date, apart); break;
        }
    }
    auto s = search::openSearch(folder);
    ASSERT_TRUE(prepared(*s));
    for (const char* q : {"アイウエ", "ｱｲｳｴ", "アイウ", "イウエ", "アイウエ 本文"}) {
        const QStringList terms = search::splitTerms(QString::fromUtf8(q));
        const QString whole = where(s->find(terms));
        EXPECT_EQ(whole.toStdString(), oracle(folder, terms).toStdString()) << q;
        for (size_t newest : {size_t(1), size_t(150), size_t(300)}) {
            search::FindOptions options;
            options.newest = newest;
            const search::Answer a = s->answer(terms, options);
            const QString got = where(a.hits);
            EXPECT_TRUE(whole.startsWith(got)) << q << " newest " << newest;
            EXPECT_GE(a.hits.size(), std::min<size_t>(newest, size_t(whole.count(u'\n') + (whole.isEmpty() ? 0 : 1))))
                << q << " newest " << newest;
        }
    }
    EXPECT_EQ(s->find({QStringLiteral("アイウエ")}).size(), 234u);  // i % 9 in {0, 3, 6}: 78 each
}
