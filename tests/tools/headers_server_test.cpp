// A real receive run (the tool against the test Dovecot) appending to a mailbox while `headers` lists that
// mailbox again and again through its list index: every listing is the mailbox as it was at some moment,
// and the index left behind is used and right.
#include "store/ListIndex.h"
#include "store/ProgramFolder.h"
#include "store/Settings.h"
#include "support/RunTool.h"
#include "support/TestServers.h"
#include "tools/DataTool.h"

#include <gtest/gtest.h>

#include <QFile>
#include <QProcess>
#include <QTemporaryDir>

#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>

namespace {

QString toolPath() {
    const QString other = qEnvironmentVariable("TARNWICK_DATA_TOOL");
    return other.isEmpty() ? QStringLiteral(TARNWICK_PROGRAM_DIR "/tarnwick-data") : other;
}

// `headers` run in this process, as its output lines.
QStringList headers(const QString& folder, const QString& file) {
    const ToolRun r = runTool({QStringLiteral("headers"), file}, folder);
    EXPECT_EQ(r.code, 0) << r.err.toStdString();
    return r.out.split(u'\n', Qt::SkipEmptyParts);
}

}  // namespace

TEST(HeadersWhileReceiving, EveryListingIsTheMailboxAsItWasAndTheIndexEndsRight) {
    TestServers servers;
    ASSERT_TRUE(servers.ok()) << servers.notStartedMessage().toStdString();
    servers.trustTestCa();
    servers.clearMailbox();
    QTemporaryDir dir;
    ASSERT_TRUE(servers.prepareProgramFolder(dir.path()));
    const store::ProgramFolder folder(dir.path());

    constexpr int kMails = 300;
    for (int i = 0; i < kMails; ++i) {
        const QByteArray s = "index-" + QByteArray::number(i);
        ASSERT_FALSE(servers
                         .deliver("From: sender" + QByteArray::number(i % 5) + "@example.jp\r\nSubject: " + s +
                                  "\r\nDate: Sun, 13 Dec 2026 10:00:00 +0900\r\nMessage-ID: <" + s +
                                  "@t>\r\n\r\nbody of " + s + "\r\n" + QByteArray(3000, 'b') + "\r\n")
                         .isEmpty());
    }
    const QString box = QStringLiteral("vbmdata10.data");
    QFile empty(folder.mailboxPath(10));  // as the window's start-up leaves it
    ASSERT_TRUE(empty.open(QIODevice::WriteOnly));
    empty.close();
    EXPECT_TRUE(headers(dir.path(), box).isEmpty());  // an index of the empty mailbox is in place

    QProcess tool;
    tool.setWorkingDirectory(dir.path());
    tool.start(toolPath(), {QStringLiteral("--folder"), dir.path(), QStringLiteral("receive")});
    ASSERT_TRUE(tool.waitForStarted(10000));
    QList<QStringList> listings;
    while (!tool.waitForFinished(0)) listings.append(headers(dir.path(), box));
    ASSERT_EQ(tool.exitStatus(), QProcess::NormalExit);
    ASSERT_EQ(tool.exitCode(), 0) << tool.readAllStandardError().toStdString();

    const QStringList final = headers(dir.path(), box);
    ASSERT_EQ(final.size(), kMails);
    // The truth, read whole from the mailbox file.
    const auto records = folder.mailbox(10).readAll();
    ASSERT_TRUE(records.ok());
    for (int k = 0; k < kMails; ++k) {
        const QString subject = records->at(k).text(store::fields::Subject);
        EXPECT_TRUE(final[k].contains(QStringLiteral("\"Subject\":\"") + subject + u'"')) << final[k].toStdString();
    }
    // Mails never change once stored, so each listing is the start of the final one.
    int partial = 0;
    for (const QStringList& l : listings) {
        ASSERT_LE(l.size(), kMails);
        partial += l.size() > 0 && l.size() < kMails;
        EXPECT_EQ(l, final.mid(0, l.size()));
    }
    std::printf("%lld listings during the run, %d of a part of the mail\n", qlonglong(listings.size()), partial);

    if (store::ListIndex::finelyTimed(folder.dataFolder())) {
        store::ListIndex::Outcome how;
        const store::RecordFile mailbox = folder.mailbox(10);
        ASSERT_TRUE(store::ListIndex(mailbox).load(&how).ok());
        EXPECT_EQ(how.source, store::ListIndex::Source::Index) << int(how.reason);
    }
}
