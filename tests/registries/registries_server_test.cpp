// End to end against Dovecot: an address registered through the card and a keyword added on the spam screen
// decide what the next receive run does.
#include "ShellTestSupport.h"

#include "services/LibraryMailService.h"
#include "shell/MainForm.h"
#include "support/TestServers.h"

#include <QLineEdit>
#include <QListView>
#include <QPushButton>
#include <QTest>
#include <QThread>

namespace {

// Builds a UTF-8 plain-text mail from the sender and subject, with the subject as a base64 encoded
// word. n goes into the last digit of the Date's seconds, the Message-ID and the body, so n must
// stay between 0 and 9 for a valid date.
QByteArray mail(int n, const QString& from, const QString& subject) {
    return "From: " + from.toUtf8() + "\r\nTo: tarnwick@example.jp\r\nSubject: =?UTF-8?B?" +
           subject.toUtf8().toBase64() + "?=\r\nDate: Sun, 13 Dec 2026 10:00:0" + QByteArray::number(n) +
           " +0900\r\nMessage-ID: <registries" + QByteArray::number(n) +
           "@test>\r\nMIME-Version: 1.0\r\nContent-Type: text/plain; charset=UTF-8\r\n\r\n" +
           QStringLiteral("本文%1").arg(n).toUtf8() + "\r\n";
}

TEST(RegistriesEndToEnd, CardAddressSortsIntoMailboxNineAndAScreenKeywordRemovesMail) {
    TestServers servers;
    ASSERT_TRUE(servers.ok()) << servers.notStartedMessage().toStdString();
    servers.clearMailbox();
    TempProgram program;
    ASSERT_TRUE(program.folder().ensureLayout().ok());
    // Points the program at the test POP3 server and stores the account's user and password before
    // the form starts.
    program.writeServerIni(servers.pop3Server());
    ASSERT_TRUE(store::AccountFile{program.folder().accountIni()}.store(servers.user, servers.password).ok());

    MessageBoxAnswerer boxes;
    services::LibraryMailService library;
    MainForm form(program.folder(), &library);
    form.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&form));

    // Mailbox 9 through the card: row 9, name and address, 変更, はい.
    auto* list = child<QListView>(&form, QStringLiteral("List2"));
    // Row index 8 is the ninth row, the one for mailbox 9.
    const QRect row9 = list->visualRect(list->model()->index(8, 0));
    QTest::mousePress(list->viewport(), Qt::LeftButton, {}, row9.center());
    QTest::mouseRelease(list->viewport(), Qt::LeftButton, {}, row9.center());
    lineEdit(&form, "Text38")->setText(QStringLiteral("取引先"));
    lineEdit(&form, "Text16")->setText(QStringLiteral("partner@example.jp"));
    boxes.answer(QMessageBox::Yes);
    // Command24 stores the card, and the queued Yes answers the question that follows so the
    // program keeps running.
    QTest::mouseClick(button(&form, "Command24"), Qt::LeftButton);

    // A keyword through the spam screen.
    clickTab(form, 5);
    lineEdit(&form, "Text43")->insert(QStringLiteral("未承諾広告"));
    QTest::mouseClick(button(&form, "Command36"), Qt::LeftButton);
    // One keyword in the spam file confirms the add went through before any mail arrives.
    ASSERT_EQ(program.folder().spamKeywords().wholeCount(), 1);

    const struct {
        QString from, subject;
    } mails[] = {
        {QStringLiteral("partner@example.jp"), QStringLiteral("見積もり")},
        {QStringLiteral("ads@example.com"), QStringLiteral("【未承諾広告】セール")},
        {QStringLiteral("someone@example.jp"), QStringLiteral("こんにちは")},
    };
    int n = 0;
    for (const auto& m : mails) {
        ASSERT_FALSE(servers.deliver(mail(++n, m.from, m.subject)).isEmpty());
        QThread::msleep(3);
    }
    boxes.seen.clear();
    // Switching to tab 3 is the only step between delivery and the checks below, so it is what
    // runs the receive.
    clickTab(form, 3);

    // No message box may appear during the run; if any did, their texts are printed.
    EXPECT_TRUE(boxes.seen.isEmpty()) << boxes.texts().join(u'|').toStdString();
    ASSERT_EQ(program.folder().mailbox(9).wholeCount(), 1);
    EXPECT_EQ(program.folder().mailbox(9).read(1).value()->text(store::fields::Subject).trimmed(),
              QStringLiteral("見積もり"));
    ASSERT_EQ(program.folder().mailbox(10).wholeCount(), 1);
    EXPECT_EQ(program.folder().mailbox(10).read(1).value()->text(store::fields::Subject).trimmed(),
              QStringLiteral("こんにちは"));
    // Mailboxes 1 to 8 stay empty, so the spam mail went into none of them.
    for (int box = 1; box <= 8; ++box) EXPECT_EQ(program.folder().mailbox(box).wholeCount(), 0) << box;
    EXPECT_TRUE(servers.messageFiles().isEmpty());  // the spam mail was deleted on the server too
    // The ninth Text21 box shows 1, matching mailbox 9's one mail.
    EXPECT_EQ(lineEdit(&form, indexed("Text21", 8))->text(), QStringLiteral("1"));
}

}  // namespace
