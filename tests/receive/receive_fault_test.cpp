// The receive run against a scripted POP3 peer, for the faults a real server will not produce on demand:
// a server too slow to finish, a refused or unanswered QUIT, a session lost half-way, a refused login.
#include "maillib/MailLibrary.h"
#include "receive/HeadlessScreen.h"
#include "receive/ReceiveRun.h"
#include "store/RecordFile.h"
#include "store/Settings.h"
#include "support/FakePeer.h"
#include "support/QtApp.h"

#include <gtest/gtest.h>

#include <csignal>

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QThread>

using namespace receive;

namespace {

QByteArray message(const QByteArray& subject) {
    return "From: a@example.jp\r\nSubject: " + subject + "\r\nDate: Sun, 13 Dec 2026 10:00:00 +0900\r\n\r\nbody of " +
           subject + "\r\n";
}

class ReceiveFaults : public ::testing::Test {
protected:
    void SetUp() override {
        ensureQtApplication();
        ASSERT_TRUE(folder.ensureLayout());
        settings.Pop3Server = peer.server();
    }
    void scriptLogin(int count) { scriptLogin(peer, count); }
    void scriptFirstMail(int count) { scriptFirstMail(peer, count); }
    // Greeting, USER/PASS for taro, STAT with count mails.
    static void scriptLogin(FakePeer& peer, int count) {
        peer.scriptPop3LoginAndStat(count, 1000);
        // A server from before CAPA: one request at a time.
        if (count > 0) {
            peer.expect("CAPA\r\n");
            peer.send("-ERR unknown command\r\n");
        }
    }
    // Message 1 fetched whole, sized by LIST and deleted, as a run does it.
    static void scriptFirstMail(FakePeer& peer, int count) {
        peer.expect("RETR 1\r\n");
        peer.send("+OK\r\n" + message("first") + ".\r\n");
        peer.expect("LIST\r\n");
        QByteArray list = "+OK\r\n";
        for (int n = 1; n <= count; ++n) list += QByteArray::number(n) + " 100\r\n";
        peer.send(list + ".\r\n");
        peer.expect("DELE 1\r\n");
        peer.send("+OK\r\n");
    }
    ReceiveOutcome receive(maillib::Pop3Session::Timeouts timeouts = {2000, 1000, 120000, 16 * 1024}) {
        maillib::MailLibrary library;
        library.setPop3Timeouts(timeouts);
        ReceiveRun run(screen, library, folder);
        return run.ReceiveMail(settings, Account{true, QStringLiteral("taro"), QStringLiteral("secret")});
    }
    QStringList stored() const {
        QStringList out;
        const auto all = folder.mailbox(10).readAll();
        for (const store::Record& r : all.value()) out << r.text(store::fields::Subject).trimmed();
        return out;
    }
    QString allMessages() const {
        QString text;
        for (const auto& m : screen.messages()) text += m.title + u'|' + m.text + u'\n';
        return text;
    }

    FakePeer peer;
    QTemporaryDir dir;
    store::ProgramFolder folder{dir.path()};
    store::ServerSettings settings;
    HeadlessScreen screen;
};

}  // namespace

// One byte every so often keeps the silence timeout from ever firing; the reply's deadline still ends it.
TEST_F(ReceiveFaults, AServerTricklingAMailIsDroppedAtItsDeadlineWithoutQuit) {
    scriptLogin(2);
    scriptFirstMail(2);
    peer.expect("RETR 2\r\n");
    peer.send("+OK\r\n");
    for (char c : message("slow")) {
        peer.send(QByteArray(1, c));
        peer.pause(100);
    }
    peer.send(".\r\n");

    // 0.8 s plus the time 100 bytes take at 1000 bytes a second: the first mail arrives at once, the
    // second one would take over 5 s.
    const ReceiveOutcome o = receive({2000, 1000, 800, 1000});
    EXPECT_EQ(o.kind, ReceiveOutcome::SessionFailed);
    EXPECT_TRUE(o.reason.contains(QStringLiteral("メール 2/2"))) << o.reason.toStdString();
    EXPECT_TRUE(o.reason.contains(QStringLiteral("以内に終わりませんでした"))) << o.reason.toStdString();
    ASSERT_EQ(screen.messages().size(), 1) << allMessages().toStdString();
    EXPECT_EQ(screen.messages()[0].title, QStringLiteral("エラー"));
    EXPECT_TRUE(screen.messages()[0].text.contains(o.reason));
    EXPECT_TRUE(screen.messages()[0].text.contains(QStringLiteral("この受信で保存した 1 通もサーバーに残っています")));
    EXPECT_EQ(o.finalStatus, kStatusFailed);
    EXPECT_EQ(stored(), QStringList{QStringLiteral("first")});
    peer.waitForClientGone(2000);
    EXPECT_FALSE(peer.received().contains("QUIT")) << "dropped without QUIT, so the first mail stays on the server";
    EXPECT_FALSE(peer.received().contains("DELE 2"));
}

// The deadline grows with what arrives: a large mail on a slow but steady line is not cut off, even as the
// first one, whose size is not known yet (it is fetched before LIST).
TEST_F(ReceiveFaults, ALargeMailOnASlowSteadyLineIsNotCutOff) {
    scriptLogin(1);
    peer.expect("RETR 1\r\n");
    peer.send("+OK\r\n");
    QByteArray big = "From: a@example.jp\r\nSubject: steady\r\n\r\n";
    while (big.size() < 12000) big += "0123456789abcdefghijklmnopqrstuvwxyz0123456789abcdefghijklmnopqrstuvwxyz\r\n";
    for (qsizetype at = 0; at < big.size(); at += 1000) {
        peer.send(big.mid(at, 1000));
        peer.pause(100);
    }
    peer.send(".\r\n");
    peer.expect("LIST\r\n");
    peer.send("+OK\r\n1 " + QByteArray::number(big.size()) + "\r\n.\r\n");
    peer.expect("DELE 1\r\n");
    peer.send("+OK\r\n");
    peer.expect("QUIT\r\n");
    peer.send("+OK\r\n");

    // About 1.2 s in all at 10 KB a second, far past the 0.3 s base but within what 12 KB allow at 5 KB a second.
    const ReceiveOutcome o = receive({2000, 1000, 300, 5000});
    EXPECT_EQ(o.kind, ReceiveOutcome::Normal) << o.reason.toStdString();
    EXPECT_EQ(stored(), QStringList{QStringLiteral("steady")});
    peer.waitForClientGone(2000);
    EXPECT_EQ(peer.scriptErrors(), QStringList());
}

// A box file made by the run is made durable in its folder before QUIT lets the server delete the mail;
// a box that existed needs no folder flush.
TEST_F(ReceiveFaults, ANewBoxFileIsFlushedIntoItsFolderBeforeQuit) {
    QFile::remove(folder.mailboxPath(10));
    scriptLogin(1);
    scriptFirstMail(1);
    peer.expect("QUIT\r\n");
    peer.send("+OK\r\n");
    QStringList synced;  // folder, and whether QUIT had been sent by then
    store::setSyncFolderHook([&](const QString& f) {
        synced << f + (peer.received().contains("QUIT") ? QStringLiteral(" after QUIT")
                                                        : QStringLiteral(" before QUIT"));
    });
    ReceiveOutcome o = receive();
    EXPECT_EQ(o.kind, ReceiveOutcome::Normal) << o.reason.toStdString();
    EXPECT_EQ(synced, QStringList{folder.dataFolder() + QStringLiteral(" before QUIT")});

    FakePeer again;
    settings.Pop3Server = again.server();
    scriptLogin(again, 1);
    scriptFirstMail(again, 1);
    again.expect("QUIT\r\n");
    again.send("+OK\r\n");
    synced.clear();
    o = receive();
    store::setSyncFolderHook(nullptr);
    EXPECT_EQ(o.kind, ReceiveOutcome::Normal) << o.reason.toStdString();
    EXPECT_TRUE(synced.isEmpty()) << synced.join(u'|').toStdString();
    EXPECT_EQ(folder.mailbox(10).wholeCount(), 2);
}

// All mail stored and deleted, but the server never confirms the end: it keeps the mail, which comes again
// and is recognised by the receive journal.
TEST_F(ReceiveFaults, AFailedQuitIsReportedAndTheMailIsNotStoredTwice) {
    for (const bool refused : {true, false}) {
        SCOPED_TRACE(refused ? "QUIT refused" : "QUIT unanswered");
        FakePeer quitPeer;
        settings.Pop3Server = quitPeer.server();
        screen = HeadlessScreen();
        scriptLogin(quitPeer, 1);
        scriptFirstMail(quitPeer, 1);
        quitPeer.expect("QUIT\r\n");
        if (refused)
            quitPeer.send("-ERR cannot commit the changes\r\n");
        else
            quitPeer.silence();

        const ReceiveOutcome o = receive();
        EXPECT_EQ(o.kind, ReceiveOutcome::QuitFailed);
        // The second run meets the mail the first one stored (this server gives no UIDL: its header
        // identifies it) and deletes it without storing it twice.
        EXPECT_EQ(o.stored.value(10), refused ? 1 : 0);
        ASSERT_EQ(screen.messages().size(), 1) << allMessages().toStdString();
        const QString text = screen.messages()[0].text;
        EXPECT_TRUE(text.contains(quitPeer.server())) << text.toStdString();
        EXPECT_TRUE(text.contains(QStringLiteral("二重に保存せずに"))) << text.toStdString();
        if (refused)
            EXPECT_TRUE(text.contains(QStringLiteral("cannot commit the changes"))) << text.toStdString();
        else
            EXPECT_TRUE(text.contains(QStringLiteral("以内に応答がありません"))) << text.toStdString();
        EXPECT_EQ(quitPeer.scriptErrors(), QStringList());
        // The mail was stored: no failure status; the run that stored it announces it.
        EXPECT_EQ(o.finalStatus, refused ? QStringLiteral("新着メールあり。") : QStringLiteral("新着メールなし"));
        // The journal keeps the stored mail's id until a QUIT succeeds.
        EXPECT_TRUE(QFile::exists(folder.dataFolder() + QStringLiteral("/receive.journal")));
    }
    EXPECT_EQ(stored(), (QStringList{QStringLiteral("first")}));

    // A server that commits: the mail is deleted unstored, and the journal is gone.
    FakePeer last;
    settings.Pop3Server = last.server();
    scriptLogin(last, 1);
    scriptFirstMail(last, 1);
    last.expect("QUIT\r\n");
    last.send("+OK bye\r\n");
    const ReceiveOutcome o = receive();
    EXPECT_EQ(o.kind, ReceiveOutcome::Normal);
    EXPECT_EQ(last.scriptErrors(), QStringList());
    EXPECT_EQ(stored(), (QStringList{QStringLiteral("first")}));
    EXPECT_FALSE(QFile::exists(folder.dataFolder() + QStringLiteral("/receive.journal")));
}

// The journal names the record it vouches for: a record that is gone or changed does not keep a mail
// from being stored again.
TEST_F(ReceiveFaults, AJournalEntryWhoseRecordChangedIsNotTrusted) {
    for (int round = 0; round < 3; ++round) {
        FakePeer p;
        settings.Pop3Server = p.server();
        scriptLogin(p, 1);
        scriptFirstMail(p, 1);
        p.expect("QUIT\r\n");
        p.send("-ERR cannot commit the changes\r\n");
        const ReceiveOutcome o = receive();
        EXPECT_EQ(o.kind, ReceiveOutcome::QuitFailed);
        EXPECT_EQ(p.scriptErrors(), QStringList());
        if (round == 0) {
            // The stored record is rewritten behind the run's back (the user deleted the box's mail).
            ASSERT_TRUE(QFile::remove(folder.mailbox(10).path()));
        }
    }
    // Round 1 stored it again once its record was gone; round 2 found the new record and stored nothing.
    EXPECT_EQ(stored(), (QStringList{QStringLiteral("first")}));
}

// A session lost after the login says what failed; it is no unreachable server.
TEST_F(ReceiveFaults, ASessionLostHalfWaySaysWhatFailed) {
    scriptLogin(2);
    scriptFirstMail(2);
    peer.expect("RETR 2\r\n");
    peer.send("+OK\r\nSubject: half");
    peer.drop();

    const ReceiveOutcome o = receive();
    EXPECT_EQ(o.kind, ReceiveOutcome::SessionFailed);
    EXPECT_TRUE(o.reason.contains(QStringLiteral("メール 2/2"))) << o.reason.toStdString();
    EXPECT_TRUE(o.reason.contains(QStringLiteral("接続が切れました"))) << o.reason.toStdString();
    ASSERT_EQ(screen.messages().size(), 1);
    EXPECT_TRUE(screen.messages()[0].text.contains(o.reason));
    EXPECT_EQ(o.finalStatus, kStatusFailed);
    EXPECT_EQ(stored(), QStringList{QStringLiteral("first")});
    EXPECT_FALSE(peer.received().contains("QUIT"));
}

// The same through the tool: its own exit code and words, not "server not reached".
TEST_F(ReceiveFaults, TheToolGivesASessionFailureItsOwnExitCode) {
    scriptLogin(2);
    scriptFirstMail(2);
    peer.expect("RETR 2\r\n");
    peer.drop();
    QFile ini(dir.filePath(QStringLiteral("vbmail.ini")));
    ASSERT_TRUE(ini.open(QIODevice::WriteOnly));
    ini.write("SMTP=x\r\nPOP3=" + peer.server().toLatin1() + "\r\nMAIL=m@x\r\nAPOP=0\r\n");
    ini.close();
    ASSERT_TRUE(store::AccountFile{folder.accountIni()}.store(QStringLiteral("taro"), QStringLiteral("secret")));

    QProcess p;
    p.setWorkingDirectory(dir.path());
    p.start(QStringLiteral(TARNWICK_PROGRAM_DIR "/tarnwick-data"),
            {QStringLiteral("--folder"), dir.path(), QStringLiteral("receive")});
    ASSERT_TRUE(p.waitForFinished(30000));
    const QString err = QString::fromUtf8(p.readAllStandardError());
    EXPECT_EQ(p.exitCode(), 5) << err.toStdString();
    EXPECT_TRUE(err.contains(QStringLiteral("tarnwick-data: receive failed, the mail stays on the server: メール 2/2")))
        << err.toStdString();
    EXPECT_FALSE(err.contains(QStringLiteral("server not reached"))) << err.toStdString();
    EXPECT_EQ(stored(), QStringList{QStringLiteral("first")});
}

// The real program killed after it flushed its boxes and sent QUIT, before the server answered: the journal
// survives the kill, and the next run deletes the mail without storing it again.
TEST_F(ReceiveFaults, ARunKilledBetweenTheFlushAndQuitStoresNothingTwice) {
    const auto writeIni = [&](const QString& server) {
        QFile ini(dir.filePath(QStringLiteral("vbmail.ini")));
        ASSERT_TRUE(ini.open(QIODevice::WriteOnly));
        ini.write("SMTP=x\r\nPOP3=" + server.toLatin1() + "\r\nMAIL=m@x\r\nAPOP=0\r\n");
    };
    ASSERT_TRUE(store::AccountFile{folder.accountIni()}.store(QStringLiteral("taro"), QStringLiteral("secret")));
    const QString journal = folder.dataFolder() + QStringLiteral("/receive.journal");
    const auto run = [&](QProcess& p) {
        p.setWorkingDirectory(dir.path());
        p.start(QStringLiteral(TARNWICK_PROGRAM_DIR "/tarnwick-data"),
                {QStringLiteral("--folder"), dir.path(), QStringLiteral("receive")});
        return p.waitForStarted();
    };

    scriptLogin(1);
    scriptFirstMail(1);
    peer.expect("QUIT\r\n");
    peer.silence();
    writeIni(peer.server());
    {
        QProcess p;
        ASSERT_TRUE(run(p));
        QElapsedTimer clock;
        clock.start();
        while (!peer.received().contains("QUIT") && clock.elapsed() < 20000) QThread::msleep(5);
        ASSERT_TRUE(peer.received().contains("QUIT"));
        ::kill(pid_t(p.processId()), SIGKILL);
        p.waitForFinished();
    }
    EXPECT_EQ(stored(), QStringList{QStringLiteral("first")});
    EXPECT_TRUE(QFile::exists(journal)) << "the journal survives the kill";

    FakePeer again;
    scriptLogin(again, 1);
    scriptFirstMail(again, 1);
    again.expect("QUIT\r\n");
    again.send("+OK bye\r\n");
    writeIni(again.server());
    QProcess p;
    ASSERT_TRUE(run(p));
    ASSERT_TRUE(p.waitForFinished(30000));
    EXPECT_EQ(p.exitCode(), 0) << p.readAllStandardError().toStdString();
    EXPECT_EQ(again.scriptErrors(), QStringList());
    EXPECT_EQ(stored(), QStringList{QStringLiteral("first")}) << "deleted on the server, not stored again";
    EXPECT_FALSE(QFile::exists(journal)) << "cleared once the QUIT was answered";
}

// Killed after the server committed its QUIT: the next run finds nothing waiting, and a journal whose mails
// are all gone from the server is removed with that run's QUIT instead of lingering.
TEST_F(ReceiveFaults, AJournalIsClearedByARunThatFindsNoMail) {
    settings.Pop3Server = peer.server();
    const QString journal = folder.dataFolder() + QStringLiteral("/receive.journal");
    scriptLogin(1);
    scriptFirstMail(1);
    peer.expect("QUIT\r\n");
    peer.send("+OK bye\r\n");
    ASSERT_EQ(receive().kind, ReceiveOutcome::Normal);
    // What a run killed just after that QUIT leaves behind: its journal.
    QFile f(journal);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    ASSERT_GT(f.write("tarnwick-journal 2 left\nU:x\t10\t1\t0\n"), 0);
    f.close();

    FakePeer empty;
    scriptLogin(empty, 0);
    empty.expect("QUIT\r\n");
    empty.send("+OK bye\r\n");
    settings.Pop3Server = empty.server();
    EXPECT_EQ(receive().kind, ReceiveOutcome::Normal);
    EXPECT_EQ(empty.scriptErrors(), QStringList());
    EXPECT_FALSE(QFile::exists(journal));
    EXPECT_EQ(stored(), QStringList{QStringLiteral("first")});
}

// A journal that cannot be written costs nothing but its protection: every mail is stored and deleted.
TEST_F(ReceiveFaults, AJournalThatCannotBeWrittenKeepsNoMailFromBeingStored) {
    ASSERT_TRUE(QDir().mkpath(folder.dataFolder() + QStringLiteral("/receive.journal")));
    scriptLogin(1);
    scriptFirstMail(1);
    peer.expect("QUIT\r\n");
    peer.send("+OK bye\r\n");
    const ReceiveOutcome o = receive();
    EXPECT_EQ(o.kind, ReceiveOutcome::Normal) << allMessages().toStdString();
    EXPECT_EQ(peer.scriptErrors(), QStringList());
    EXPECT_EQ(stored(), QStringList{QStringLiteral("first")});
}

// The promise that nothing is stored twice holds only when the journal holds the mail. With the journal
// unwritable, a run that ends with its stored mail still on the server (QUIT refused, or the session lost)
// says that the mail may come again, and the next run does store it again.
TEST_F(ReceiveFaults, WithAnUnwritableJournalAFailedEndPromisesNoSingleCopy) {
    const QString journal = folder.dataFolder() + QStringLiteral("/receive.journal");
    ASSERT_TRUE(QDir().mkpath(journal));
    for (const bool quitRefused : {true, false}) {
        SCOPED_TRACE(quitRefused ? "QUIT refused" : "session lost");
        FakePeer p;
        settings.Pop3Server = p.server();
        screen = HeadlessScreen();
        scriptLogin(p, 2);
        scriptFirstMail(p, 2);
        p.expect("RETR 2\r\n");
        if (quitRefused) {
            p.send("+OK\r\n" + message("second") + ".\r\n");
            p.expect("DELE 2\r\n");
            p.send("+OK\r\n");
            p.expect("QUIT\r\n");
            p.send("-ERR cannot commit the changes\r\n");
        } else {
            p.send("+OK\r\nSubject: half");
            p.drop();
        }
        const ReceiveOutcome o = receive();
        EXPECT_EQ(o.kind, quitRefused ? ReceiveOutcome::QuitFailed : ReceiveOutcome::SessionFailed);
        ASSERT_EQ(screen.messages().size(), 1) << allMessages().toStdString();
        const QString text = screen.messages()[0].text;
        EXPECT_FALSE(text.contains(QStringLiteral("二重に保存せずに"))) << text.toStdString();
        EXPECT_TRUE(text.contains(QStringLiteral("次の受信でこれらのメールがもう一度届くことがあります")))
            << text.toStdString();
        EXPECT_TRUE(text.contains(journal)) << "names the journal that failed: " << text.toStdString();
    }
    EXPECT_EQ(stored(), (QStringList{QStringLiteral("first"), QStringLiteral("second"), QStringLiteral("first")}));

    // What the message said comes true: the server still has the first mail, and it is stored once more.
    FakePeer last;
    settings.Pop3Server = last.server();
    scriptLogin(last, 1);
    scriptFirstMail(last, 1);
    last.expect("QUIT\r\n");
    last.send("+OK bye\r\n");
    EXPECT_EQ(receive().kind, ReceiveOutcome::Normal);
    EXPECT_EQ(stored().count(QStringLiteral("first")), 3);
}

// A server that cannot be reached or refuses the login: a box naming it and why, and a status that says so.
TEST_F(ReceiveFaults, AFailedConnectionOrLoginIsShownAndEndsAsAFailure) {
    peer.scriptPop3Login("+OK ready\r\n", "-ERR [AUTH] Authentication failed.\r\n");
    peer.expect("QUIT\r\n");
    peer.send("+OK\r\n");
    screen.setNewCounter(3, QStringLiteral("2"));  // unviewed mail from before: still no "新着メールあり。"

    ReceiveOutcome o = receive();
    EXPECT_EQ(o.kind, ReceiveOutcome::LoginError);
    ASSERT_EQ(screen.messages().size(), 1);
    EXPECT_EQ(screen.messages()[0].title, QStringLiteral("エラー"));
    EXPECT_TRUE(screen.messages()[0].text.contains(
        QStringLiteral("POP3サーバー %1 にログインできませんでした").arg(peer.server())));
    EXPECT_TRUE(screen.messages()[0].text.contains(QStringLiteral("Authentication failed")));
    EXPECT_EQ(o.finalStatus, kStatusFailed);
    EXPECT_TRUE(screen.statusHistory().contains(kStatusFailed));

    screen = HeadlessScreen();
    settings.Pop3Server = QStringLiteral("127.0.0.1:1");
    o = receive();
    EXPECT_EQ(o.kind, ReceiveOutcome::Unreachable);
    ASSERT_EQ(screen.messages().size(), 1);
    EXPECT_TRUE(screen.messages()[0].text.contains(QStringLiteral("POP3サーバー 127.0.0.1:1 に接続できませんでした")))
        << screen.messages()[0].text.toStdString();
    EXPECT_TRUE(screen.messages()[0].text.contains(o.reason));
    EXPECT_FALSE(o.reason.isEmpty());
    EXPECT_EQ(o.finalStatus, kStatusFailed);
}
