// How a raw mail becomes a record, end to end against the real Dovecot: a text longer than the record, a sender
// longer than its field, a file of the user's where the work file goes, and a quarantined mail restored.
#include "maillib/MailLibrary.h"
#include "receive/HeadlessScreen.h"
#include "receive/ReceiveRun.h"
#include "receive/StoreMessage.h"
#include "store/Cp932.h"
#include "support/RunTool.h"
#include "support/TestServers.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QThread>

using namespace receive;

namespace {

QByteArray readRoadFile(const QString& path) {
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

bool writeFile(const QString& path, const QByteArray& bytes) {
    QFile f(path);
    return f.open(QIODevice::WriteOnly) && f.write(bytes) == bytes.size();
}

QByteArray roadMail(const QByteArray& from, const QString& subject, const QByteArray& body,
                const QByteArray& type = "text/plain; charset=UTF-8") {
    static int n = 0;
    return "From: " + from + "\r\nTo: tarnwick@example.jp\r\nSubject: =?UTF-8?B?" + subject.toUtf8().toBase64() +
           "?=\r\nDate: Sun, 13 Dec 2026 10:00:00 +0900\r\nMessage-ID: <road" + QByteArray::number(++n) +
           "@test>\r\nMIME-Version: 1.0\r\nContent-Type: " + type + "\r\n\r\n" + body;
}

// A mail with one attached file, whose MIME part header says "attachment".
QByteArray roadMailWithFile(const QString& subject, const QByteArray& fileName, const QByteArray& content) {
    return roadMail("files@example.jp", subject,
                "--b\r\nContent-Type: text/plain; charset=US-ASCII\r\n\r\nfile enclosed\r\n"
                "--b\r\nContent-Type: application/octet-stream\r\nContent-Disposition: attachment; filename=\"" +
                    fileName + "\"\r\nContent-Transfer-Encoding: base64\r\n\r\n" + content.toBase64() +
                    "\r\n--b--\r\n",
                "multipart/mixed; boundary=\"b\"");
}

class RecordRoad : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(servers.ok()) << servers.notStartedMessage().toStdString();
        servers.clearMailbox();
        ASSERT_TRUE(servers.prepareProgramFolder(dir.path()));
    }
    void deliver(const QByteArray& raw) {
        ASSERT_FALSE(servers.deliver(raw).isEmpty());
        QThread::msleep(3);  // distinct delivery times keep the server's order the delivery order
    }
    ReceiveOutcome receive() {
        maillib::MailLibrary library;
        library.startUp();
        ReceiveRun run(screen, library, folder);
        store::ServerSettings settings;
        settings.Pop3Server = servers.pop3Server();
        return run.ReceiveMail(settings, Account{true, servers.user, servers.password});
    }
    QList<store::Record> records() const { return folder.mailbox(10).readAll().value(); }
    QStringList attachmentFiles() const {
        return QDir(folder.attachmentFolder()).entryList(QDir::Files | QDir::System, QDir::Name);
    }
    QString messages() const {
        QString text;
        for (const auto& m : screen.messages()) text += m.text + u'\n';
        return text;
    }

    TestServers servers;
    QTemporaryDir dir;
    store::ProgramFolder folder{dir.path()};
    HeadlessScreen screen;
};

}  // namespace

// A plain 150 KB log mail: the record keeps its start after a notice naming the file that holds all of it, and
// the server deletes it only with every byte saved.
TEST_F(RecordRoad, ATextLongerThanTheRecordIsSavedWholeAndTheBodyNamesTheFile) {
    QByteArray log;
    for (int i = 0; log.size() < 150 * 1024; ++i)
        log += "2026-12-13 10:00:" + QByteArray::number(i % 60).rightJustified(2, '0') + " worker[" +
               QByteArray::number(i) + "] request handled in 12 ms\r\n";
    log += "LAST LINE OF THE LOG\r\n";
    const QByteArray raw = roadMail("ops@example.jp", QStringLiteral("夜間ログ"), log, "text/plain; charset=US-ASCII");
    deliver(raw);

    const ReceiveOutcome o = receive();
    ASSERT_EQ(o.kind, ReceiveOutcome::Normal) << o.reason.toStdString();
    EXPECT_TRUE(screen.messages().isEmpty()) << messages().toStdString();
    EXPECT_TRUE(servers.messageFiles().isEmpty());
    ASSERT_EQ(attachmentFiles(), QStringList{QStringLiteral("夜間ログ.eml")});
    EXPECT_TRUE(readRoadFile(folder.attachmentFolder() + QStringLiteral("/夜間ログ.eml")) == raw);

    ASSERT_EQ(records().size(), 1);
    const QString body = records()[0].text(store::fields::Body);
    EXPECT_TRUE(body.startsWith(QStringLiteral(
        "このメールは本文が長く記録に収まらないため、メール全体を添付フォルダの「夜間ログ.eml」に保存しました。\r\n"
        "2026-12-13 10:00:00 worker[0] request handled in 12 ms\r\n")))
        << body.left(200).toStdString();
    EXPECT_FALSE(body.contains(QStringLiteral("LAST LINE OF THE LOG")));

    // A text that fits is stored as it is, with no file beside it.
    deliver(roadMail("ops@example.jp", QStringLiteral("短いログ"), log.left(20'000), "text/plain; charset=US-ASCII"));
    ASSERT_EQ(receive().kind, ReceiveOutcome::Normal);
    ASSERT_EQ(records().size(), 2);
    EXPECT_EQ(records()[1].text(store::fields::Body).trimmed(), QString::fromLatin1(log.left(20'000)).trimmed());
    EXPECT_EQ(attachmentFiles(), QStringList{QStringLiteral("夜間ログ.eml")});
}

// A text too long for the record whose whole copy cannot be written is not stored, and stays on the server.
TEST_F(RecordRoad, ALongTextThatCannotBeSavedWholeStaysOnTheServer) {
    deliver(roadMail("ops@example.jp", QStringLiteral("長文"), QByteArray(40'000, 'x') + "\r\n"));
    ASSERT_TRUE(QDir(folder.attachmentFolder()).removeRecursively());
    ASSERT_TRUE(writeFile(folder.attachmentFolder(), "a file where the folder should be"));

    const ReceiveOutcome o = receive();
    EXPECT_EQ(o.kind, ReceiveOutcome::StoreFailure);
    EXPECT_TRUE(records().isEmpty());
    EXPECT_EQ(servers.messageFiles().size(), 1);
}

// The From field is 90 bytes: a long display name gives way, the address stays whole, and no double-byte
// character is cut in half.
TEST_F(RecordRoad, ALongSenderKeepsItsAddressWhole) {
    const QString name = QStringLiteral("株式会社ロングカンパニー名古屋支店営業第二部課長代理 山田太郎右衛門");
    const QString address = QStringLiteral("<kacho.dairi.yamada@long-company-name.example.co.jp>");
    deliver(roadMail("=?UTF-8?B?" + (u'"' + name + u'"').toUtf8().toBase64() + "?= " + address.toUtf8(),
                 QStringLiteral("ご挨拶"), "body\r\n"));
    deliver(roadMail("short <s@example.jp>", QStringLiteral("短い"), "body\r\n"));

    ASSERT_EQ(receive().kind, ReceiveOutcome::Normal);
    ASSERT_EQ(records().size(), 2);
    const store::Record r = records()[0];  // a copy: records() is a temporary list
    const QString from = r.text(store::fields::From).trimmed();
    EXPECT_TRUE(from.endsWith(u' ' + address)) << from.toStdString();
    EXPECT_TRUE(from.startsWith(QStringLiteral("\"株式会社ロングカンパニー"))) << from.toStdString();
    EXPECT_TRUE(from.contains(QStringLiteral("\" <"))) << "the quoted name is closed: " << from.toStdString();
    EXPECT_FALSE(from.contains(QChar(0xFFFD))) << from.toStdString();
    EXPECT_LE(store::Cp932::encode(from).size(), 90);
    EXPECT_EQ(records()[1].text(store::fields::From).trimmed(), QStringLiteral("short <s@example.jp>"));
}

// "0.txt" that a user or an import left in the attachment folder is the user's file: the run's work file never
// deletes it; it is moved aside under a free name, and the user is told once.
TEST_F(RecordRoad, AFileNamedLikeTheWorkFileIsMovedAsideNotDeleted) {
    // Imported first: an attachment named "0.txt", saved by the real tool.
    const QString mbox = dir.filePath(QStringLiteral("in.mbox"));
    ASSERT_TRUE(writeFile(mbox, "From sender@example.jp Sun Dec 13 10:00:00 2026\n" +
                                    roadMailWithFile(QStringLiteral("一覧"), "0.txt", "imported list\r\n") + "\n"));
    const ToolRun imported = runTool({QStringLiteral("import"), mbox}, dir.path());
    ASSERT_EQ(imported.code, 0) << imported.err.toStdString();
    ASSERT_EQ(readRoadFile(folder.attachmentFolder() + QStringLiteral("/0.txt")), QByteArray("imported list\r\n"));
    // And a "0(2).txt" of the user's, which the free name must not replace either.
    ASSERT_TRUE(writeFile(folder.attachmentFolder() + QStringLiteral("/0(2).txt"), "the user's own"));

    deliver(roadMail("a@example.jp", QStringLiteral("一通目"), "one\r\n"));
    deliver(roadMail("a@example.jp", QStringLiteral("二通目"), "two\r\n"));
    ReceiveOutcome o = receive();
    ASSERT_EQ(o.kind, ReceiveOutcome::Normal) << o.reason.toStdString();
    EXPECT_EQ(records().size(), 3);
    EXPECT_EQ(readRoadFile(folder.attachmentFolder() + QStringLiteral("/0(3).txt")), QByteArray("imported list\r\n"));
    EXPECT_EQ(readRoadFile(folder.attachmentFolder() + QStringLiteral("/0(2).txt")), QByteArray("the user's own"));
    EXPECT_FALSE(QFile::exists(folder.attachmentFolder() + QStringLiteral("/0.txt")));
    ASSERT_EQ(screen.messages().size(), 1) << messages().toStdString();
    EXPECT_EQ(screen.messages()[0].text,
              QStringLiteral("添付フォルダの「0.txt」は受信の作業ファイルの名前のため、そのファイルを「0(3).txt」に移しました。"));

    // A run that finds no such file says nothing.
    screen = HeadlessScreen();
    deliver(roadMail("a@example.jp", QStringLiteral("三通目"), "three\r\n"));
    ASSERT_EQ(receive().kind, ReceiveOutcome::Normal);
    EXPECT_TRUE(screen.messages().isEmpty()) << messages().toStdString();
    EXPECT_EQ(attachmentFiles(), (QStringList{QStringLiteral("0(2).txt"), QStringLiteral("0(3).txt")}));
}

// A mail restored from the quarantine becomes the record receiving would have stored, notice included.
TEST_F(RecordRoad, ARestoredMailGetsTheAttachmentNoticeAsAReceivedOneDoes) {
    ASSERT_EQ(runTool({QStringLiteral("spam"), QStringLiteral("add"), QStringLiteral("広告")}, dir.path()).code, 0);
    deliver(roadMailWithFile(QStringLiteral("広告ではない見積"), "mitsumori.txt", "quote\r\n"));
    ReceiveOutcome o = receive();
    ASSERT_EQ(o.kind, ReceiveOutcome::Normal) << o.reason.toStdString();
    ASSERT_EQ(o.spam, 1);
    EXPECT_TRUE(records().isEmpty());

    const ToolRun restored = runTool({QStringLiteral("quarantine"), QStringLiteral("restore"), QStringLiteral("1")},
                                     dir.path());
    ASSERT_EQ(restored.code, 0) << restored.err.toStdString();
    ASSERT_EQ(records().size(), 1);
    EXPECT_EQ(records()[0].text(store::fields::Body).trimmed(),
              QStringLiteral("file enclosed\r\n") + kAttachmentNotice);
    EXPECT_EQ(records()[0].text(store::fields::Subject).trimmed(), QStringLiteral("広告ではない見積"));
    // Its attachment was saved when it was received, and is not saved a second time.
    EXPECT_EQ(attachmentFiles(), QStringList{QStringLiteral("mitsumori.txt")});
}
