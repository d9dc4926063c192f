// tarnwick-data where things go wrong around it: output that cannot be written, date texts that no reader
// parses, a mailbox file cut off inside a separator line, the file a stopped import leaves behind.
#include "store/FolderLock.h"
#include "store/ProgramFolder.h"
#include "store/RecordFile.h"
#include "support/RunTool.h"
#include "tools/DataTool.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>

namespace {

using namespace store;

struct ToolFaultsFolder {
    QTemporaryDir dir;
    ProgramFolder folder{dir.path()};
    ToolFaultsFolder() { (void)folder.ensureLayout(); }
    QString path(const QString& name) const { return dir.filePath(name); }
};

bool writeBytes(const QString& path, const QByteArray& bytes) {
    QFile f(path);
    return f.open(QIODevice::WriteOnly) && f.write(bytes) == bytes.size();
}

Record mail(const QString& subject, const QString& date) {
    Record r(kMailRecord);
    r.setText(fields::Subject, subject);
    r.setText(fields::Date, date);
    r.setText(fields::From, QStringLiteral("a@example.jp"));
    r.setText(fields::Body, QStringLiteral("body"));
    r.setFlag(1);
    return r;
}

// The real program with its standard output on a full disk (/dev/full): every command whose output is its
// result says so and fails.
TEST(ToolOutput, ACommandWhoseOutputCannotBeWrittenFails) {
    ToolFaultsFolder f;
    ASSERT_TRUE(f.folder.mailbox(10).append(mail(QStringLiteral("one"), QStringLiteral("x"))));
    ASSERT_TRUE(f.folder.sentHistory().append([] {
        Record r(kSentRecord);
        r.setText(fields::Subject, QStringLiteral("sent"));
        r.setFlag(1);
        return r;
    }()));
    for (const QStringList& args : {QStringList{"dump", "vbmdata10.data"}, QStringList{"headers", "vbmdata10.data"},
                                    QStringList{"headers", "vbmdata30.data"}, QStringList{"export", "vbmdata10.data"}}) {
        SCOPED_TRACE(args.join(u' ').toStdString());
        QProcess p;
        p.setStandardOutputFile(QStringLiteral("/dev/full"));
        p.start(QStringLiteral(TARNWICK_PROGRAM_DIR "/tarnwick-data"), QStringList{"--folder", f.dir.path()} + args);
        ASSERT_TRUE(p.waitForFinished(30000));
        EXPECT_EQ(p.exitCode(), 1);
        const QString err = QString::fromUtf8(p.readAllStandardError());
        EXPECT_TRUE(err.contains(QStringLiteral("cannot write"))) << err.toStdString();
    }
}

// A mail's own Date text leaves as it came: a trailing comment stays, a text no reader can parse is kept
// rather than dropped, one with other characters is encoded.
TEST(ToolExport, KeepsAMailsOwnDateText) {
    ToolFaultsFolder f;
    struct Case {
        QString date;
        QByteArray line;
    } cases[] = {
        {QStringLiteral("Sun, 13 Dec 2026 10:00:00 +0900 (JST)"), "Date: Sun, 13 Dec 2026 10:00:00 +0900 (JST)"},
        {QStringLiteral("Sun, 13 Dec 2026 10:00:00 +0900"), "Date: Sun, 13 Dec 2026 10:00:00 +0900"},
        {QStringLiteral("13 Dec 26 10:00 Japan Standard"), "Date: 13 Dec 26 10:00 Japan Standard"},
        {QStringLiteral("invalid date text"), "Date: invalid date text"},
        {QStringLiteral("2026年12月13日"), "Date: =?UTF-8?B?" + QStringLiteral("2026年12月13日").toUtf8().toBase64() + "?="},
    };
    for (const Case& c : cases) ASSERT_TRUE(f.folder.mailbox(4).append(mail(c.date, c.date)));
    const ToolRun r = runTool({QStringLiteral("export"), QStringLiteral("vbmdata4.data")}, f.dir.path());
    ASSERT_EQ(r.code, 0) << r.err.toStdString();
    QList<QByteArray> dates;
    for (const QByteArray& line : r.outBytes.split('\n'))
        if (line.startsWith("Date:")) dates << line;
    ASSERT_EQ(dates.size(), std::size(cases)) << r.outBytes.toStdString();
    for (size_t i = 0; i < std::size(cases); ++i) EXPECT_EQ(dates[qsizetype(i)], cases[i].line);
}

// A mailbox file cut off inside the separator line of a next message is refused with that line, and nothing
// is imported; a body that merely ends in the word "From" is not such a cut.
TEST(ToolImport, AFileCutInsideAFromLineIsRefused) {
    const QByteArray first = "From a@example.jp Sun Dec 13 10:00:00 2026\nSubject: one\n\nbody one\n\n";
    struct Case {
        QByteArray tail;
        bool refused;
    } cases[] = {
        {"From b@example.jp Sun Dec 13 10:0", true},
        {"From b@example.jp Sun Dec 13\n", true},
        {"From b@exa", true},
        {"Fro", true},
        {"F", true},
        {"", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.tail.toStdString());
        ToolFaultsFolder f;
        const QString file = f.path(QStringLiteral("cut.mbox"));
        ASSERT_TRUE(writeBytes(file, first + c.tail));
        const ToolRun r = runTool({QStringLiteral("import"), file}, f.dir.path());
        if (c.refused) {
            EXPECT_EQ(r.code, 2);
            EXPECT_TRUE(r.err.contains(QStringLiteral("line 6"))) << r.err.toStdString();
            EXPECT_EQ(f.folder.mailbox(10).wholeCount(), 0);
        } else {
            EXPECT_EQ(r.code, 0) << r.err.toStdString();
            EXPECT_EQ(f.folder.mailbox(10).wholeCount(), 1);
        }
    }
    // The last line of a body, not after an empty line, that is "From" or starts so.
    ToolFaultsFolder f;
    const QString file = f.path(QStringLiteral("ok.mbox"));
    ASSERT_TRUE(writeBytes(file, "From a@example.jp Sun Dec 13 10:00:00 2026\nSubject: one\n\nregards\nFrom"));
    const ToolRun r = runTool({QStringLiteral("import"), file}, f.dir.path());
    EXPECT_EQ(r.code, 0) << r.err.toStdString();
    ASSERT_EQ(f.folder.mailbox(10).wholeCount(), 1);
    EXPECT_TRUE(f.folder.mailbox(10).read(1).value()->text(fields::Body).trimmed().endsWith(QStringLiteral("From")));
}

// The new mailbox file a stopped import leaves beside mailbox 10: check reports it (not while an import holds
// the folder), --repair removes it, and so does the next import.
TEST(ToolCheck, ReportsAndRemovesWhatAStoppedImportLeft) {
    ToolFaultsFolder f;
    ASSERT_TRUE(f.folder.mailbox(10).append(mail(QStringLiteral("kept"), QStringLiteral("x"))));
    const QString leftover = f.folder.mailboxPath(10) + QStringLiteral(".import");
    ASSERT_TRUE(writeBytes(leftover, QByteArray(kMailRecord.length * 3 / 2, 'x')));

    ToolRun r = runTool({QStringLiteral("check")}, f.dir.path());
    EXPECT_EQ(r.code, 1);
    EXPECT_TRUE(r.out.contains(QStringLiteral("vbmdata10.data.import: leftover"))) << r.out.toStdString();
    {
        FolderLock importing(f.folder.receiveLockFile(), QStringLiteral("import"));
        ASSERT_EQ(importing.acquire(), FolderLock::Held);
        r = runTool({QStringLiteral("check"), QStringLiteral("--repair")}, f.dir.path());
        EXPECT_EQ(r.code, 0) << r.out.toStdString();
        EXPECT_TRUE(r.out.contains(QStringLiteral("in use (import ("))) << r.out.toStdString();
        EXPECT_TRUE(QFile::exists(leftover));
    }
    r = runTool({QStringLiteral("check"), QStringLiteral("--repair")}, f.dir.path());
    EXPECT_EQ(r.code, 1);
    EXPECT_FALSE(QFile::exists(leftover));
    EXPECT_EQ(runTool({QStringLiteral("check")}, f.dir.path()).out.trimmed(), QStringLiteral("clean"));
    EXPECT_EQ(f.folder.mailbox(10).wholeCount(), 1);

    // The next import removes what a stopped one left.
    ASSERT_TRUE(writeBytes(leftover, "stale"));
    const QString full = f.path(QStringLiteral("ok.mbox"));
    ASSERT_TRUE(writeBytes(full, "From a@example.jp Sun Dec 13 10:00:00 2026\nSubject: two\n\nbody\n\n"));
    r = runTool({QStringLiteral("import"), full}, f.dir.path());
    EXPECT_EQ(r.code, 0) << r.err.toStdString();
    EXPECT_FALSE(QFile::exists(leftover));
    EXPECT_EQ(f.folder.mailbox(10).wholeCount(), 2);
}

}  // namespace
