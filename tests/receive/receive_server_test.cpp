// The receive run end to end against the real Dovecot, through a screen without a window.
#include "maillib/MailLibrary.h"
#include "receive/HeadlessScreen.h"
#include "receive/MailSorter.h"
#include "receive/ReceiveRun.h"
#include "support/ReceiveFixture.h"
#include "support/TestServers.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QThread>

#include <csignal>
#include <cstdio>
#include <functional>

#include <sys/resource.h>

using namespace receive;
using Box = ReceiveScreen::Box;

namespace {

QByteArray mail(const QString& from, const QString& subject, const QString& body, const QByteArray& extraHeaders = {}) {
    static int n = 0;
    QByteArray m = "From: " + from.toUtf8() + "\r\nTo: tarnwick@example.jp\r\nSubject: =?UTF-8?B?" +
                   subject.toUtf8().toBase64() + "?=\r\nDate: Sun, 13 Dec 2026 10:00:00 +0900\r\nMessage-ID: <rx" +
                   QByteArray::number(++n) +
                   "@test>\r\nMIME-Version: 1.0\r\nContent-Type: text/plain; charset=UTF-8\r\n" + extraHeaders +
                   "\r\n" + body.toUtf8() + "\r\n";
    return m;
}

QByteArray receiveFixture(const char* name) {
    QFile f(QStringLiteral(TARNWICK_FIXTURES "/") + QString::fromLatin1(name));
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

class ReceiveEndToEnd : public ReceiveFromServer {
protected:
    void addKeyword(const QString& k) {
        store::Record r(store::kSpamKeyword);
        r.setText(store::fields::Keyword, k);
        ASSERT_TRUE(folder.spamKeywords().append(r));
    }
    QStringList subjects(int mailbox) {
        QStringList out;
        for (const store::Record& r : records(mailbox)) out << r.text(store::fields::Subject).trimmed();
        return out;
    }
};

}  // namespace

TEST_F(ReceiveEndToEnd, SpamIsDeletedUnstoredAndWinsTheStatus) {
    addKeyword(u"未承諾広告"_qs);
    deliver(mail(u"a@example.jp"_qs, u"一通目"_qs, u"こんにちは"_qs));
    deliver(mail(u"b@example.jp"_qs, u"【未承諾広告】特価"_qs, u"buy"_qs));
    deliver(mail(u"c@example.jp"_qs, u"三通目"_qs, u"さようなら"_qs));
    const ReceiveOutcome o = receive();
    EXPECT_EQ(o.kind, ReceiveOutcome::Normal);
    EXPECT_EQ(subjects(10), (QStringList{u"一通目"_qs, u"三通目"_qs}));
    EXPECT_EQ(o.spam, 1);
    EXPECT_EQ(o.finalStatus, u"迷惑メール撃退！！"_qs);
    EXPECT_TRUE(servers.messageFiles().isEmpty());
    EXPECT_EQ(screen.status(), QString());  // cleared after the final wait
    EXPECT_TRUE(screen.statusHistory().contains(u"受信中・・・2/3"_qs));
    EXPECT_EQ(screen.newCounter(10), u"2"_qs);
    EXPECT_FALSE(screen.receiving());
    EXPECT_TRUE(screen.messages().isEmpty());
}

TEST_F(ReceiveEndToEnd, SortsByExactSenderAndReportsNewMailOfTheNineBoxes) {
    screen.setSortAddress(2, u"taro@example.jp"_qs);
    deliver(mail(u"taro@example.jp"_qs, u"to box 2"_qs, u"x"_qs));
    deliver(mail(u"Taro <taro@example.jp>"_qs, u"to box 10"_qs, u"y"_qs));
    ReceiveOutcome o = receive();
    EXPECT_EQ(subjects(2), QStringList{u"to box 2"_qs});
    EXPECT_EQ(subjects(10), QStringList{u"to box 10"_qs});
    EXPECT_EQ(o.finalStatus, u"新着メールあり。"_qs);
    EXPECT_EQ(o.stored.value(2), 1);
    EXPECT_EQ(o.stored.value(10), 1);
    const auto rec = folder.mailbox(2).read(1).value();
    EXPECT_EQ(rec->text(store::fields::From).trimmed(), u"taro@example.jp"_qs);
    EXPECT_EQ(rec->text(store::fields::Date).trimmed(), u"Sun, 13 Dec 2026 10:00:00 +0900"_qs);

    // Only "その他" mail, and the nine counters at 0: the mail this run stored is announced all the same.
    screen.setNewCounter(2, u"0"_qs);
    deliver(mail(u"someone@example.jp"_qs, u"other"_qs, u"z"_qs));
    o = receive();
    EXPECT_EQ(o.finalStatus, u"新着メールあり。"_qs);
    EXPECT_EQ(subjects(10).size(), 2);

    // Nothing arrives and nothing waits unviewed in boxes 1–9: nothing new to announce.
    o = receive();
    EXPECT_EQ(o.finalStatus, u"新着メールなし"_qs);
}

TEST_F(ReceiveEndToEnd, MailWithoutASenderGoesToTheOtherBoxNotToAnUnboundSlot) {
    // Slot 1 is unbound (empty), slot 2 is registered: neither takes a mail without a sender.
    screen.setSortAddress(2, u"taro@example.jp"_qs);
    deliver("To: tarnwick@example.jp\r\nSubject: no from header\r\nMessage-ID: <nofrom1@test>\r\n\r\nbody one\r\n");
    deliver("From: \r\nTo: tarnwick@example.jp\r\nSubject: empty from header\r\nMessage-ID: <nofrom2@test>\r\n\r\n"
            "body two\r\n");
    deliver(mail(u"taro@example.jp"_qs, u"registered"_qs, u"x"_qs));
    const ReceiveOutcome o = receive();
    EXPECT_EQ(o.kind, ReceiveOutcome::Normal);
    EXPECT_EQ(subjects(10), (QStringList{u"no from header"_qs, u"empty from header"_qs}));
    EXPECT_EQ(subjects(2), QStringList{u"registered"_qs});
    EXPECT_EQ(folder.mailbox(1).wholeCount(), 0);
    EXPECT_EQ(screen.newCounter(1), QString());
    EXPECT_EQ(o.stored.value(10), 2);
    EXPECT_EQ(o.stored.value(1), 0);
    EXPECT_TRUE(servers.messageFiles().isEmpty());
}

TEST_F(ReceiveEndToEnd, AttachmentsAreSavedAndNoticedOnlyForTheLowerCaseWord) {
    deliver(receiveFixture("multipart-japanese-filename-rfc2231.eml"));
    deliver(mail(u"d@example.jp"_qs, u"capital"_qs, u"See the Attachment section."_qs));
    const ReceiveOutcome o = receive();
    EXPECT_EQ(o.kind, ReceiveOutcome::Normal);
    const auto all = folder.mailbox(10).readAll();
    ASSERT_EQ(all->size(), 2);
    const QString body1 = all->at(0).text(store::fields::Body).trimmed();
    EXPECT_TRUE(body1.startsWith(u"見積書を添付します。"_qs)) << body1.toStdString();
    // The notice line names the file this mail saved.
    EXPECT_TRUE(body1.endsWith(u"\r\n"_qs + kAttachmentNotice + u"　「見積書①.pdf」"_qs)) << body1.toStdString();
    EXPECT_FALSE(all->at(1).text(store::fields::Body).contains(kAttachmentNotice));
    const QStringList saved = QDir(folder.attachmentFolder()).entryList(QDir::Files);
    EXPECT_EQ(saved, QStringList{u"見積書①.pdf"_qs});
    EXPECT_FALSE(QFileInfo::exists(folder.attachmentFolder() + u"/0.txt"_qs));
    EXPECT_TRUE(screen.messages().isEmpty());
}

TEST_F(ReceiveEndToEnd, AnIncompleteSplitMailIsReportedStoredAndDeleted) {
    deliver(receiveFixture("partial-1-of-2.eml"));
    const ReceiveOutcome o = receive();
    ASSERT_EQ(screen.messages().size(), 1);
    EXPECT_EQ(screen.messages()[0].title, u"Tarnwick"_qs);
    EXPECT_EQ(screen.messages()[0].text, u"分割されたメールが全て揃っていません"_qs);
    EXPECT_EQ(folder.mailbox(10).wholeCount(), 1);
    EXPECT_TRUE(servers.messageFiles().isEmpty());
    EXPECT_EQ(o.kind, ReceiveOutcome::Normal);
}

TEST_F(ReceiveEndToEnd, AccountChoicesAndLoginErrors) {
    const store::AccountFile file{folder.accountIni()};
    deliver(mail(u"e@example.jp"_qs, u"kept"_qs, u"x"_qs));

    // Confirmed in the dialog with "keep" off (which takes the saved password out of the file): the run logs in
    // with it and leaves the file alone.
    ASSERT_TRUE(file.store(u"old-id"_qs, u"old-pw"_qs));
    ASSERT_TRUE(file.forget());
    ReceiveOutcome o = receive();
    EXPECT_EQ(o.kind, ReceiveOutcome::Normal);
    EXPECT_EQ(folder.mailbox(10).wholeCount(), 1);
    EXPECT_EQ(file.id(), u"old-id"_qs);
    EXPECT_EQ(file.password(), QString());

    // Nothing confirmed: the stored account is used; a wrong one is a login error with the server's text.
    ASSERT_TRUE(file.store(u"old-id"_qs, u"old-pw"_qs));
    account = Account{};
    deliver(mail(u"e@example.jp"_qs, u"waits"_qs, u"x"_qs));
    o = receive();
    EXPECT_EQ(o.kind, ReceiveOutcome::LoginError);
    ASSERT_EQ(screen.messages().size(), 1);
    EXPECT_EQ(screen.messages()[0].title, u"エラー"_qs);
    EXPECT_FALSE(screen.messages()[0].text.isEmpty());
    EXPECT_FALSE(screen.messages()[0].text.contains(u"old-pw"_qs));
    EXPECT_EQ(servers.messageFiles().size(), 1);
    EXPECT_TRUE(screen.messages()[0].text.contains(servers.pop3Server())) << "the box names the server";
    EXPECT_EQ(o.finalStatus, kStatusFailed) << "a refused login is no \"no new mail\"";

    // Stored and kept: the run uses it and the file stays as it was.
    ASSERT_TRUE(file.store(servers.user, servers.password));
    o = receive();
    EXPECT_EQ(o.kind, ReceiveOutcome::Normal);
    EXPECT_EQ(folder.mailbox(10).wholeCount(), 2);
    EXPECT_EQ(file.keep(), u"1"_qs);

    // An empty password: connected and closed again without a login; the mail stays.
    deliver(mail(u"e@example.jp"_qs, u"stays"_qs, u"x"_qs));
    account = Account{true, servers.user, QString()};
    o = receive();
    EXPECT_EQ(o.kind, ReceiveOutcome::Normal);
    EXPECT_EQ(servers.messageFiles().size(), 1);
}

TEST_F(ReceiveEndToEnd, NoServerNameOrNoServerEndsWithTheStatusOnly) {
    settings.Pop3Server.clear();
    ReceiveOutcome o = receive();
    EXPECT_EQ(o.kind, ReceiveOutcome::Normal);
    EXPECT_EQ(o.finalStatus, u"新着メールなし"_qs);
    EXPECT_TRUE(screen.messages().isEmpty());

    // An unreachable server is a failure the user is told about, naming the server, whatever the counters say.
    settings.Pop3Server = u"127.0.0.1:1"_qs;
    screen.setNewCounter(4, u"3"_qs);
    o = receive();
    EXPECT_EQ(o.kind, ReceiveOutcome::Unreachable);
    EXPECT_FALSE(o.reason.isEmpty());
    EXPECT_EQ(o.finalStatus, kStatusFailed);
    ASSERT_EQ(screen.messages().size(), 1);
    EXPECT_EQ(screen.messages()[0].title, u"エラー"_qs);
    EXPECT_TRUE(screen.messages()[0].text.contains(u"127.0.0.1:1"_qs));
    EXPECT_TRUE(screen.messages()[0].text.contains(o.reason));
}

namespace {
// Does `act` once, at the at-th time the run lets the window's events run (between two messages): what a
// second program or the system does to the folder while a run holds it.
class ActingScreen : public HeadlessScreen {
public:
    ActingScreen(int at, std::function<void()> act) : at_(at), act_(std::move(act)) {}
    void yieldToEvents() override {
        if (++yields_ == at_) act_();
    }

private:
    int at_;
    std::function<void()> act_;
    int yields_ = 0;
};

// The subjects "PREFIX1" … "PREFIXn" of the mails still on the server.
QStringList leftOnServer(const TestServers& servers, const QString& prefix, int n) {
    QStringList left;
    for (const QString& path : servers.messageFiles()) {
        QFile f(path);
        if (!f.open(QIODevice::ReadOnly)) {
            ADD_FAILURE() << "cannot read " << path.toStdString();
            continue;
        }
        const QByteArray raw = f.readAll();
        for (int i = 1; i <= n; ++i)
            if (raw.contains("Subject: =?UTF-8?B?" + (prefix + QString::number(i)).toUtf8().toBase64() + "?="))
                left << prefix + QString::number(i);
    }
    left.sort();
    return left;
}
}  // namespace

TEST_F(ReceiveEndToEnd, AMailThatCannotBeStoredStaysOnTheServer) {
    for (int i = 1; i <= 3; ++i) deliver(mail(u"f@example.jp"_qs, u"m%1"_qs.arg(i), u"x"_qs));
    const QString dataFolder = folder.dataFolder();
    ActingScreen vanishing(2, [&] { QDir(dataFolder).rename(dataFolder, dataFolder + u".gone"_qs); });
    maillib::MailLibrary library;
    ReceiveRun run(vanishing, library, folder);
    const ReceiveOutcome o = run.ReceiveMail(settings, account);
    EXPECT_EQ(o.kind, ReceiveOutcome::StoreFailure);
    ASSERT_EQ(vanishing.messages().size(), 1);
    EXPECT_EQ(vanishing.messages()[0].title, u"エラー"_qs);
    EXPECT_TRUE(vanishing.messages()[0].text.contains(folder.mailboxPath(10)))
        << vanishing.messages()[0].text.toStdString();
    // The first mail was stored in the folder now moved away, where the program no longer finds it: its box
    // is not at its path any more, so the session ends without QUIT and all three wait on the server.
    EXPECT_EQ(servers.messageFiles().size(), 3);
    EXPECT_EQ(store::RecordFile(folder.dataFolder() + u".gone/vbmdata10.data"_qs, store::kMailRecord).wholeCount(), 1);
    EXPECT_EQ(vanishing.newCounter(10), u"1"_qs);
}


// Records written into a box file that is then replaced are no longer in the box: those mails must stay
// on the server, not be deleted after a flush of the old file.
TEST_F(ReceiveEndToEnd, AMailboxReplacedDuringTheRunKeepsItsMailOnTheServer) {
    for (int i = 1; i <= 4; ++i) deliver(mail(u"g@example.jp"_qs, u"r%1"_qs.arg(i), u"x"_qs));
    // Mailbox 10 replaced by an empty file between two messages, as a second program compacting it would.
    const QString box = folder.mailboxPath(10);
    ActingScreen replacing(3, [&] {
        QFile fresh(box + u".new"_qs);
        if (fresh.open(QIODevice::WriteOnly)) fresh.close();
        ::rename(QFile::encodeName(box + u".new"_qs).constData(), QFile::encodeName(box).constData());
    });
    maillib::MailLibrary library;
    ReceiveRun run(replacing, library, folder);
    const ReceiveOutcome o = run.ReceiveMail(settings, account);
    EXPECT_EQ(o.kind, ReceiveOutcome::StoreFailure);
    ASSERT_FALSE(replacing.messages().isEmpty());
    EXPECT_TRUE(replacing.messages()[0].text.contains(folder.mailboxPath(10)))
        << replacing.messages()[0].text.toStdString();
    // Every mail is in the box at its path or still on the server.
    const QStringList found = subjects(10) + leftOnServer(servers, u"r"_qs, 4);
    for (int i = 1; i <= 4; ++i) EXPECT_TRUE(found.contains(u"r%1"_qs.arg(i))) << "r" << i << " lost";
}


// Records another program appends while the run holds the box stay, and the run's own come after them.
TEST_F(ReceiveEndToEnd, AnOutsideWriterAppendingDuringTheRunKeepsItsRecord) {
    for (int i = 1; i <= 4; ++i) deliver(mail(u"o@example.jp"_qs, u"w%1"_qs.arg(i), u"x"_qs));
    // Another program appends a record to mailbox 10 through its path between two mails, while the run holds it.
    const QString box = folder.mailboxPath(10);
    bool appended = false;
    ActingScreen outside(3, [&] {
        store::Record r(store::kMailRecord);
        r.setText(store::fields::Subject, u"outside"_qs);
        r.setFlag(1);
        appended = store::RecordFile(box, store::kMailRecord).append(r).ok();
    });
    maillib::MailLibrary library;
    ReceiveRun run(outside, library, folder);
    const ReceiveOutcome o = run.ReceiveMail(settings, account);
    EXPECT_EQ(o.kind, ReceiveOutcome::Normal);
    ASSERT_TRUE(appended);
    EXPECT_EQ(subjects(10), (QStringList{u"w1"_qs, u"w2"_qs, u"outside"_qs, u"w3"_qs, u"w4"_qs}));
    EXPECT_FALSE(store::RecordFile(folder.mailboxPath(10), store::kMailRecord).hasTornTail());
    EXPECT_TRUE(servers.messageFiles().isEmpty());
}

// A box that refuses a write in the middle of a run: the mails stored before are in the box and gone from the
// server, the one refused and the later ones wait on the server, and the box holds no part of the refused one.
TEST_F(ReceiveEndToEnd, ABoxThatCannotBeWrittenMidRunLeavesTheMailOnTheServer) {
    std::signal(SIGXFSZ, SIG_IGN);  // a write past the limit fails with EFBIG instead of ending the process
    rlimit saved{};
    ASSERT_EQ(::getrlimit(RLIMIT_FSIZE, &saved), 0);
    for (int i = 1; i <= 4; ++i) deliver(mail(u"q@example.jp"_qs, u"f%1"_qs.arg(i), u"x"_qs));
    // From the third mail on, the box cannot be written past its size (the file size limit of the process, as a
    // full disk or a quota would refuse it); the limit is lifted after the run.
    const QString box = folder.mailboxPath(10);
    ActingScreen full(3, [&] {
        rlimit tight{};
        ::getrlimit(RLIMIT_FSIZE, &tight);
        tight.rlim_cur = rlim_t(QFileInfo(box).size() + 1000);
        ::setrlimit(RLIMIT_FSIZE, &tight);
    });
    maillib::MailLibrary library;
    ReceiveRun run(full, library, folder);
    const ReceiveOutcome o = run.ReceiveMail(settings, account);
    ::setrlimit(RLIMIT_FSIZE, &saved);
    std::signal(SIGXFSZ, SIG_DFL);
    EXPECT_EQ(o.kind, ReceiveOutcome::StoreFailure);
    ASSERT_FALSE(full.messages().isEmpty());
    EXPECT_TRUE(full.messages()[0].text.contains(folder.mailboxPath(10))) << full.messages()[0].text.toStdString();
    EXPECT_EQ(subjects(10), (QStringList{u"f1"_qs, u"f2"_qs}));
    EXPECT_FALSE(store::RecordFile(folder.mailboxPath(10), store::kMailRecord).hasTornTail());
    EXPECT_EQ(leftOnServer(servers, u"f"_qs, 4), (QStringList{u"f3"_qs, u"f4"_qs}));
}

// A record file spelt in another case is the one used: the spam keyword in "Vbmdata50.data" matches and the
// mail goes into "Vbmdata10.data" after its old record, with no second file beside either.
TEST_F(ReceiveEndToEnd, RecordFilesUnderAnotherCaseAreUsedNotDoubled) {
    const QString data = folder.dataFolder();
    QFile::remove(folder.mailboxPath(10));
    store::Record old(store::kMailRecord);
    old.setText(store::fields::Subject, u"old"_qs);
    ASSERT_TRUE(store::RecordFile(data + u"/Vbmdata10.data"_qs, store::kMailRecord).append(old));
    store::Record k(store::kSpamKeyword);
    k.setText(store::fields::Keyword, u"未承諾広告"_qs);
    ASSERT_TRUE(store::RecordFile(data + u"/Vbmdata50.data"_qs, store::kSpamKeyword).append(k));
    deliver(mail(u"h@example.jp"_qs, u"new"_qs, u"x"_qs));
    deliver(mail(u"h@example.jp"_qs, u"【未承諾広告】"_qs, u"y"_qs));

    const ReceiveOutcome o = receive();
    EXPECT_EQ(o.kind, ReceiveOutcome::Normal);
    EXPECT_EQ(o.spam, 1);
    EXPECT_EQ(subjects(10), (QStringList{u"old"_qs, u"new"_qs}));
    EXPECT_EQ(folder.mailboxPath(10), data + u"/Vbmdata10.data"_qs);
    const QStringList files = QDir(data).entryList(QDir::Files);
    EXPECT_FALSE(files.contains(u"vbmdata10.data"_qs)) << files.join(u' ').toStdString();
    EXPECT_FALSE(files.contains(u"vbmdata50.data"_qs)) << files.join(u' ').toStdString();
    EXPECT_TRUE(servers.messageFiles().isEmpty());
}

// A companion holding the only full copy of a box (a compaction that rewrites the data file in place and
// stopped) is kept by the run, the user is told once, and the new mail goes in after the kept records.
TEST_F(ReceiveEndToEnd, ALongCompanionIsKeptAndReportedByTheRun) {
    const store::RecordFile box = folder.mailbox(10);
    const store::RecordFile companion(box.companionPath(), store::kMailRecord);
    for (const QString& s : {u"c1"_qs, u"c2"_qs, u"c3"_qs}) {
        store::Record r(store::kMailRecord);
        r.setText(store::fields::Subject, s);
        ASSERT_TRUE(companion.append(r));
        if (s == u"c1"_qs) {
            ASSERT_TRUE(box.append(r));
        }
    }
    deliver(mail(u"i@example.jp"_qs, u"c4"_qs, u"x"_qs));
    const ReceiveOutcome o = receive();
    EXPECT_EQ(o.kind, ReceiveOutcome::Normal);
    EXPECT_EQ(subjects(10), (QStringList{u"c1"_qs, u"c2"_qs, u"c3"_qs, u"c4"_qs}));
    EXPECT_FALSE(QFileInfo::exists(box.companionPath()));
    ASSERT_EQ(screen.messages().size(), 1);
    EXPECT_TRUE(screen.messages()[0].text.contains(u"VBMDATA10.TMP"_qs)) << screen.messages()[0].text.toStdString();
    EXPECT_TRUE(screen.messages()[0].text.contains(u"3 件"_qs)) << screen.messages()[0].text.toStdString();
    // Told once: the next run has nothing to say.
    screen = HeadlessScreen();
    (void)receive();
    EXPECT_TRUE(screen.messages().isEmpty());
}
