// The receive run end to end against the real Dovecot, through a screen without a window.
#include "maillib/MailLibrary.h"
#include "receive/HeadlessScreen.h"
#include "receive/MailSorter.h"
#include "receive/ReceiveRun.h"
#include "support/TestServers.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QThread>

using namespace receive;
using Box = ReceiveScreen::Box;

namespace {

QByteArray mail(const QString& from, const QString& subject, const QString& body, const QByteArray& extraHeaders = {}) {
    static int n = 0;
    QByteArray m = "From: " + from.toUtf8() + "\r\nTo: tarnwick@example.jp\r\nSubject: =?UTF-8?B?" + subject.toUtf8().toBase64() +
                   "?=\r\nDate: Sun, 13 Dec 2026 10:00:00 +0900\r\nMessage-ID: <rx" + QByteArray::number(++n) +
                   "@test>\r\nMIME-Version: 1.0\r\nContent-Type: text/plain; charset=UTF-8\r\n" + extraHeaders + "\r\n" +
                   body.toUtf8() + "\r\n";
    return m;
}

QByteArray fixture(const char* name) {
    QFile f(QStringLiteral(TARNWICK_FIXTURES "/") + QString::fromLatin1(name));
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

class ReceiveEndToEnd : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(servers.ok()) << servers.notStartedMessage().toStdString();
        servers.trustTestCa();
        servers.clearMailbox();
        ASSERT_TRUE(folder.ensureLayout());
        settings.Pop3Server = servers.pop3Server();
        account = Account{true, servers.user, servers.password};
    }
    void deliver(const QByteArray& raw) {
        ASSERT_FALSE(servers.deliver(raw).isEmpty());
        QThread::msleep(3);  // distinct delivery times keep the server's order the delivery order
    }
    void addKeyword(const QString& k) {
        store::Record r(store::kSpamKeyword);
        r.setText("Keyword", k);
        ASSERT_TRUE(folder.spamKeywords().append(r));
    }
    QStringList subjects(int mailbox) {
        QStringList out;
        const auto all = folder.mailbox(mailbox).readAll();
        for (const store::Record& r : *all) out << r.text("Subject").trimmed();
        return out;
    }
    ReceiveOutcome receive() {
        maillib::MailLibrary library;
        library.NMailInitializeWinSock();
        library.NMailSetOption(1, 8192);
        ReceiveRun run(screen, library, folder);
        return run.ReceiveMail(settings, account);
    }

    TestServers servers;
    QTemporaryDir dir;
    store::ProgramFolder folder{dir.path()};
    store::ServerSettings settings;
    Account account;
    HeadlessScreen screen;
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
    EXPECT_EQ(rec->text("From").trimmed(), u"taro@example.jp"_qs);
    EXPECT_EQ(rec->text("Date").trimmed(), u"Sun, 13 Dec 2026 10:00:00 +0900"_qs);

    // Only "その他" mail, and the nine counters at 0: nothing new to announce.
    screen.setNewCounter(2, u"0"_qs);
    deliver(mail(u"someone@example.jp"_qs, u"other"_qs, u"z"_qs));
    o = receive();
    EXPECT_EQ(o.finalStatus, u"新着メールなし"_qs);
    EXPECT_EQ(subjects(10).size(), 2);
}

TEST_F(ReceiveEndToEnd, AttachmentsAreSavedAndNoticedOnlyForTheLowerCaseWord) {
    deliver(fixture("multipart-japanese-filename-rfc2231.eml"));
    deliver(mail(u"d@example.jp"_qs, u"capital"_qs, u"See the Attachment section."_qs));
    const ReceiveOutcome o = receive();
    EXPECT_EQ(o.kind, ReceiveOutcome::Normal);
    const auto all = folder.mailbox(10).readAll();
    ASSERT_EQ(all->size(), 2);
    const QString body1 = all->at(0).text("Body").trimmed();
    EXPECT_TRUE(body1.startsWith(u"見積書を添付します。"_qs)) << body1.toStdString();
    EXPECT_TRUE(body1.endsWith(u"\r\n"_qs + kAttachmentNotice)) << body1.toStdString();
    EXPECT_FALSE(all->at(1).text("Body").contains(kAttachmentNotice));
    const QStringList saved = QDir(folder.attachmentFolder()).entryList(QDir::Files);
    EXPECT_EQ(saved, QStringList{u"見積書①.pdf"_qs});
    EXPECT_FALSE(QFileInfo::exists(folder.attachmentFolder() + u"/0.txt"_qs));
    EXPECT_TRUE(screen.messages().isEmpty());
}

TEST_F(ReceiveEndToEnd, AnIncompleteSplitMailIsReportedStoredAndDeleted) {
    deliver(fixture("partial-1-of-2.eml"));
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

    // Confirmed in the dialog with "keep" off: the run logs in with it and leaves the file alone.
    ASSERT_TRUE(file.store(u"old-id"_qs, u"old-pw"_qs));
    ASSERT_TRUE(file.forget());
    ReceiveOutcome o = receive();
    EXPECT_EQ(o.kind, ReceiveOutcome::Normal);
    EXPECT_EQ(folder.mailbox(10).wholeCount(), 1);
    EXPECT_EQ(file.id(), u"old-id"_qs);
    EXPECT_EQ(file.password(), u"old-pw"_qs);

    // Nothing confirmed: the stored account is used; a wrong one is a login error with the server's text.
    account = Account{};
    deliver(mail(u"e@example.jp"_qs, u"waits"_qs, u"x"_qs));
    o = receive();
    EXPECT_EQ(o.kind, ReceiveOutcome::LoginError);
    ASSERT_EQ(screen.messages().size(), 1);
    EXPECT_EQ(screen.messages()[0].title, u"エラー"_qs);
    EXPECT_FALSE(screen.messages()[0].text.isEmpty());
    EXPECT_FALSE(screen.messages()[0].text.contains(u"old-pw"_qs));
    EXPECT_EQ(servers.messageFiles().size(), 1);
    EXPECT_EQ(o.finalStatus, u"新着メールなし"_qs);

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

    settings.Pop3Server = u"127.0.0.1:1"_qs;
    screen.setNewCounter(4, u"3"_qs);  // unviewed mail from before still counts
    o = receive();
    EXPECT_EQ(o.kind, ReceiveOutcome::Unreachable);
    EXPECT_FALSE(o.reason.isEmpty());
    EXPECT_EQ(o.finalStatus, u"新着メールあり。"_qs);
    EXPECT_TRUE(screen.messages().isEmpty());
}

namespace {
// Takes the data folder away while the run is between two messages.
class VanishingFolderScreen : public HeadlessScreen {
public:
    QString dataFolder;
    int yields = 0;
    void yieldToEvents() override {
        if (++yields == 2) QDir(dataFolder).rename(dataFolder, dataFolder + u".gone"_qs);
    }
};
}  // namespace

TEST_F(ReceiveEndToEnd, AMailThatCannotBeStoredStaysOnTheServer) {
    for (int i = 1; i <= 3; ++i) deliver(mail(u"f@example.jp"_qs, u"m%1"_qs.arg(i), u"x"_qs));
    VanishingFolderScreen vanishing;
    vanishing.dataFolder = folder.dataFolder();
    maillib::MailLibrary library;
    ReceiveRun run(vanishing, library, folder);
    const ReceiveOutcome o = run.ReceiveMail(settings, account);
    EXPECT_EQ(o.kind, ReceiveOutcome::StoreFailure);
    ASSERT_EQ(vanishing.messages().size(), 1);
    EXPECT_EQ(vanishing.messages()[0].title, u"エラー"_qs);
    EXPECT_TRUE(vanishing.messages()[0].text.contains(folder.mailboxPath(10))) << vanishing.messages()[0].text.toStdString();
    // The first mail was stored (in the folder now moved away) and removed; the other two wait.
    EXPECT_EQ(servers.messageFiles().size(), 2);
    EXPECT_EQ(store::RecordFile(folder.dataFolder() + u".gone/vbmdata10.data"_qs, store::kMailRecord).wholeCount(), 1);
    EXPECT_EQ(vanishing.newCounter(10), u"1"_qs);
}
