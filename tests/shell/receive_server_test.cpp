// The "受信" tab end to end: the window's receive run against the real Dovecot, progress on the status line.
#include "ShellTestSupport.h"

#include "services/LibraryMailService.h"
#include "shell/MainForm.h"
#include "support/TestServers.h"

#include <QLabel>
#include <QLineEdit>
#include <QTest>
#include <QThread>

namespace {

QByteArray mail(int n, const QString& from, const QString& subject) {
    return "From: " + from.toUtf8() + "\r\nTo: tarnwick@example.jp\r\nSubject: =?UTF-8?B?" +
           subject.toUtf8().toBase64() + "?=\r\nDate: Sun, 13 Dec 2026 10:00:0" + QByteArray::number(n) +
           " +0900\r\nMessage-ID: <shell" + QByteArray::number(n) +
           "@test>\r\nMIME-Version: 1.0\r\nContent-Type: text/plain; charset=UTF-8\r\n\r\n" +
           QStringLiteral("本文%1です。\r\n二行目").arg(n).toUtf8() + "\r\n";
}

TEST(ReceiveTab, FetchesSortsAndShowsProgressOnTheStatusLine) {
    TestServers servers;
    ASSERT_TRUE(servers.ok()) << servers.notStartedMessage().toStdString();
    servers.clearMailbox();
    TempProgram program;
    program.writeServerIni(servers.pop3Server());
    program.setRegistry(2, QStringLiteral("取引先"), QStringLiteral("partner@example.jp"));
    ASSERT_TRUE(store::AccountFile{program.folder().accountIni()}.store(servers.user, servers.password).ok());
    for (int n = 1; n <= 3; ++n) {
        ASSERT_FALSE(
            servers
                .deliver(mail(n, n == 2 ? QStringLiteral("partner@example.jp") : QStringLiteral("x@example.jp"),
                              QStringLiteral("件名%1").arg(n)))
                .isEmpty());
        QThread::msleep(3);
    }

    MessageBoxAnswerer boxes;
    services::LibraryMailService library;
    MainForm form(program.folder(), &library);
    form.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&form));

    // What the status line shows while the run works, as the window's own timers see it.
    QLabel* status = label(&form, "Label17");
    ASSERT_NE(status, nullptr);
    QStringList statuses;
    QTimer watch;
    QObject::connect(&watch, &QTimer::timeout, [&] {
        if (statuses.isEmpty() || statuses.last() != status->text()) statuses.append(status->text());
    });
    watch.start(1);
    clickTab(form, 3);
    watch.stop();

    EXPECT_TRUE(boxes.seen.isEmpty()) << boxes.texts().join(u'|').toStdString();
    EXPECT_TRUE(statuses.contains(QStringLiteral("受信中・・・1/3"))) << statuses.join(u'|').toStdString();
    EXPECT_TRUE(statuses.contains(QStringLiteral("新着メールあり。"))) << statuses.join(u'|').toStdString();
    EXPECT_EQ(status->text(), QString());
    EXPECT_EQ(lineEdit(&form, indexed("Text21", 1))->text(), QStringLiteral("1"));
    EXPECT_EQ(lineEdit(&form, indexed("Text21", 9))->text(), QStringLiteral("2"));
    EXPECT_EQ(program.folder().mailbox(2).wholeCount(), 1);
    EXPECT_EQ(program.folder().mailbox(10).wholeCount(), 2);
    EXPECT_TRUE(servers.messageFiles().isEmpty());
    // The body goes through the view box and keeps its CR LF line ends in the record.
    EXPECT_EQ(program.folder().mailbox(2).read(1).value()->text(store::fields::Body).trimmed(),
              QStringLiteral("本文2です。\r\n二行目"));

    // The new mail is there behind its tab.
    clickTab(form, 8);
    EXPECT_EQ(lineEdit(&form, indexed("Text21", 1))->text(), QStringLiteral("0"));
    EXPECT_EQ(lineEdit(&form, indexed("Text19", 1))->text(), QStringLiteral("1"));
}

}  // namespace
