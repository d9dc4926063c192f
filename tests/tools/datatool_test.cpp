/*
 * Exercises the data tool's list, dump and check commands on a temporary program folder, comparing
 * each run's exit code, stdout and stderr. Folder lays out a fresh folder, mail() builds a record
 * to append through ProgramFolder's record files, and run() invokes the tool with that folder as
 * its default. check reports a trailing partial record, a leftover companion file and records with
 * Flag 0, exiting 1. check --repair removes them, and a later check prints "clean" and exits 0.
 * Bad usage, unknown commands and names that are not record files exit 2 with a message on stderr.
 */
#include "tools/DataTool.h"
#include "store/ProgramFolder.h"
#include "support/RunTool.h"

#include <gtest/gtest.h>

#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTemporaryDir>

#include <cstdio>
#include <cstdlib>

using namespace store;

namespace {

// folder is only the default program folder: the dump test passes a nonexistent one here and still
// succeeds, because a --folder in args takes precedence.
ToolRun run(const QStringList& args, const QString& folder) { return runTool(args, folder); }

// dir is declared before folder, so the directory exists when folder is built from its path;
// reordering the members would hand ProgramFolder an empty path.
struct Folder {
    QTemporaryDir dir;
    ProgramFolder folder{dir.path()};
    Folder() { (void)folder.ensureLayout(); }
};

// Only Subject varies. From and Body hold non-ASCII text so that dump can be checked for giving it
// back unchanged once trimmed.
Record mail(const QString& subject) {
    Record r(kMailRecord);
    r.setText(store::fields::Subject, subject);
    r.setText(store::fields::Date, QStringLiteral("2026/12/13 10:00:00"));
    r.setText(store::fields::From, QStringLiteral("花子 <hanako@example.jp>"));
    r.setText(store::fields::Body, QStringLiteral("本文～①"));
    return r;
}

}  // namespace

TEST(DataTool, ListsRecordFilesWithTheirCounts) {
    Folder f;
    ASSERT_TRUE(f.folder.mailbox(3).append(mail(QStringLiteral("a"))));
    ASSERT_TRUE(f.folder.mailbox(3).append(mail(QStringLiteral("b"))));
    const ToolRun r = run({QStringLiteral("list")}, f.dir.path());
    EXPECT_EQ(r.code, 0);
    // Only mailbox 3 is appended to, so vbmdata.data's 10 records come from what ensureLayout
    // wrote. Each line is the lower-cased file name, a tab and the count of whole records.
    EXPECT_EQ(r.out, QStringLiteral("vbmdata3.data\t2\nvbmdata.data\t10\n"));
}

TEST(DataTool, DumpsEveryFieldAsJsonInLayoutOrder) {
    Folder f;
    ASSERT_TRUE(f.folder.mailbox(10).append(mail(QStringLiteral("件名"))));
    // The name is given in upper case and still resolves to mailbox 10, so dump matches record
    // file names regardless of case.
    const ToolRun r =
        run({QStringLiteral("--folder"), f.dir.path(), QStringLiteral("dump"), QStringLiteral("VBMDATA10.data")},
            QStringLiteral("/nonexistent"));
    ASSERT_EQ(r.code, 0) << r.err.toStdString();
    const QStringList lines = r.out.split(u'\n', Qt::SkipEmptyParts);
    ASSERT_EQ(lines.size(), 1);
    // Keys follow the record layout: the 1-based record number first, then Subject.
    EXPECT_TRUE(lines[0].startsWith(QStringLiteral("{\"record\":1,\"Subject\":\"件名")));
    const QJsonObject o = QJsonDocument::fromJson(lines[0].toUtf8()).object();
    // Subject keeps its padding. The two double-byte characters take 4 of the field's 100 bytes,
    // so 96 spaces follow.
    EXPECT_EQ(o.value(QStringLiteral("Subject")).toString(), QStringLiteral("件名") + QString(96, u' '));  // untrimmed
    EXPECT_EQ(o.value(QStringLiteral("From")).toString().trimmed(), QStringLiteral("花子 <hanako@example.jp>"));
    EXPECT_EQ(o.value(QStringLiteral("Body")).toString().trimmed(), QStringLiteral("本文～①"));
    // A live, appended record carries Flag 1.
    EXPECT_EQ(o.value(QStringLiteral("Flag")).toInt(), 1);
    // The trailing CR LF field of the layout is left out of the JSON.
    EXPECT_FALSE(o.contains(QStringLiteral("LineEnd")));
}

TEST(DataTool, CheckFindsAndRepairsTornTailsAndCompanions) {
    Folder f;
    const RecordFile box = f.folder.mailbox(1);
    ASSERT_TRUE(box.append(mail(QStringLiteral("a"))));
    ASSERT_TRUE(box.append(mail(QStringLiteral("b"))));
    EXPECT_EQ(run({QStringLiteral("check")}, f.dir.path()).code, 0);

    QFile tail(box.path());
    ASSERT_TRUE(tail.open(QIODevice::Append));
    // 1000 stray bytes make the file length no longer a multiple of the record size, which is the
    // torn tail check reports.
    tail.write(QByteArray(1000, 'x'));
    tail.close();
    // The companion is copied before the delete mark, so both of its records keep Flag 1. After
    // the repair the count is 1, not 2, so this companion is removed rather than kept.
    QFile::copy(box.path(), box.companionPath());
    ASSERT_TRUE(box.markDeleted(2));

    ToolRun r = run({QStringLiteral("check")}, f.dir.path());
    EXPECT_EQ(r.code, 1);
    EXPECT_TRUE(r.out.contains(QStringLiteral("vbmdata1.data: leftover companion VBMDATA1.TMP")));
    EXPECT_TRUE(r.out.contains(QStringLiteral("vbmdata1.data: length is not a whole number of records")));
    EXPECT_TRUE(r.out.contains(QStringLiteral("vbmdata1.data: record 2 has Flag 0")));

    // --repair still exits 1 because problems were found; only the next plain check exits 0.
    r = run({QStringLiteral("check"), QStringLiteral("--repair")}, f.dir.path());
    EXPECT_EQ(r.code, 1);
    EXPECT_FALSE(QFile::exists(box.companionPath()));
    EXPECT_FALSE(box.hasTornTail());
    // Flag 0 is the first step of a delete: the repair finishes it, and nothing else is dropped.
    EXPECT_EQ(box.wholeCount(), 1);
    EXPECT_EQ(box.read(1).value()->text(store::fields::Subject).trimmed(), QStringLiteral("a"));
    EXPECT_TRUE(r.out.contains(QStringLiteral("vbmdata1.data: 1 record with Flag 0 dropped"))) << r.out.toStdString();
    r = run({QStringLiteral("check")}, f.dir.path());
    EXPECT_EQ(r.code, 0) << r.out.toStdString();
    EXPECT_EQ(r.out, QStringLiteral("clean\n"));
}

// The two leftovers of a delete that stopped: a companion holding the only full copy (a compaction that
// rewrites the data file in place), and records marked with Flag 0 but never compacted away.
TEST(DataTool, RepairKeepsALongCompanionAndFinishesAnInterruptedDelete) {
    Folder f;
    const RecordFile box = f.folder.mailbox(10);
    const RecordFile keywords = f.folder.spamKeywords();
    {
        // Companion: five mails, the third marked for deletion; the data file rewritten up to the first.
        const RecordFile companion(box.companionPath(), kMailRecord);
        for (const char* s : {"m1", "m2", "m3", "m4", "m5"})
            ASSERT_TRUE(companion.append(mail(QString::fromLatin1(s))));
        ASSERT_TRUE(companion.markDeleted(3));
        ASSERT_TRUE(box.append(mail(QStringLiteral("m1"))));
        // Keywords: a delete-all that marked two of three and stopped.
        for (const char* s : {"k1", "k2", "k3"}) {
            Record k(kSpamKeyword);
            k.setText(store::fields::Keyword, QString::fromLatin1(s));
            ASSERT_TRUE(keywords.append(k));
        }
        ASSERT_TRUE(keywords.markDeleted(1));
        ASSERT_TRUE(keywords.markDeleted(2));
    }
    ToolRun r = run({QStringLiteral("check")}, f.dir.path());
    EXPECT_EQ(r.code, 1);
    EXPECT_TRUE(r.out.contains(
        QStringLiteral("vbmdata10.data: leftover companion VBMDATA10.TMP (5 records; the data file holds 1 record)")))
        << r.out.toStdString();
    EXPECT_TRUE(r.out.contains(QStringLiteral("vbmdata50.data: record 2 has Flag 0")));
    EXPECT_EQ(box.wholeCount(), 1) << "check alone changes nothing";

    r = run({QStringLiteral("check"), QStringLiteral("--repair")}, f.dir.path());
    EXPECT_TRUE(
        r.out.contains(QStringLiteral("vbmdata10.data: companion VBMDATA10.TMP (5 records) kept in place of the "
                                      "shorter data file (1 record); 1 record with Flag 0 dropped")))
        << r.out.toStdString();
    EXPECT_TRUE(r.out.contains(QStringLiteral("vbmdata50.data: 2 records with Flag 0 dropped"))) << r.out.toStdString();
    EXPECT_TRUE(r.err.isEmpty()) << r.err.toStdString();
    QStringList subjects;
    const auto all = box.readAll();
    for (const Record& rec : all.value()) subjects << rec.text(store::fields::Subject).trimmed();
    EXPECT_EQ(subjects, (QStringList{"m1", "m2", "m4", "m5"}));
    ASSERT_EQ(keywords.wholeCount(), 1);
    EXPECT_EQ(keywords.read(1).value()->text(store::fields::Keyword).trimmed(), QStringLiteral("k3"));

    r = run({QStringLiteral("check")}, f.dir.path());
    EXPECT_EQ(r.code, 0) << r.out.toStdString();
    EXPECT_EQ(r.out, QStringLiteral("clean\n"));
}

// Every case exits 2 and names the problem on stderr. The path escaping the folder and the
// settings file are both rejected as "not a record file", an unknown option counts as a usage
// error, and so does --folder with no value.
TEST(DataTool, RefusesBadUsageWrongFoldersAndForeignFiles) {
    Folder f;
    struct Case {
        QStringList args;
        int code;
        const char* err;
    } cases[] = {
        {{}, 2, "usage"},
        {{QStringLiteral("frobnicate")}, 2, "unknown command"},
        {{QStringLiteral("dump")}, 2, "usage"},
        {{QStringLiteral("dump"), QStringLiteral("../../etc/passwd")}, 2, "is not a record file"},
        {{QStringLiteral("dump"), QStringLiteral("iniIdPass.ini")}, 2, "is not a record file"},
        {{QStringLiteral("check"), QStringLiteral("--fix")}, 2, "usage"},
        {{QStringLiteral("--folder"), f.dir.path() + QStringLiteral("/missing"), QStringLiteral("list")},
         2,
         "no data folder"},
        {{QStringLiteral("--folder")}, 2, "usage"},
    };
    for (const auto& c : cases) {
        const ToolRun r = run(c.args, f.dir.path());
        EXPECT_EQ(r.code, c.code) << c.args.join(u' ').toStdString();
        EXPECT_TRUE(r.err.contains(QString::fromLatin1(c.err))) << r.err.toStdString();
    }
}
