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
    EXPECT_EQ(q.raw(1).value(), raw);
    EXPECT_EQ(q.raw(2).value(), QByteArray("second\n\nmail"));
    EXPECT_FALSE(q.raw(3).ok());

    ASSERT_TRUE(q.remove(1).ok());
    EXPECT_EQ(q.count(), 1);
    EXPECT_EQ(q.raw(1).value(), QByteArray("second\n\nmail"));
}

TEST(Quarantine, DropsWhatIsOlderThanThirtyDaysAndBeyondFiftyMegabytesOldestFirst) {
    QTemporaryDir dir;
    const Quarantine q(dir.filePath(QStringLiteral("quarantine")));
    ASSERT_TRUE(q.add("old", QStringLiteral("k1"), QString(), QStringLiteral("old"), kNow.addDays(-31)).ok());
    ASSERT_TRUE(q.add("recent", QStringLiteral("k2"), QString(), QStringLiteral("recent"), kNow.addDays(-29)).ok());
    ASSERT_EQ(q.count(), 2);  // nothing is too old yet, seen from then
    ASSERT_TRUE(q.add("now", QStringLiteral("k3"), QString(), QStringLiteral("now"), kNow).ok());
    auto all = q.entries();
    ASSERT_EQ(all->size(), 2);
    EXPECT_EQ(all->at(0).subject, QStringLiteral("recent"));

    // Size: three mails of 20 MB; the third pushes the total over 50 MB and the oldest go first.
    const QByteArray big(20 * 1024 * 1024, 'x');
    for (int i = 0; i < 3; ++i)
        ASSERT_TRUE(
            q.add(big, QStringLiteral("big"), QString(), QStringLiteral("big%1").arg(i), kNow.addSecs(i + 1)).ok());
    all = q.entries();
    ASSERT_EQ(all->size(), 2);
    EXPECT_EQ(all->at(0).subject, QStringLiteral("big1"));
    EXPECT_EQ(all->at(1).subject, QStringLiteral("big2"));

    // A single mail beyond the limit is still kept when it is the one just added.
    const QByteArray huge(Quarantine::kMaxBytes + 1, 'y');
    ASSERT_TRUE(q.add(huge, QStringLiteral("huge"), QString(), QStringLiteral("huge"), kNow.addSecs(10)).ok());
    all = q.entries();
    ASSERT_EQ(all->size(), 1);
    EXPECT_EQ(all->at(0).subject, QStringLiteral("huge"));
}

}  // namespace
