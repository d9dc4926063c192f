// Mail a spam keyword removes is kept in the quarantine before the server deletes it: listed, shown and
// restored through tarnwick-data, and never lost when the run is killed.
#include "store/ProgramFolder.h"
#include "store/Quarantine.h"
#include "store/Settings.h"
#include "support/RunTool.h"
#include "support/TestServers.h"
#include "tools/DataTool.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QMap>
#include <QProcess>
#include <QRandomGenerator>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QThread>

#include <csignal>
#include <cstdio>
#include <cstdlib>

namespace {

ToolRun tool(const QStringList& args, const QString& programDir) { return runTool(args, programDir); }

// A program folder that receives from the test server's mailbox, with the given spam keywords. It becomes the
// current directory, where the receive command finds "vbmail.ini".
void prepare(const QTemporaryDir& dir, const TestServers& servers, const QStringList& keywords) {
    QDir::setCurrent(dir.path());
    ASSERT_TRUE(servers.prepareProgramFolder(dir.path()));
    const store::ProgramFolder folder(dir.path());
    for (const QString& k : keywords) ASSERT_EQ(tool({"spam", "add", k}, dir.path()).code, 0);
}

TEST(QuarantineEndToEnd, ASpamMailIsListedShownAndRestoredIntoMailboxTen) {
    TestServers servers;
    ASSERT_TRUE(servers.ok()) << servers.notStartedMessage().toStdString();
    servers.trustTestCa();
    servers.clearMailbox();
    QTemporaryDir dir;
    prepare(dir, servers, {QStringLiteral("未承諾広告")});
    const store::ProgramFolder folder(dir.path());

    const QByteArray spam = "From: =?UTF-8?B?" + QStringLiteral("広告屋").toUtf8().toBase64() +
                            "?= <ads@example.com>\r\nSubject: =?UTF-8?B?" +
                            QStringLiteral("【未承諾広告】友人からの便り").toUtf8().toBase64() +
                            "?=\r\nDate: Sun, 13 Dec 2026 10:00:00 +0900\r\nMessage-ID: <q1@test>\r\n"
                            "MIME-Version: 1.0\r\nContent-Type: text/plain; charset=ISO-2022-JP\r\n"
                            "Content-Transfer-Encoding: 7bit\r\n\r\n" +
                            QByteArray("\x1b$B$3$s$K$A$O\x1b(B\r\n");  // こんにちは in ISO-2022-JP
    ASSERT_FALSE(servers.deliver(spam).isEmpty());
    ASSERT_FALSE(
        servers.deliver("From: friend@example.jp\r\nSubject: hello\r\nMessage-ID: <q2@test>\r\n\r\nhi\r\n").isEmpty());

    ASSERT_EQ(tool({"receive"}, dir.path()).code, 0);
    EXPECT_TRUE(servers.messageFiles().isEmpty());
    ASSERT_EQ(folder.mailbox(10).wholeCount(), 1);  // only the good mail; the spam is not in a mailbox

    const ToolRun list = tool({"quarantine", "list"}, dir.path());
    ASSERT_EQ(list.code, 0) << list.err.toStdString();
    const QStringList cols = list.out.trimmed().split(u'\t');
    ASSERT_EQ(cols.size(), 5) << list.out.toStdString();
    EXPECT_EQ(cols[0], QStringLiteral("1"));
    EXPECT_EQ(cols[2], QStringLiteral("未承諾広告"));
    EXPECT_EQ(cols[3], QStringLiteral("広告屋 <ads@example.com>"));
    EXPECT_EQ(cols[4], QStringLiteral("【未承諾広告】友人からの便り"));

    const ToolRun show = tool({"quarantine", "show", "1"}, dir.path());
    EXPECT_EQ(show.code, 0);
    EXPECT_EQ(show.out.toLatin1(), QString::fromLatin1(spam).toLatin1());  // the raw bytes, unchanged

    const ToolRun restored = tool({"quarantine", "restore", "1"}, dir.path());
    ASSERT_EQ(restored.code, 0) << restored.err.toStdString();
    ASSERT_EQ(folder.mailbox(10).wholeCount(), 2);
    const store::Record r = *folder.mailbox(10).read(2).value();
    EXPECT_EQ(r.text(store::fields::Subject).trimmed(), QStringLiteral("【未承諾広告】友人からの便り"));
    EXPECT_EQ(r.text(store::fields::From).trimmed(), QStringLiteral("広告屋 <ads@example.com>"));
    EXPECT_TRUE(r.text(store::fields::Body).trimmed().startsWith(QStringLiteral("こんにちは")));
    EXPECT_EQ(tool({"quarantine", "list"}, dir.path()).out, QString());
    EXPECT_EQ(tool({"quarantine", "restore", "1"}, dir.path()).code, 2);
}

// Kills receive runs at random moments while every third mail hits a keyword: each mail is on the server,
// in mailbox 10 or in the quarantine, never lost.
TEST(QuarantineCrash, KillingTheRunNeverLosesAQuarantinedMail) {
    TestServers servers;
    ASSERT_TRUE(servers.ok()) << servers.notStartedMessage().toStdString();
    servers.trustTestCa();
    constexpr int kMails = 90;
    static const QRegularExpression subjectLine(QStringLiteral("^Subject: (crash-\\d+)\\r?$"),
                                                QRegularExpression::MultilineOption);
    const auto onServer = [&] {
        QMap<QString, int> out;
        for (int attempt = 0; attempt < 50; ++attempt) {
            out.clear();
            bool complete = true;
            for (const QString& path : servers.messageFiles()) {
                QFile f(path);
                if (!f.open(QIODevice::ReadOnly)) {
                    complete = false;
                    break;
                }
                const auto m = subjectLine.match(QString::fromLatin1(f.readAll()));
                if (m.hasMatch()) out[m.captured(1)] += 1;
            }
            if (complete) break;
            QThread::msleep(20);
        }
        return out;
    };
    QRandomGenerator rng(QRandomGenerator::global()->generate());
    int killed = 0;
    for (int round = 0; round < 6; ++round) {
        servers.clearMailbox();
        QTemporaryDir dir;
        prepare(dir, servers, {QStringLiteral("SPAMWORD")});
        const store::ProgramFolder folder(dir.path());
        for (int i = 0; i < kMails; ++i) {
            const QByteArray s = "crash-" + QByteArray::number(i);
            const QByteArray hit = i % 3 == 0 ? "SPAMWORD " : "";
            ASSERT_FALSE(servers
                             .deliver("From: x@example.jp\r\nSubject: " + s + "\r\nMessage-ID: <q" + s + "@t>\r\n\r\n" +
                                      hit + "body of " + s + "\r\n" + QByteArray(8000, 'b') + "\r\n")
                             .isEmpty());
        }
        QProcess p;
        p.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        p.start(QStringLiteral(TARNWICK_PROGRAM_DIR "/tarnwick-data"),
                {QStringLiteral("--folder"), dir.path(), QStringLiteral("receive")});
        ASSERT_TRUE(p.waitForStarted());
        if (!p.waitForFinished(int(rng.bounded(5, 150)))) {
            ::kill(pid_t(p.processId()), SIGKILL);
            p.waitForFinished();
            ++killed;
            QThread::msleep(300);
        }
        const auto counted = [&] {
            QMap<QString, int> kept;
            const auto stored = folder.mailbox(10).readAll();
            for (const store::Record& r : stored.value()) kept[r.text(store::fields::Subject).trimmed()] += 1;
            const auto quarantined = store::Quarantine(folder.quarantineFolder()).entries();
            for (const store::Quarantine::Entry& e : quarantined.value()) kept[e.subject] += 1;
            return kept;
        };
        const QMap<QString, int> server = onServer(), kept = counted();
        for (int i = 0; i < kMails; ++i) {
            const QString s = QStringLiteral("crash-%1").arg(i);
            ASSERT_GE(server.value(s) + kept.value(s), 1) << s.toStdString() << " lost";
        }
        ASSERT_EQ(tool({"receive"}, dir.path()).code, 0);
        const QMap<QString, int> after = counted();
        const store::Quarantine q(folder.quarantineFolder());
        const auto entries = q.entries();
        for (const store::Quarantine::Entry& e : entries.value())
            EXPECT_EQ(e.subject.mid(6).toInt() % 3, 0) << e.subject.toStdString();  // only mails with the keyword
        for (int i = 0; i < kMails; ++i) {
            const QString s = QStringLiteral("crash-%1").arg(i);
            EXPECT_GE(after.value(s), 1) << s.toStdString();
            EXPECT_LE(after.value(s), 2) << s.toStdString();
        }
    }
    EXPECT_GT(killed, 0) << "no run was killed";
}

}  // namespace
