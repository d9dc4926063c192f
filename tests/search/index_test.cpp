// The index beside the data against the plain answer (every box read): the same hits in the same order, whatever
// happened to the boxes since the index was made.
#include "MailBoxes.h"
#include "search/BoxText.h"
#include "search/Folding.h"
#include "search/SearchIndex.h"
#include "search/SearchService.h"
#include "store/Cp932.h"
#include "store/RecordFile.h"
#include "store/TempFolder.h"

#include <gtest/gtest.h>

#include <QFile>

#include <cstdlib>

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

using namespace store;

namespace {

TEST(SearchIndex, AnswersEveryQueryAsThePlainScanDoes) {
    IndexedFolder f;
    auto s = search::openSearch(f.folder);
    EXPECT_FALSE(s->ready());
    f.expectAllAsOracle(*s, "no index yet");
    ASSERT_TRUE(prepared(*s)) << s->lastError().toStdString();
    EXPECT_TRUE(s->ready());
    EXPECT_TRUE(QFile::exists(f.folder.dataFile(QStringLiteral("search.db"))));
    f.expectAllAsOracle(*s, "from the index");
    // A second search service over the same folder uses the same index.
    auto again = search::openSearch(f.folder);
    EXPECT_TRUE(again->ready());
    f.expectAllAsOracle(*again, "another service");
}

TEST(SearchIndex, TheNewestFewComeFirstAndACancelledSearchSaysItIsIncomplete) {
    IndexedFolder f;
    auto s = search::openSearch(f.folder);
    for (const bool indexed : {false, true}) {
        if (indexed) {
            ASSERT_TRUE(prepared(*s));
            // An append after the prepare is read from its box, beside the index's rows.
            addMail(f.folder, 3, QStringLiteral("見積の追加"), QStringLiteral("new@example.jp"),
                    QStringLiteral("Wed, 16 Dec 2026 12:00:00 +0900"), QStringLiteral("見本"));
        }
        for (const char* q : {"見", "見積", "御見積書", "e", "アイカ", "存在しない"}) {
            const QStringList terms = search::splitTerms(QString::fromUtf8(q));
            const QString all = where(s->find(terms));
            const qsizetype total = all.isEmpty() ? 0 : all.count(u'\n') + 1;
            for (size_t newest : {size_t(1), size_t(2), size_t(100)}) {
                search::FindOptions options;
                options.newest = newest;
                const search::Answer a = s->answer(terms, options);
                const QString got = where(a.hits);
                // The newest hits in the order of the whole answer, at least as many as asked for.
                EXPECT_TRUE(all.startsWith(got)) << q << " newest " << newest << ":\n" << got.toStdString();
                EXPECT_GE(qsizetype(a.hits.size()), std::min<qsizetype>(qsizetype(newest), total)) << q;
                if (a.complete || qsizetype(newest) >= total) {
                    EXPECT_EQ(got, all) << q << " newest " << newest;
                }
            }
            std::atomic_bool stop{true};
            search::FindOptions cancelled;
            cancelled.cancel = &stop;
            if (total > 0) {
                EXPECT_FALSE(s->answer(terms, cancelled).complete) << q;
            }
            stop = false;
            const search::Answer whole = s->answer(terms, cancelled);
            EXPECT_TRUE(whole.complete) << q;
            EXPECT_EQ(where(whole.hits), all) << q;
        }
    }
}

TEST(SearchIndex, StaysCurrentThroughAppendMarkAndCompaction) {
    IndexedFolder f;
    auto s = search::openSearch(f.folder);
    ASSERT_TRUE(prepared(*s));
    // Appended through the store: the index is told, and the new record is read from the box until the next
    // prepare indexes it (that one alone).
    addMail(f.folder, 3, QStringLiteral("新着の御見積"), QStringLiteral("new@example.jp"),
            QStringLiteral("Wed, 16 Dec 2026 12:00:00 +0900"), QStringLiteral("山田様 ありがとうございます"));
    EXPECT_FALSE(s->ready());
    f.expectAllAsOracle(*s, "after an append");
    EXPECT_TRUE(where(s->find({QStringLiteral("新着")})).startsWith(QStringLiteral("vbmdata3.data#4 ")));
    ASSERT_TRUE(prepared(*s));
    EXPECT_TRUE(s->ready());
    // Marked deleted: never found from then on, though it is still in the file; the index follows the mark.
    ASSERT_TRUE(f.folder.mailbox(3).markDeleted(1).ok());
    EXPECT_TRUE(s->ready());
    EXPECT_FALSE(where(s->find({QStringLiteral("御見積書のご送付")})).contains(QStringLiteral("vbmdata3.data#1 ")));
    f.expectAllAsOracle(*s, "after a mark");
    // Compacted: records renumbered in the index as in the box.
    ASSERT_TRUE(f.folder.mailbox(3).CompactFile().ok());
    EXPECT_TRUE(s->ready());
    f.expectAllAsOracle(*s, "after a compaction");
    EXPECT_TRUE(where(s->find({QStringLiteral("打合せ")})).startsWith(QStringLiteral("vbmdata3.data#2 ")));
    EXPECT_TRUE(where(s->find({QStringLiteral("新着")})).startsWith(QStringLiteral("vbmdata3.data#3 ")));
    // A sent mark rewritten in place (Reserved only) changes nothing that is searched.
    Record r = *f.folder.sentHistory().read(1).value();
    r.setText(fields::Reserved, QStringLiteral("S"));
    ASSERT_TRUE(f.folder.sentHistory().write(1, r).ok());
    EXPECT_TRUE(s->ready());
    f.expectAllAsOracle(*s, "after a sent mark");
    // A record rewritten in place with other text is read from the box until the next prepare.
    r.setText(fields::Subject, QStringLiteral("書き換えた"));
    ASSERT_TRUE(f.folder.sentHistory().write(1, r).ok());
    EXPECT_FALSE(s->ready());
    f.expectAllAsOracle(*s, "after a rewrite");
    EXPECT_EQ(s->find({QStringLiteral("書き換え")}).size(), 1u);
    ASSERT_TRUE(prepared(*s));
    EXPECT_TRUE(s->ready());
    f.expectAllAsOracle(*s, "prepared after the rewrite");
}

TEST(SearchIndex, AppendsNotedButNeverWrittenOnlyMakeTheBoxReadAgain) {
    IndexedFolder f;
    auto s = search::openSearch(f.folder);
    ASSERT_TRUE(prepared(*s));
    // Appends in a row are noted in memory; once written (as a search of this process does first) the index
    // describes the box as it is.
    for (int i = 0; i < 3; ++i)
        addMail(f.folder, 3, QStringLiteral("続けて届いた%1").arg(i), QStringLiteral("run@example.jp"),
                QStringLiteral("Wed, 16 Dec 2026 12:0%1:00 +0900").arg(i), QStringLiteral("見積の続き"));
    search::writeIndexNotes();
    EXPECT_TRUE(indexMatches(f.folder, 3));
    f.expectAllAsOracle(*s, "after appends in a row");

    // Another process appends and dies before its notes are written: the index no longer describes the box,
    // which is read instead, and the next prepare brings the index up to date.
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        Record r(kMailRecord);
        r.setText(fields::Subject, QStringLiteral("消えた書き手の御見積"));
        r.setText(fields::From, QStringLiteral("lost@example.jp"));
        r.setText(fields::Date, QStringLiteral("Thu, 17 Dec 2026 08:00:00 +0900"));
        r.setText(fields::Body, QStringLiteral("山田様"));
        std::_Exit(f.folder.mailbox(3).append(r).ok() ? 0 : 1);  // no destructors: the notes die with it
    }
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    EXPECT_FALSE(indexMatches(f.folder, 3));
    EXPECT_EQ(where(s->find({QStringLiteral("消えた書き手")})).section(u' ', 0, 0), QStringLiteral("vbmdata3.data#7"));
    f.expectAllAsOracle(*s, "after a writer died with its notes");
    ASSERT_TRUE(prepared(*s));
    EXPECT_TRUE(s->ready());
    EXPECT_TRUE(indexMatches(f.folder, 3));
    f.expectAllAsOracle(*s, "prepared after the lost notes");
}

// Bytes written into a box by another program, as RecordFile would never tell anybody.
void writeBehindTheBack(const QString& path, qint64 offset, const QByteArray& bytes) {
    const int fd = ::open(QFile::encodeName(path).constData(), O_WRONLY);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(::pwrite(fd, bytes.constData(), size_t(bytes.size()), offset), bytes.size());
    ::close(fd);
}

TEST(SearchIndex, ABoxChangedBehindTheProgramsBackIsReadFromTheBox) {
    IndexedFolder f;
    auto s = search::openSearch(f.folder);
    ASSERT_TRUE(prepared(*s));
    const QString box3 = f.folder.mailboxPath(3);
    // Another program rewrites the subject of record 3 in place: same size, the index is not told.
    writeBehindTheBack(box3, 2 * kMailRecord.length, Cp932::fitField(QStringLiteral("差し替えた件名"), 100));
    EXPECT_FALSE(s->ready());
    EXPECT_EQ(where(s->find({QStringLiteral("差し替え")})).section(u' ', 0, 0), QStringLiteral("vbmdata3.data#3"));
    EXPECT_EQ(where(s->find({QStringLiteral("打合せ")})), QString());
    f.expectAllAsOracle(*s, "changed behind its back");
    // ... and sets a Flag 0 of its own.
    writeBehindTheBack(box3, kMailRecord.length + kMailRecord.length - 2, QByteArray(2, '\0'));
    f.expectAllAsOracle(*s, "a mark behind its back");
    ASSERT_TRUE(prepared(*s));
    EXPECT_TRUE(s->ready());
    f.expectAllAsOracle(*s, "prepared again");

    // A compaction by another program: a new file renamed over the box, record 1 gone.
    QFile in(box3);
    ASSERT_TRUE(in.open(QIODevice::ReadOnly));
    const QByteArray all = in.readAll();
    in.close();
    QFile out(box3 + QStringLiteral(".new"));
    ASSERT_TRUE(out.open(QIODevice::WriteOnly));
    out.write(all.mid(kMailRecord.length));
    out.close();
    ASSERT_EQ(::rename(QFile::encodeName(out.fileName()).constData(), QFile::encodeName(box3).constData()), 0);
    f.expectAllAsOracle(*s, "compacted behind its back");
    ASSERT_TRUE(prepared(*s));
    f.expectAllAsOracle(*s, "compacted, prepared");

    // The index deleted, then a file that is no index in its place.
    QFile::remove(f.folder.dataFile(QStringLiteral("search.db")));
    QFile::remove(f.folder.dataFile(QStringLiteral("search.db-wal")));
    QFile::remove(f.folder.dataFile(QStringLiteral("search.db-shm")));
    auto fresh = search::openSearch(f.folder);
    f.expectAllAsOracle(*fresh, "index deleted");
    QFile junk(f.folder.dataFile(QStringLiteral("search.db")));
    ASSERT_TRUE(junk.open(QIODevice::WriteOnly));
    junk.write(QByteArray(8192, 'x'));
    junk.close();
    auto onJunk = search::openSearch(f.folder);
    f.expectAllAsOracle(*onJunk, "junk index");
    ASSERT_TRUE(prepared(*onJunk)) << onJunk->lastError().toStdString();
    EXPECT_TRUE(onJunk->ready());
    f.expectAllAsOracle(*onJunk, "junk replaced");
}

TEST(SearchIndex, AnEmptyBoxAndAFullOne) {
    TempProgramFolder tmp;
    const ProgramFolder& folder = tmp.folder;
    // Mailbox 2 holds 32,767 records: written sparse (Subject, LineEnd and Flag only), as the store lays them out.
    const QString box2 = folder.mailboxPath(2);
    const int fd = ::open(QFile::encodeName(box2).constData(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(::ftruncate(fd, qint64(RecordFile::kMaxRecords) * kMailRecord.length), 0);
    for (int k = 1; k <= RecordFile::kMaxRecords; ++k) {
        const qint64 at = qint64(k - 1) * kMailRecord.length;
        const QByteArray subject = Cp932::fitField(QStringLiteral("件名%1 %2").arg(k).arg(k % 7 == 0 ? QStringLiteral("七の倍数") : QString()), 100);
        ASSERT_EQ(::pwrite(fd, subject.constData(), 100, at), 100);
        ASSERT_EQ(::pwrite(fd, "\r\n\x01\x00", 4, at + kMailRecord.length - 4), 4);
    }
    ::close(fd);
    ASSERT_EQ(folder.mailbox(2).wholeCount(), RecordFile::kMaxRecords);
    auto s = search::openSearch(folder);
    ASSERT_TRUE(prepared(*s));
    EXPECT_TRUE(s->ready());
    for (const char* q : {"七の倍数", "件名32767", "件名1", "件", "32767", "存在しない"}) {
        const QStringList terms = search::splitTerms(QString::fromUtf8(q));
        const auto hits = s->find(terms);
        EXPECT_EQ(where(hits).toStdString(), oracle(folder, terms).toStdString()) << q;
        if (QByteArray(q) == "七の倍数") {
            EXPECT_EQ(hits.size(), size_t(RecordFile::kMaxRecords / 7));
        }
        if (QByteArray(q) == "件名32767") {
            ASSERT_EQ(hits.size(), 1u);
            EXPECT_EQ(hits[0].n, 32767);
        }
        // The newest few of many are found by walking the rows newest first: the start of the whole answer.
        search::FindOptions options;
        options.newest = 200;
        const search::Answer first = s->answer(terms, options);
        const QString whole = where(hits), got = where(first.hits);
        EXPECT_TRUE(whole.startsWith(got)) << q;
        EXPECT_GE(first.hits.size(), std::min<size_t>(200, hits.size())) << q;
        if (first.complete) {
            EXPECT_EQ(got, whole) << q;
        }
    }
    // The empty boxes (all but mailbox 2) gave nothing and took nothing.
    EXPECT_TRUE(s->find({QStringLiteral("件名")}, {QStringLiteral("vbmdata1.data")}).empty());
}

TEST(Folding, TheShortcutFoldsAsUnicodeDoes) {
    // Every character code page 932 holds, alone and beside characters of each kind (a mark after it may
    // compose with it), folded with the shortcut and by the tables.
    QString all;
    for (int lead = 0; lead < 256; ++lead) {
        if (!Cp932::isLeadByte(uchar(lead))) {
            all += Cp932::decode(QByteArray(1, char(lead)));
            continue;
        }
        for (int trail = 0x40; trail <= 0xFC; ++trail) {
            const char pair[2] = {char(lead), char(trail)};
            all += Cp932::decode(pair, 2);
        }
    }
    const QString neighbours = QStringLiteral("あｶﾞﾟ゛A①㈱ー\u3099");
    int compared = 0;
    for (QChar c : all) {
        for (QChar n : neighbours) {
            for (const QString& text : {QString(c), QString(c) + n, QString(n) + c, QString(n) + c + n}) {
                ++compared;
                ASSERT_EQ(search::fold(text), search::foldByUnicode(text)) << QString(text).toStdString();
            }
        }
    }
    EXPECT_GT(compared, 7000 * 4);
    EXPECT_EQ(search::fold(QStringLiteral("ＡＢＣ ｶﾀｶﾅ １２３ ① ㈱ ﾊﾞﾅﾅ")),
              QStringLiteral("abc カタカナ 123 1 (株) バナナ"));
}

TEST(Folding, StraightFromTheBoxesBytesAsThroughTheirText) {
    // Every character of code page 932 (every byte alone, every lead byte with every trail byte) beside
    // neighbours that fold on their own or not (marks that compose with the character before them), and bytes
    // that are no character: the fold straight from the bytes is the fold of their decoded text.
    std::vector<QByteArray> chars;
    for (int lead = 0; lead < 256; ++lead) {
        chars.push_back(QByteArray(1, char(lead)));
        if (!Cp932::isLeadByte(uchar(lead))) continue;
        for (int trail = 0x40; trail <= 0xFC; ++trail) chars.push_back(QByteArray{char(lead), char(trail)});
    }
    const QByteArray neighbours[] = {"\x82\xa0", "\xb6", "\xde", "\xdf", "A", "z", "\x87\x40", "\x87\x8a", "\x87\x8d",
                                     "\x81\x5b", "\x81\x20", "\x81", "\x80", "\xa0", "\xfd", "\x82\xcd\xde"};
    int compared = 0;
    for (const QByteArray& c : chars) {
        for (const QByteArray& n : neighbours) {
            for (const QByteArray& bytes : {c, c + n, n + c, n + c + n}) {
                ++compared;
                ASSERT_EQ(search::foldCp932(bytes.constData(), bytes.size()),
                          search::fold(Cp932::decode(bytes)).toUtf8())
                    << bytes.toHex().toStdString();
            }
        }
    }
    EXPECT_GT(compared, 7000 * 4 * 15);
    const char typed[] = "\x82\x60\x82\x61 \xb6\xc0\xb6\xc5 \x87\x40 \x87\x8a";  // ＡＢ ｶﾀｶﾅ ① ㈱
    EXPECT_EQ(search::foldCp932(typed, qsizetype(sizeof typed - 1)),
              QStringLiteral("ab カタカナ 1 (株)").toUtf8());
}

}  // namespace
