// Two receive runs on one data folder: the second one waits, then gives up touching nothing, and no mail
// is lost or stored twice, whether the runs are two processes or one run started inside another's wait.
#include "maillib/MailLibrary.h"
#include "receive/HeadlessScreen.h"
#include "receive/ReceiveRun.h"
#include "store/FolderLock.h"
#include "store/ProgramFolder.h"
#include "store/Settings.h"
#include "support/TestServers.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QMap>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QThread>

using namespace receive;

namespace {

// The tool under test; TARNWICK_DATA_TOOL points the test at another build of it.
QString lockToolPath() {
    const QString other = qEnvironmentVariable("TARNWICK_DATA_TOOL");
    return other.isEmpty() ? QStringLiteral(TARNWICK_PROGRAM_DIR "/tarnwick-data") : other;
}

QMap<QString, int> lockServerSubjects(const TestServers& servers) {
    static const QRegularExpression subject(QStringLiteral("^Subject: (lock-\\d+)\\r?$"),
                                            QRegularExpression::MultilineOption);
    return servers.subjectsOnServer(subject);
}

class ReceiveLock : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(servers.ok()) << servers.notStartedMessage().toStdString();
        servers.trustTestCa();
        servers.clearMailbox();
        ASSERT_TRUE(servers.prepareProgramFolder(dir.path()));
        settings.Pop3Server = servers.pop3Server();
    }
    void deliver(int from, int to) {
        for (int i = from; i < to; ++i) {
            const QByteArray s = "lock-" + QByteArray::number(i);
            ASSERT_FALSE(servers
                             .deliver("From: x@example.jp\r\nSubject: " + s + "\r\nMessage-ID: <" + s +
                                      "@t>\r\n\r\nbody of " + s + "\r\n" + QByteArray(2000, 'b') + "\r\n")
                             .isEmpty());
        }
    }
    QMap<QString, int> storedSubjects() const {
        QMap<QString, int> out;
        const auto all = folder.mailbox(10).readAll();
        for (const store::Record& r : all.value()) {
            const QString s = r.text(store::fields::Subject).trimmed();
            EXPECT_TRUE(s.startsWith(QStringLiteral("lock-")) &&
                        r.text(store::fields::Body).trimmed().startsWith(QStringLiteral("body of ") + s))
                << "a record that is not whole: \"" << s.toStdString() << "\"";
            out[s] += 1;
        }
        return out;
    }
    QProcess* startTool() {
        auto* p = new QProcess;
        p->setWorkingDirectory(dir.path());
        p->start(lockToolPath(), {QStringLiteral("--folder"), dir.path(), QStringLiteral("receive")});
        return p;
    }
    ReceiveOutcome receiveHere(ReceiveScreen& screen, int lockWaitMs = 3000) {
        maillib::MailLibrary library;
        ReceiveRun run(screen, library, folder);
        run.setLockWaitMs(lockWaitMs);
        return run.ReceiveMail(settings, Account{true, servers.user, servers.password});
    }

    TestServers servers;
    QTemporaryDir dir;
    store::ProgramFolder folder{dir.path()};
    store::ServerSettings settings;
};

}  // namespace

// Two tools started together on one folder: each mail ends up exactly once, stored or still on the server.
TEST_F(ReceiveLock, TwoRunsAtOnceFindEveryMailExactlyOnce) {
    constexpr int kMails = 400;
    for (int round = 0; round < 3; ++round) {
        SCOPED_TRACE(round);
        servers.clearMailbox();
        for (int k = 1; k <= 10; ++k) QFile::resize(folder.mailboxPath(k), 0);
        deliver(0, kMails);
        std::unique_ptr<QProcess> a(startTool()), b(startTool());
        ASSERT_TRUE(a->waitForFinished(120000));
        ASSERT_TRUE(b->waitForFinished(120000));
        const QString errA = QString::fromUtf8(a->readAllStandardError()),
                      errB = QString::fromUtf8(b->readAllStandardError());
        // Each run either did the work or found the other one at it (4); neither may fail otherwise.
        for (const auto& [code, err] : {std::pair{a->exitCode(), errA}, std::pair{b->exitCode(), errB}}) {
            EXPECT_TRUE(code == 0 || code == 4) << code << " " << err.toStdString();
            if (code == 4) {
                EXPECT_TRUE(err.contains(QStringLiteral("another receive is running"))) << err.toStdString();
            }
        }
        QThread::msleep(100);
        const QMap<QString, int> onServer = lockServerSubjects(servers), stored = storedSubjects();
        int lost = 0, twice = 0;
        for (int i = 0; i < kMails; ++i) {
            const QString s = QStringLiteral("lock-%1").arg(i);
            const int seen = onServer.value(s) + stored.value(s);
            lost += seen == 0;
            twice += seen > 1;
        }
        EXPECT_EQ(lost, 0);
        EXPECT_EQ(twice, 0);
        EXPECT_FALSE(QFileInfo::exists(folder.attachmentFolder() + QStringLiteral("/0.txt")));
    }
}

// While another holder has the folder, a run waits its while, says so and touches nothing: no login, no
// account write, no record, the mail stays on the server.
TEST_F(ReceiveLock, ASecondRunWaitsThenSaysAnotherReceiveIsRunning) {
    deliver(0, 2);
    const store::AccountFile account{folder.accountIni()};
    ASSERT_TRUE(account.store(QStringLiteral("someone-else"), QStringLiteral("pw")));  // kept: a run would rewrite it
    QFile::remove(folder.mailboxPath(10));
    store::FolderLock other(folder.receiveLockFile());
    ASSERT_EQ(other.acquire(), store::FolderLock::Held);

    HeadlessScreen screen;
    const ReceiveOutcome o = receiveHere(screen, 300);
    EXPECT_EQ(o.kind, ReceiveOutcome::Busy);
    ASSERT_EQ(screen.messages().size(), 1);
    EXPECT_EQ(screen.messages()[0].text,
              QStringLiteral("別の受信が実行中のため、受信しませんでした。終わってからもう一度受信してください。"));
    EXPECT_EQ(o.finalStatus, kStatusFailed);
    EXPECT_EQ(servers.messageFiles().size(), 2);
    EXPECT_EQ(account.id(), QStringLiteral("someone-else"));
    EXPECT_FALSE(QFileInfo::exists(folder.mailboxPath(10)));

    // The tool: its own exit code and nothing done.
    std::unique_ptr<QProcess> p(startTool());
    ASSERT_TRUE(p->waitForFinished(30000));
    EXPECT_EQ(p->exitCode(), 4);
    EXPECT_TRUE(QString::fromUtf8(p->readAllStandardError())
                    .contains(QStringLiteral("another receive is running on this data folder")));
    EXPECT_EQ(servers.messageFiles().size(), 2);

    // Once the holder lets go, the next run takes the mail.
    other.release();
    ASSERT_TRUE(account.store(servers.user, servers.password));
    const ReceiveOutcome next = receiveHere(screen);
    EXPECT_EQ(next.kind, ReceiveOutcome::Normal);
    EXPECT_EQ(folder.mailbox(10).wholeCount(), 2);
    EXPECT_TRUE(servers.messageFiles().isEmpty());
}

namespace {
// A click on the receive tab during the five-second status wait starts a run inside the first one.
class NestingScreen : public HeadlessScreen {
public:
    std::function<ReceiveOutcome()> inner;
    QList<ReceiveOutcome> innerOutcomes;
    void WaitWithEvents(int) override {
        if (!inner) return;
        auto run = std::move(inner);
        inner = nullptr;
        innerOutcomes << run();
    }
};
}  // namespace

TEST_F(ReceiveLock, ARunStartedDuringTheStatusWaitGoesAhead) {
    deliver(0, 1);
    NestingScreen screen;
    screen.inner = [&] {
        deliver(1, 2);
        HeadlessScreen innerScreen;
        return receiveHere(innerScreen, 0);
    };
    const ReceiveOutcome o = receiveHere(screen, 0);
    EXPECT_EQ(o.kind, ReceiveOutcome::Normal);
    ASSERT_EQ(screen.innerOutcomes.size(), 1);
    EXPECT_EQ(screen.innerOutcomes[0].kind, ReceiveOutcome::Normal) << screen.innerOutcomes[0].reason.toStdString();
    EXPECT_EQ(storedSubjects(), (QMap<QString, int>{{QStringLiteral("lock-0"), 1}, {QStringLiteral("lock-1"), 1}}));
    EXPECT_TRUE(servers.messageFiles().isEmpty());
}
