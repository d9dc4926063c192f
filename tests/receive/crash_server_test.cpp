// Kills a headless receive run at random moments: every message must be on the server or whole in a
// mailbox, never lost; the next run finishes the job and stores nothing twice (the receive journal).
#include "store/ProgramFolder.h"
#include "store/Settings.h"
#include "support/TestServers.h"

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

namespace {

constexpr int kCrashMails = 200;

// The subjects of the messages on the server. The server renames files (new/ to cur/) while it
// settles a dropped session, so a scan that loses a file to a rename is done again.
QMap<QString, int> serverSubjects(const TestServers& servers) {
    static const QRegularExpression subject(QStringLiteral("^Subject: (crash-\\d+)\\r?$"),
                                            QRegularExpression::MultilineOption);
    return servers.subjectsOnServer(subject);
}

QMap<QString, int> storedSubjects(const store::ProgramFolder& folder) {
    QMap<QString, int> out;
    const auto all = folder.mailbox(10).readAll();
    for (const store::Record& r : *all) {
        EXPECT_EQ(r.flag(), 1);
        const QString s = r.text(store::fields::Subject).trimmed();
        EXPECT_TRUE(s.startsWith(QStringLiteral("crash-"))) << "a record that is not whole: " << s.toStdString();
        EXPECT_TRUE(r.text(store::fields::Body).trimmed().startsWith(QStringLiteral("body of ") + s));
        out[s] += 1;
    }
    return out;
}

int runReceive(const QString& programDir, int killAfterMs) {
    QProcess p;
    p.setWorkingDirectory(programDir);
    p.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    p.start(QStringLiteral(TARNWICK_PROGRAM_DIR "/tarnwick-data"),
            {QStringLiteral("--folder"), programDir, QStringLiteral("receive")});
    if (!p.waitForStarted()) return -100;
    if (killAfterMs >= 0 && !p.waitForFinished(killAfterMs)) {
        ::kill(pid_t(p.processId()), SIGKILL);
        p.waitForFinished();
        return -1;
    }
    p.waitForFinished(120000);
    return p.exitCode();
}

}  // namespace

TEST(ReceiveCrash, KillingTheRunNeverLosesAMessage) {
    TestServers servers;
    ASSERT_TRUE(servers.ok()) << servers.notStartedMessage().toStdString();
    servers.trustTestCa();
    QRandomGenerator rng(QRandomGenerator::global()->generate());
    int killed = 0;
    for (int round = 0; round < 12; ++round) {
        servers.clearMailbox();
        QTemporaryDir dir;
        ASSERT_TRUE(servers.prepareProgramFolder(dir.path()));
        const store::ProgramFolder folder(dir.path());
        for (int i = 0; i < kCrashMails; ++i) {
            const QByteArray s = "crash-" + QByteArray::number(i);
            ASSERT_FALSE(servers
                             .deliver("From: x@example.jp\r\nSubject: " + s + "\r\nMessage-ID: <" + s +
                                      "@t>\r\n\r\nbody of " + s + "\r\n" + QByteArray(8000, 'b') + "\r\n")
                             .isEmpty());
        }
        // Kill at a random moment, then check that each message is on the server or stored.
        const int delay = int(rng.bounded(5, 200));  // a whole run takes a few hundred ms
        if (runReceive(dir.path(), delay) == -1) {
            ++killed;
            QThread::msleep(300);  // the server notices the dropped session and settles its files
        }
        const QMap<QString, int> onServer = serverSubjects(servers);
        const QMap<QString, int> stored = storedSubjects(folder);
        for (int i = 0; i < kCrashMails; ++i) {
            const QString s = QStringLiteral("crash-%1").arg(i);
            ASSERT_GE(onServer.value(s) + stored.value(s), 1)
                << s.toStdString() << " lost after a kill at " << delay << " ms";
            ASSERT_LE(stored.value(s), 1) << s.toStdString();
        }
        // The next run cuts any torn tail and takes the rest; nothing is left behind, lost or stored twice.
        ASSERT_EQ(runReceive(dir.path(), -1), 0);
        EXPECT_FALSE(QFile::exists(folder.dataFolder() + QStringLiteral("/receive.journal")));
        const QMap<QString, int> after = storedSubjects(folder);
        EXPECT_TRUE(serverSubjects(servers).isEmpty());
        for (int i = 0; i < kCrashMails; ++i) {
            const QString s = QStringLiteral("crash-%1").arg(i);
            EXPECT_GE(after.value(s), 1) << s.toStdString();
            EXPECT_EQ(after.value(s), 1) << s.toStdString() << " after a kill at " << delay << " ms";
        }
    }
    EXPECT_GT(killed, 0) << "no run was killed: the delays missed every run";
}
