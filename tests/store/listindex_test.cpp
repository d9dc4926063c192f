#include "store/ListIndex.h"
#include "TempFolder.h"
#include "store/Cp932.h"
#include "store/RecordFile.h"

#include <gtest/gtest.h>

#include <QCryptographicHash>
#include <QFile>
#include <QFileInfo>

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <functional>
#include <ostream>

// Failures show list rows as text.
void PrintTo(const QString& text, std::ostream* os) { *os << '"' << text.toStdString() << '"'; }

using namespace store;
using Source = ListIndex::Source;
using Reason = ListIndex::Reason;

namespace {

Record mail(int i, const QString& tag = QString()) {
    Record r(kMailRecord);
    r.setText(fields::Subject, QStringLiteral("件名 %1 %2").arg(i).arg(tag));
    r.setText(fields::Date, QStringLiteral("2026/12/13 10:%1:00").arg(i % 60, 2, 10, QLatin1Char('0')));
    r.setText(fields::From, QStringLiteral("差出人%1 <s%1@example.jp>").arg(i % 7));
    r.setText(fields::Body, QStringLiteral("本文 %1").arg(i));
    return r;
}

Record sent(int i) {
    Record r(kSentRecord);
    r.setText(fields::Subject, QStringLiteral("送信 %1").arg(i));
    r.setText(fields::To, QStringLiteral("to%1@example.jp").arg(i));
    r.setText(fields::Body, QStringLiteral("本文"));
    r.setText(fields::Date, QStringLiteral("2026/12/13 11:%1").arg(i));
    return r;
}

// What a list shows of every record, read the slow way: whole records, straight from the box.
QStringList truth(const RecordFile& box) {
    QStringList rows;
    const QList<FieldName> listed = ListIndex::listedFields(box.layout());
    const auto all = box.readAll();
    EXPECT_TRUE(all.ok());
    if (!all) return rows;
    for (const Record& r : all.value()) {
        QStringList cells;
        for (FieldName f : listed) cells << r.rawText(f);
        rows << cells.join(u'|');
    }
    return rows;
}

QStringList shown(const RecordFile& box, const ListFields& rows) {
    QStringList out;
    const QList<FieldName> listed = ListIndex::listedFields(box.layout());
    for (int r = 0; r < rows.rows; ++r) {
        QStringList cells;
        for (FieldName f : listed) cells << rows.text(r, *box.layout().field(f));
        out << cells.join(u'|');
    }
    return out;
}

struct Loaded {
    ListIndex::Outcome outcome;
    QStringList rows;
};

Loaded load(const RecordFile& box) {
    Loaded l;
    auto rows = ListIndex(box).load(&l.outcome);
    EXPECT_TRUE(rows.ok()) << qPrintable(rows.error().message());
    if (rows) l.rows = shown(box, *rows);
    return l;
}

QByteArray digest(const QString& path) {
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly)) return {};
    return QCryptographicHash::hash(f.readAll(), QCryptographicHash::Sha256);
}

// Writes a Subject into record k (1-based) the way another program would: open, seek, write, close.
void foreignSubject(const QString& path, int k, const QString& subject) {
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::ReadWrite));
    ASSERT_TRUE(f.seek(qint64(k - 1) * kMailRecord.length));
    ASSERT_EQ(f.write(Cp932::fitField(subject, 100)), 100);
}

struct Box {
    TempProgramFolder p;
    RecordFile file = p.folder.mailbox(3);
    explicit Box(int mails) {
        for (int i = 1; i <= mails; ++i) EXPECT_TRUE(file.append(mail(i)));
    }
    bool fine() const { return ListIndex::finelyTimed(p.folder.dataFolder()); }
};

}  // namespace

TEST(ListIndex, BuiltOnFirstUseThenUsedWhileTheBoxStaysAsItIs) {
    Box b(40);
    const QByteArray before = digest(b.file.path());
    const Loaded first = load(b.file);
    EXPECT_EQ(first.outcome.source, Source::Rebuilt);
    EXPECT_EQ(first.outcome.reason, Reason::Missing);
    EXPECT_EQ(first.rows, truth(b.file));
    EXPECT_EQ(first.rows.size(), 40);
    EXPECT_TRUE(QFileInfo::exists(ListIndex::pathFor(b.file.path())));
    EXPECT_EQ(QFileInfo(ListIndex::pathFor(b.file.path())).fileName(), QStringLiteral("vbmdata3.idx"));

    if (!b.fine()) GTEST_SKIP() << "coarse file times: an index this fresh is rebuilt at its next use";
    const Loaded second = load(b.file);
    EXPECT_EQ(second.outcome.source, Source::Index);
    EXPECT_EQ(second.rows, first.rows);
    // The box itself is never written by the index.
    EXPECT_EQ(digest(b.file.path()), before);
}

TEST(ListIndex, FollowsAppendsWritesDeletionMarksAndCompactions) {
    Box b(30);
    (void)load(b.file);
    if (!b.fine()) GTEST_SKIP() << "coarse file times: the index is rebuilt after each change instead";
    struct Step {
        const char* what;
        std::function<void()> change;
    };
    const Step steps[] = {
        {"append", [&] { ASSERT_TRUE(b.file.append(mail(31, QStringLiteral("new")))); }},
        {"write in place", [&] { ASSERT_TRUE(b.file.write(5, mail(5, QStringLiteral("changed")))); }},
        {"write at the end", [&] { ASSERT_TRUE(b.file.write(b.file.nextRecordNumber(), mail(32))); }},
        {"mark deleted",
         [&] {
             ASSERT_TRUE(b.file.markDeleted(2));
             ASSERT_TRUE(b.file.markDeleted(31));
         }},
        {"compact", [&] { ASSERT_TRUE(b.file.CompactFile()); }},
        {"delete all",
         [&] {
             for (int k = 1; k <= b.file.wholeCount(); ++k) ASSERT_TRUE(b.file.markDeleted(k));
             ASSERT_TRUE(b.file.CompactFile());
         }},
        {"append to the empty box", [&] { ASSERT_TRUE(b.file.append(mail(1))); }},
    };
    for (const Step& s : steps) {
        s.change();
        const Loaded l = load(b.file);
        EXPECT_EQ(l.outcome.source, Source::Index) << s.what << " reason " << int(l.outcome.reason);
        EXPECT_EQ(l.rows, truth(b.file)) << s.what;
    }
    const QStringList rows = truth(b.file);
    ASSERT_EQ(rows.size(), 1);
    EXPECT_TRUE(rows[0].startsWith(QStringLiteral("件名 1 "))) << qPrintable(rows[0]);
}

TEST(ListIndex, SentHistoryListsSubjectRecipientAndTheDateBehindTheBody) {
    TempProgramFolder p;
    const RecordFile history = p.folder.sentHistory();
    for (int i = 1; i <= 5; ++i) ASSERT_TRUE(history.write(history.nextRecordNumber(), sent(i)));
    const Loaded first = load(history);
    EXPECT_EQ(first.rows, truth(history));
    ASSERT_EQ(first.rows.size(), 5);
    EXPECT_TRUE(first.rows[2].contains(QStringLiteral("to3@example.jp"))) << qPrintable(first.rows[2]);
    EXPECT_TRUE(first.rows[2].endsWith(QStringLiteral("2026/12/13 11:3") + QString(75, u' ')));
    ASSERT_TRUE(history.write(history.nextRecordNumber(), sent(6)));
    EXPECT_EQ(load(history).rows, truth(history));
}

// Every way a box can change behind the program's back ends in a rebuilt index that lists the box as it is.
TEST(ListIndex, RebuiltWhenTheBoxChangedBehindItsBack) {
    struct Case {
        const char* what;
        Reason reason;
        std::function<void(Box&)> change;
    };
    const Case cases[] = {
        {"record rewritten in place", Reason::Changed,
         [](Box& b) { foreignSubject(b.file.path(), 7, QStringLiteral("書き換えた件名")); }},
        {"record rewritten, modification time put back", Reason::Changed,
         [](Box& b) {
             struct stat st {};
             ASSERT_EQ(::stat(QFile::encodeName(b.file.path()).constData(), &st), 0);
             foreignSubject(b.file.path(), 7, QStringLiteral("書き換えた件名"));
             const timespec times[2] = {st.st_atim, st.st_mtim};
             ASSERT_EQ(::utimensat(AT_FDCWD, QFile::encodeName(b.file.path()).constData(), times, 0), 0);
         }},
        // A change of the program's own after the foreign one must not vouch for the foreign one.
        {"record rewritten in place, then a mail appended here", Reason::Changed,
         [](Box& b) {
             foreignSubject(b.file.path(), 7, QStringLiteral("書き換えた件名"));
             ASSERT_TRUE(b.file.append(mail(21)));
         }},
        {"record rewritten in place, then one written here", Reason::Changed,
         [](Box& b) {
             foreignSubject(b.file.path(), 7, QStringLiteral("書き換えた件名"));
             ASSERT_TRUE(b.file.write(3, mail(3, QStringLiteral("here"))));
         }},
        {"record rewritten in place, then one marked deleted here", Reason::Changed,
         [](Box& b) {
             foreignSubject(b.file.path(), 7, QStringLiteral("書き換えた件名"));
             ASSERT_TRUE(b.file.markDeleted(2));
         }},
        {"record rewritten in place, then the box compacted here", Reason::Changed,
         [](Box& b) {
             ASSERT_TRUE(b.file.markDeleted(2));
             foreignSubject(b.file.path(), 7, QStringLiteral("書き換えた件名"));
             ASSERT_TRUE(b.file.CompactFile());
         }},
        {"records appended", Reason::Changed,
         [](Box& b) {
             QFile f(b.file.path());
             ASSERT_TRUE(f.open(QIODevice::Append));
             f.write(mail(99).bytes());
             f.write(mail(100).bytes());
         }},
        {"last record cut off", Reason::Changed,
         [](Box& b) { ASSERT_TRUE(QFile::resize(b.file.path(), 19 * kMailRecord.length)); }},
        {"file replaced by one of the same size", Reason::Changed,
         [](Box& b) {
             const QString other = b.file.path() + QStringLiteral(".other");
             {
                 QFile f(other);
                 ASSERT_TRUE(f.open(QIODevice::WriteOnly));
                 for (int i = 1; i <= 20; ++i) f.write(mail(i, QStringLiteral("replaced")).bytes());
             }
             ASSERT_EQ(::rename(QFile::encodeName(other).constData(), QFile::encodeName(b.file.path()).constData()), 0);
         }},
        {"index deleted", Reason::Missing, [](Box& b) { QFile::remove(ListIndex::pathFor(b.file.path())); }},
        {"index row damaged", Reason::Damaged,
         [](Box& b) {
             QFile f(ListIndex::pathFor(b.file.path()));
             ASSERT_TRUE(f.open(QIODevice::ReadWrite));
             ASSERT_TRUE(f.seek(f.size() - 5));
             f.write("X");
         }},
        {"index cut short", Reason::Damaged,
         [](Box& b) { ASSERT_TRUE(QFile::resize(ListIndex::pathFor(b.file.path()), 200)); }},
        {"index header damaged", Reason::Damaged,
         [](Box& b) {
             QFile f(ListIndex::pathFor(b.file.path()));
             ASSERT_TRUE(f.open(QIODevice::ReadWrite));
             ASSERT_TRUE(f.seek(20));
             f.write("\x7f");
         }},
        {"index of another box", Reason::Changed,
         [](Box& b) {
             const RecordFile other = b.p.folder.mailbox(4);
             for (int i = 1; i <= 20; ++i) ASSERT_TRUE(other.append(mail(i, QStringLiteral("other"))));
             (void)ListIndex(other).load();
             QFile::remove(ListIndex::pathFor(b.file.path()));
             ASSERT_TRUE(QFile::copy(ListIndex::pathFor(other.path()), ListIndex::pathFor(b.file.path())));
         }},
    };
    for (const Case& c : cases) {
        Box b(20);
        (void)load(b.file);
        if (b.fine()) {
            ASSERT_EQ(load(b.file).outcome.source, Source::Index) << c.what;
        }
        c.change(b);
        const Loaded l = load(b.file);
        EXPECT_EQ(l.outcome.source, Source::Rebuilt) << c.what;
        if (b.fine()) {
            EXPECT_EQ(l.outcome.reason, c.reason) << c.what << " reason " << int(l.outcome.reason);
        }
        EXPECT_EQ(l.rows, truth(b.file)) << c.what;
        if (b.fine()) {
            EXPECT_EQ(load(b.file).outcome.source, Source::Index) << c.what << ": rebuilt index not used";
        }
    }
}

// A change the box's times do not show (a coarse clock, a copy that kept them) is caught by the records
// compared on every use: all of a small box, the first and the last of a large one.
TEST(ListIndex, TheSampleCatchesAChangeTheTimesDoNotShow) {
    for (const auto& [mails, record] : {std::pair{16, 9}, std::pair{500, 500}, std::pair{500, 1}}) {
        Box b(mails);
        (void)load(b.file);
        struct stat st {};
        ASSERT_EQ(::stat(QFile::encodeName(b.file.path()).constData(), &st), 0);
        foreignSubject(b.file.path(), record, QStringLiteral("時刻に出ない変更"));
        ListIndex::setBoxStatHook([st](struct stat& seen) {
            seen.st_mtim = st.st_mtim;
            seen.st_ctim = st.st_ctim;
        });
        const Loaded l = load(b.file);
        ListIndex::setBoxStatHook({});
        if (b.fine()) {
            EXPECT_EQ(l.outcome.reason, Reason::Sample) << mails << "/" << record;
        }
        EXPECT_EQ(l.outcome.source, Source::Rebuilt);
        EXPECT_EQ(l.rows, truth(b.file)) << mails << "/" << record;
    }
}

// A compaction killed at each of its steps: once the companion is resolved, the list shows the box as it is,
// and an index is used only when it describes the file in place.
TEST(ListIndex, CompactionKilledAtEveryStepLeavesNoWrongIndexTrusted) {
    for (int killAt = 1; killAt <= 6; ++killAt) {
        Box b(60);
        for (int i = 3; i <= 60; i += 3) ASSERT_TRUE(b.file.markDeleted(i));
        ASSERT_EQ(load(b.file).rows, truth(b.file));
        const pid_t child = ::fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            RecordFile::setCompactStepHook([killAt](int s) {
                if (s == killAt) ::kill(::getpid(), SIGKILL);
            });
            (void)b.file.CompactFile();
            ::_exit(0);
        }
        int status = 0;
        ::waitpid(child, &status, 0);
        ASSERT_TRUE(WIFSIGNALED(status)) << "step " << killAt;
        ASSERT_TRUE(b.file.resolveCompanion());
        const Loaded l = load(b.file);
        EXPECT_EQ(l.rows, truth(b.file)) << "step " << killAt;
        EXPECT_TRUE(l.rows.size() == 60 || l.rows.size() == 40) << "step " << killAt;
        // Before the rename the old file and its index are in place; after it, only a compaction that got as
        // far as rewriting the index leaves one that fits the new file.
        if (b.fine()) {
            EXPECT_EQ(l.outcome.source == Source::Index, killAt <= 3 || killAt == 6) << "step " << killAt;
        }
        ASSERT_TRUE(b.file.CompactFile());
        EXPECT_EQ(load(b.file).rows, truth(b.file)) << "step " << killAt;
        EXPECT_EQ(b.file.wholeCount(), 40);
    }
}

// A receive run appending in one process while another lists the box: every list is the box as it was at
// some moment (records never change once appended), and the last one is the box as it ends.
TEST(ListIndex, AnotherProcessAppendingNeverLeavesAWrongIndexTrusted) {
    Box b(50);
    (void)load(b.file);
    constexpr int kAppends = 400;
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        for (int i = 51; i <= 50 + kAppends; ++i)
            if (!b.file.append(mail(i))) ::_exit(1);
        ::_exit(0);
    }
    int loads = 0, fromIndex = 0;
    QStringList last;
    for (int status = 0; ::waitpid(child, &status, WNOHANG) == 0; ++loads) {
        const Loaded l = load(b.file);
        fromIndex += l.outcome.source == Source::Index;
        ASSERT_GE(l.rows.size(), last.size());
        last = l.rows;
        // Row r must be what record r + 1 is and stays.
        QStringList expected;
        for (int i = 1; i <= l.rows.size(); ++i) {
            const Record r = mail(i);
            expected << QStringList{r.rawText(fields::Subject), r.rawText(fields::From), r.rawText(fields::Date)}.join(
                u'|');
        }
        ASSERT_EQ(l.rows, expected) << "load " << loads;
    }
    const Loaded end = load(b.file);
    EXPECT_EQ(end.rows.size(), 50 + kAppends);
    EXPECT_EQ(end.rows, truth(b.file));
    if (b.fine()) {
        EXPECT_EQ(load(b.file).outcome.source, Source::Index);
    }
    std::printf("%d loads during the appends, %d from the index\n", loads, fromIndex);
}

TEST(ListIndex, SwitchedOffItReadsTheBoxAndWritesNothing) {
    Box b(10);
    ListIndex::setEnabled(false);
    const Loaded l = load(b.file);
    ASSERT_TRUE(b.file.append(mail(11)));
    ListIndex::setEnabled(true);
    EXPECT_EQ(l.outcome.source, Source::Box);
    EXPECT_EQ(l.outcome.reason, Reason::Disabled);
    EXPECT_EQ(l.rows.size(), 10);
    EXPECT_FALSE(QFileInfo::exists(ListIndex::pathFor(b.file.path())));
}

TEST(ListIndex, AMissingBoxIsCreatedEmptyAndATornTailIsNotARow) {
    TempProgramFolder p;
    const RecordFile box = p.folder.mailbox(6);
    QFile::remove(box.path());
    EXPECT_TRUE(load(box).rows.isEmpty());
    EXPECT_TRUE(QFileInfo::exists(box.path()));
    ASSERT_TRUE(box.append(mail(1)));
    QFile f(box.path());
    ASSERT_TRUE(f.open(QIODevice::Append));
    f.write(QByteArray(1000, 'x'));  // an interrupted foreign append
    f.close();
    EXPECT_EQ(load(box).rows, truth(box));
    ASSERT_TRUE(box.append(mail(2)));  // cuts the partial record and writes over it
    const Loaded l = load(box);
    EXPECT_EQ(l.rows, truth(box));
    EXPECT_EQ(l.rows.size(), 2);
}

// A box held open for a run of appends (a receive run) looks at its index once: one that describes the box then
// is kept current by every append, one that does not is left alone for the run and rebuilt at the next load.
TEST(ListIndex, AHeldBoxKeepsAnIndexThatDescribedItAndLeavesAStaleOneToBeRebuilt) {
    Box b(5);
    (void)load(b.file);
    if (!b.fine()) GTEST_SKIP() << "coarse file times: the index is rebuilt after each change instead";
    {
        HeldBox held(b.file);
        ASSERT_TRUE(held.open());
        for (int i = 6; i <= 9; ++i) ASSERT_TRUE(held.append(mail(i, QStringLiteral("held"))));
        // Another program appends through the path meanwhile; the held box appends after it.
        ASSERT_TRUE(b.file.append(mail(10, QStringLiteral("outside"))));
        ASSERT_EQ(*held.append(mail(11, QStringLiteral("held"))), 11);
        const Loaded l = load(b.file);
        EXPECT_EQ(l.outcome.source, Source::Index) << "reason " << int(l.outcome.reason);
        EXPECT_EQ(l.rows, truth(b.file));
    }
    // The box changes behind the index's back (a write of another program): the index no longer describes it.
    foreignSubject(b.file.path(), 2, QStringLiteral("よそで書いた件名"));
    const QByteArray staleIndex = digest(ListIndex::pathFor(b.file.path()));
    {
        HeldBox held(b.file);
        ASSERT_TRUE(held.open());
        for (int i = 12; i <= 14; ++i) ASSERT_TRUE(held.append(mail(i, QStringLiteral("held"))));
        EXPECT_EQ(digest(ListIndex::pathFor(b.file.path())), staleIndex) << "the stale index was written to";
    }
    const Loaded l = load(b.file);
    EXPECT_EQ(l.outcome.source, Source::Rebuilt);
    EXPECT_EQ(l.rows, truth(b.file));
    EXPECT_EQ(l.rows.size(), 14);
    EXPECT_TRUE(l.rows[1].startsWith(QStringLiteral("よそで書いた件名"))) << qPrintable(l.rows[1]);
}
