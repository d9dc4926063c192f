// A reply end to end: a mail received from the real Dovecot, answered on the reply screen, sent through the
// real SMTP sink (which delivers into the same mailbox) and fetched back by the next receive run.
#include "ShellTestSupport.h"
#include "compose/ReplyScreen.h"
#include "services/LibraryMailService.h"
#include "shell/MainForm.h"
#include "store/Settings.h"
#include "support/DecodeMail.h"
#include "support/TestServers.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QProcess>
#include <QPushButton>
#include <QTest>

using compose::ReplyScreen;

namespace {

// Needs the real mail servers; when they could not be started the test fails at once with their
// message. The mailbox is emptied first so that the counts of one and then two mails below come
// from this run alone.
TEST(ReplyServer, AReplyGoesOutThroughTheSinkAndComesBackInTheNextReceiveRun) {
    TestServers servers;
    ASSERT_TRUE(servers.ok()) << servers.notStartedMessage().toStdString();
    servers.clearMailbox();
    TempProgram program;
    // The POP3 server comes from the started servers and SMTP is the local sink's port. The sender
    // address given here is the one checked later in the From of the fetched reply.
    program.writeServerIni(servers.pop3Server(), QStringLiteral("127.0.0.1:%1").arg(servers.smtpPort),
                           QStringLiteral("sender@localhost"));
    ASSERT_TRUE(program.folder().ensureLayout().ok());
    ASSERT_TRUE(store::AccountFile{program.folder().accountIni()}.store(servers.user, servers.password).ok());
    // From and Subject are UTF-8 base64 encoded words, so the receive run has to decode them. The
    // subject's last character and the body's full-width colon are outside ASCII, and they must
    // come back unchanged in the reply's "Re:" subject.
    const QByteArray original =
        "From: =?UTF-8?B?" + QStringLiteral("山田 太郎").toUtf8().toBase64() +
        "?= <tarnwick@localhost>\r\nTo: sender@localhost\r\nSubject: =?UTF-8?B?" +
        QStringLiteral("見積のお願い①").toUtf8().toBase64() +
        "?=\r\nDate: Sun, 13 Dec 2026 10:00:00 +0900\r\nMessage-ID: <reply-original@test>\r\nMIME-Version: 1.0\r\n"
        "Content-Type: text/plain; charset=UTF-8\r\n\r\n" +
        QStringLiteral("お見積りをお願いします。\r\n数量：10").toUtf8() + "\r\n";
    // An empty result from the delivery fails the test before any window is opened.
    ASSERT_FALSE(servers.deliver(original).isEmpty());

    MessageBoxAnswerer boxes;
    services::LibraryMailService library;
    // The window sends through the library service, the one that talks to the real SMTP sink.
    MainForm form(program.folder(), &library);
    form.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&form));
    clickTab(form, 3);
    // Tab 3 starts a receive run, which must leave exactly the one delivered mail in mailbox 10.
    // On failure the texts of any message boxes shown are printed.
    ASSERT_EQ(program.folder().mailbox(10).wholeCount(), 1) << boxes.texts().join(u'|').toStdString();

    clickTab(form, 16);
    clickRow(&form, 0);
    QTest::mouseClick(button(&form, "Command5"), Qt::LeftButton);
    auto* reply = child<ReplyScreen>(&form, QStringLiteral("Frame8"));
    ASSERT_NE(reply, nullptr);
    ASSERT_TRUE(reply->isVisible());
    EXPECT_EQ(reply->Text41->text(), QStringLiteral("山田 太郎 <tarnwick@localhost>"));
    // Typing is added in front of the prefilled text, so the sent body holds both the new line and
    // what the screen filled in.
    reply->Text42->setPlainText(QStringLiteral("承知しました。①\n") + reply->Text42->toPlainText());
    // The received body ends in a line break; the texts compared below are trimmed.
    const QString body = reply->Text42->toPlainText().trimmed();
    reply->Command34->click();

    EXPECT_TRUE(boxes.seen.isEmpty()) << boxes.texts().join(u'|').toStdString();
    EXPECT_EQ(label(&form, "Label17")->text(), QStringLiteral("送信を完了しました。"));
    EXPECT_FALSE(reply->isVisible());
    // What the sink delivered, read with an independent decoder.
    const QStringList files = servers.messageFiles();
    ASSERT_EQ(files.size(), 1);
    // The sink's file is decoded outside this program, so a fault shared by this program's encoder
    // and decoder cannot hide itself.
    const QJsonObject sent = decodeWithPython(files[0]);
    EXPECT_EQ(sent[QStringLiteral("subject")].toString(), QStringLiteral("Re: 見積のお願い①"));
    EXPECT_TRUE(sent[QStringLiteral("to")].toString().contains(QStringLiteral("tarnwick@localhost")));
    EXPECT_EQ(sent[QStringLiteral("body")].toString().trimmed(), body);

    // The history record, written before the send.
    ASSERT_EQ(program.folder().sentHistory().wholeCount(), 1);
    // Record numbers start at 1. value() and the dereference assume the read succeeded, which the
    // count check above secures.
    const store::Record record = *program.folder().sentHistory().read(1).value();
    EXPECT_EQ(record.text(store::fields::Subject).trimmed(), QStringLiteral("Re: 見積のお願い①"));
    EXPECT_EQ(record.text(store::fields::To).trimmed(), QStringLiteral("山田 太郎 <tarnwick@localhost>"));
    EXPECT_EQ(record.text(store::fields::Body).trimmed(), body);
    EXPECT_FALSE(record.text(store::fields::Date).trimmed().isEmpty());

    // The next receive run fetches the reply from the same mailbox.
    clickTab(form, 3);
    EXPECT_TRUE(boxes.seen.isEmpty()) << boxes.texts().join(u'|').toStdString();
    ASSERT_EQ(program.folder().mailbox(10).wholeCount(), 2);
    const store::Record back = *program.folder().mailbox(10).read(2).value();
    EXPECT_EQ(back.text(store::fields::Subject).trimmed(), QStringLiteral("Re: 見積のお願い①"));
    EXPECT_TRUE(back.text(store::fields::From).contains(QStringLiteral("sender@localhost")));
    // The stored body keeps CRLF line ends, so carriage returns are removed before comparing with
    // the editor's text.
    EXPECT_EQ(back.text(store::fields::Body).remove(u'\r').trimmed(), body);
    // The receive run leaves no message files in the sink's mailbox.
    EXPECT_TRUE(servers.messageFiles().isEmpty());
}

}  // namespace
