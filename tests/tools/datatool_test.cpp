#include "store/ProgramFolder.h"
#include "tools/DataTool.h"

#include <gtest/gtest.h>

#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTemporaryDir>

#include <cstdio>
#include <cstdlib>

using namespace store;

namespace {

struct ToolRun {
    int code;
    QString out, err;
};

ToolRun run(const QStringList& args, const QString& folder) {
    char *outBuf = nullptr, *errBuf = nullptr;
    size_t outLen = 0, errLen = 0;
    std::FILE* out = open_memstream(&outBuf, &outLen);
    std::FILE* err = open_memstream(&errBuf, &errLen);
    const int code = tools::runDataTool(args, folder, {out, err});
    std::fclose(out);
    std::fclose(err);
    ToolRun r{code, QString::fromUtf8(outBuf, qsizetype(outLen)), QString::fromUtf8(errBuf, qsizetype(errLen))};
    std::free(outBuf);
    std::free(errBuf);
    return r;
}

struct Folder {
    QTemporaryDir dir;
    ProgramFolder folder{dir.path()};
    Folder() { (void)folder.ensureLayout(); }
};

Record mail(const QString& subject) {
    Record r(kMailRecord);
    r.setText("Subject", subject);
    r.setText("Date", QStringLiteral("2026/12/13 10:00:00"));
    r.setText("From", QStringLiteral("花子 <hanako@example.jp>"));
    r.setText("Body", QStringLiteral("本文～①"));
    return r;
}

}  // namespace

TEST(DataTool, ListsRecordFilesWithTheirCounts) {
    Folder f;
    ASSERT_TRUE(f.folder.mailbox(3).append(mail(QStringLiteral("a"))));
    ASSERT_TRUE(f.folder.mailbox(3).append(mail(QStringLiteral("b"))));
    const ToolRun r = run({QStringLiteral("list")}, f.dir.path());
    EXPECT_EQ(r.code, 0);
    EXPECT_EQ(r.out, QStringLiteral("vbmdata3.data\t2\nvbmdata.data\t10\n"));
}

TEST(DataTool, DumpsEveryFieldAsJsonInLayoutOrder) {
    Folder f;
    ASSERT_TRUE(f.folder.mailbox(10).append(mail(QStringLiteral("件名"))));
    const ToolRun r = run({QStringLiteral("--folder"), f.dir.path(), QStringLiteral("dump"), QStringLiteral("VBMDATA10.data")},
                      QStringLiteral("/nonexistent"));
    ASSERT_EQ(r.code, 0) << r.err.toStdString();
    const QStringList lines = r.out.split(u'\n', Qt::SkipEmptyParts);
    ASSERT_EQ(lines.size(), 1);
    EXPECT_TRUE(lines[0].startsWith(QStringLiteral("{\"record\":1,\"Subject\":\"件名")));
    const QJsonObject o = QJsonDocument::fromJson(lines[0].toUtf8()).object();
    EXPECT_EQ(o.value(QStringLiteral("Subject")).toString(), QStringLiteral("件名") + QString(96, u' '));  // untrimmed
    EXPECT_EQ(o.value(QStringLiteral("From")).toString().trimmed(), QStringLiteral("花子 <hanako@example.jp>"));
    EXPECT_EQ(o.value(QStringLiteral("Body")).toString().trimmed(), QStringLiteral("本文～①"));
    EXPECT_EQ(o.value(QStringLiteral("Flag")).toInt(), 1);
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
    tail.write(QByteArray(1000, 'x'));
    tail.close();
    QFile::copy(box.path(), box.companionPath());
    ASSERT_TRUE(box.markDeleted(2));

    ToolRun r = run({QStringLiteral("check")}, f.dir.path());
    EXPECT_EQ(r.code, 1);
    EXPECT_TRUE(r.out.contains(QStringLiteral("vbmdata1.data: leftover companion VBMDATA1.TMP")));
    EXPECT_TRUE(r.out.contains(QStringLiteral("vbmdata1.data: length is not a whole number of records")));
    EXPECT_TRUE(r.out.contains(QStringLiteral("vbmdata1.data: record 2 has Flag 0")));

    r = run({QStringLiteral("check"), QStringLiteral("--repair")}, f.dir.path());
    EXPECT_EQ(r.code, 1);
    EXPECT_FALSE(QFile::exists(box.companionPath()));
    EXPECT_FALSE(box.hasTornTail());
    EXPECT_EQ(box.wholeCount(), 2);  // records are never dropped by a repair
}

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
        {{QStringLiteral("--folder"), f.dir.path() + QStringLiteral("/missing"), QStringLiteral("list")}, 2, "no data folder"},
        {{QStringLiteral("--folder")}, 2, "usage"},
    };
    for (const auto& c : cases) {
        const ToolRun r = run(c.args, f.dir.path());
        EXPECT_EQ(r.code, c.code) << c.args.join(u' ').toStdString();
        EXPECT_TRUE(r.err.contains(QString::fromLatin1(c.err))) << r.err.toStdString();
    }
}
