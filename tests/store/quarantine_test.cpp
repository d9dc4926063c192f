// The quarantine of spam mail: entries written whole, read back, removed, and dropped by age and size.
#include "store/Quarantine.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

using store::Quarantine;

namespace {

const QDateTime kNow = QDateTime(QDate(2026, 12, 13), QTime(10, 0), Qt::UTC);

TEST(Quarantine, KeepsRawBytesAndTheirTextsOldestFirst) {
    QTemporaryDir dir;
    const Quarantine q(dir.filePath(QStringLiteral("quarantine")));
    EXPECT_EQ(q.count(), 0);  // no folder yet
    // Hostile texts: line breaks, percent signs, a NUL-free binary body.
    QByteArray raw = "Subject: x\r\n\r\n";
    for (int b = 0; b < 256; ++b) raw.append(char(b));
    ASSERT_TRUE(q.add(raw, QStringLiteral("未承諾広告"), QStringLiteral("a <a@example.jp>"),
                      QStringLiteral("100%\n\nSubject: forged"), kNow)
                    .ok());
    ASSERT_TRUE(q.add("second\n\nmail", QStringLiteral(" "), QString(), QString(), kNow.addSecs(1)).ok());
    // A file left half-written by a crash is not an entry.
    QFile part(QDir(q.folder()).filePath(QStringLiteral("000000000000001-1-000000.spam.part")));
    ASSERT_TRUE(part.open(QIODevice::WriteOnly));
    part.write("Tarnwick-Quarantine: 1\nDate: ");
    part.close();

    auto all = q.entries();
    ASSERT_TRUE(all.ok());
    ASSERT_EQ(all->size(), 2);
    EXPECT_EQ(all->at(0).keyword, QStringLiteral("未承諾広告"));
    EXPECT_EQ(all->at(0).sender, QStringLiteral("a <a@example.jp>"));
    EXPECT_EQ(all->at(0).subject, QStringLiteral("100%\n\nSubject: forged"));
    EXPECT_EQ(all->at(0).kept, kNow);
    EXPECT_EQ(q.raw(all->at(0)).value(), raw);
    EXPECT_EQ(q.raw(all->at(1)).value(), QByteArray("second\n\nmail"));

    // Ids do not shift when an entry leaves, and are never given again.
    const int first = all->at(0).id, second = all->at(1).id;
    EXPECT_LT(first, second);
    ASSERT_TRUE(q.remove(all->at(0)).ok());
    EXPECT_EQ(q.count(), 1);
    EXPECT_FALSE(q.find(first).value().has_value());
    EXPECT_EQ(q.raw(*q.find(second).value()).value(), QByteArray("second\n\nmail"));
    ASSERT_TRUE(q.remove(*q.find(second).value()).ok());
    const auto third = q.add("third", QString(), QString(), QString(), kNow.addSecs(2));
    ASSERT_TRUE(third.ok());
    EXPECT_GT(third->id, second);
}

// Files kept by an earlier version (named by the time they were kept) get ids in that order and stay readable.
TEST(Quarantine, GivesOlderFilesIdsInTheOrderTheyWereKept) {
    QTemporaryDir dir;
    const Quarantine q(dir.filePath(QStringLiteral("quarantine")));
    ASSERT_TRUE(QDir().mkpath(q.folder()));
    for (const char* name : {"000001765620000000-77-000001.spam", "000001765610000000-77-000000.spam"}) {
        QFile f(QDir(q.folder()).filePath(QString::fromLatin1(name)));
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(QByteArray("Tarnwick-Quarantine: 1\nDate: 2026-12-13T10:00:00.000Z\nSubject: ") + name + "\n\nraw " +
                name);
    }
    const auto first = q.find(1);
    ASSERT_TRUE(first.ok());
    ASSERT_TRUE(first->has_value());
    EXPECT_EQ(q.raw(**first).value(), QByteArray("raw 000001765610000000-77-000000.spam"));
    const auto added = q.add("new", QString(), QString(), QStringLiteral("new"), kNow);
    ASSERT_TRUE(added.ok());
    EXPECT_EQ(added->id, 3);
    const auto all = q.entries();
    ASSERT_EQ(all->size(), 3);
    EXPECT_EQ(all->at(1).subject, QStringLiteral("000001765620000000-77-000001.spam"));
}

TEST(Quarantine, DropsWhatIsOlderThanThirtyDaysAndSmallMailBeyondFiftyMegabytesOldestFirst) {
    QTemporaryDir dir;
    const Quarantine q(dir.filePath(QStringLiteral("quarantine")));
    ASSERT_TRUE(q.add("old", QStringLiteral("k1"), QString(), QStringLiteral("old"), kNow.addDays(-31)).ok());
    ASSERT_TRUE(q.add("recent", QStringLiteral("k2"), QString(), QStringLiteral("recent"), kNow.addDays(-29)).ok());
    ASSERT_EQ(q.count(), 2);  // nothing is too old yet, seen from then
    const auto now = q.add("now", QStringLiteral("k3"), QString(), QStringLiteral("now"), kNow);
    ASSERT_TRUE(now.ok());
    ASSERT_EQ(now->pruned.size(), 1);
    EXPECT_EQ(now->pruned[0].subject, QStringLiteral("old"));
    EXPECT_EQ(now->pruned[0].reason, Quarantine::Pruned::Age);
    auto all = q.entries();
    ASSERT_EQ(all->size(), 2);
    EXPECT_EQ(all->at(0).subject, QStringLiteral("recent"));

    // Size: mails of 4 MB each; once they pass 50 MB together the oldest go, one for each new one.
    const QByteArray small(4 * 1024 * 1024, 'x');
    int pushedOut = 0;
    for (int i = 0; i < 14; ++i) {
        const auto r = q.add(small, QStringLiteral("s"), QString(), QStringLiteral("s%1").arg(i), kNow.addSecs(i + 1));
        ASSERT_TRUE(r.ok());
        ASSERT_TRUE(r->kept);
        pushedOut += int(r->pruned.size());
    }
    all = q.entries();
    qint64 total = 0;
    for (const auto& e : *all) total += e.size;
    EXPECT_LE(total, Quarantine::kMaxBytes);
    EXPECT_EQ(all->last().subject, QStringLiteral("s13"));
    EXPECT_EQ(all->size() + pushedOut, 16);
    EXPECT_GT(pushedOut, 0);
    const auto log = q.prunedLog();
    ASSERT_EQ(log->size(), 1 + pushedOut);  // every mail that went, for age or size, is in the log
    EXPECT_EQ(log->at(0).subject, QStringLiteral("old"));
    EXPECT_EQ(log->at(1).subject, QStringLiteral("recent"));
    EXPECT_EQ(log->at(1).reason, Quarantine::Pruned::Size);
}

// A mail larger than a small one never pushes the others out: kept beside them while the disk has room for
// it twice, else not kept at all (the caller leaves it on the server), the others untouched either way.
TEST(Quarantine, ABigMailNeverPushesOutTheOthers) {
    QTemporaryDir dir;
    const Quarantine q(dir.filePath(QStringLiteral("quarantine")));
    for (int i = 0; i < 3; ++i)
        ASSERT_TRUE(q.add("small", QStringLiteral("k"), QString(), QStringLiteral("s%1").arg(i), kNow).ok());
    const QByteArray huge(Quarantine::kMaxBytes + 1, 'y');
    struct Case {
        qint64 free;
        bool kept;
    };
    for (const Case c : {Case{2 * huge.size() - 1, false}, Case{-1, false}, Case{4 * huge.size(), true}}) {
        SCOPED_TRACE(c.free);
        store::setQuarantineFreeSpaceProbe([&](const QString&) { return c.free; });
        const auto r = q.add(huge, QStringLiteral("huge"), QString(), QStringLiteral("huge"), kNow.addSecs(10));
        store::setQuarantineFreeSpaceProbe(nullptr);
        ASSERT_TRUE(r.ok());
        EXPECT_EQ(r->kept, c.kept);
        EXPECT_TRUE(r->pruned.isEmpty());
        const auto all = q.entries();
        ASSERT_EQ(all->size(), c.kept ? 4 : 3);
        for (int i = 0; i < 3; ++i) EXPECT_EQ(all->at(i).subject, QStringLiteral("s%1").arg(i));
    }
    // A small mail after it pushes out small ones only, and only what it needs: the big one stays.
    const auto r = q.add("small", QStringLiteral("k"), QString(), QStringLiteral("s3"), kNow.addSecs(20));
    ASSERT_TRUE(r.ok());
    EXPECT_TRUE(r->pruned.isEmpty());
    EXPECT_EQ(q.count(), 5);
}

}  // namespace
