// The window's sends (compose, broadcast, reply) through an SMTP server that takes mail only after a login,
// with the account of the settings.
#include "ShellTestSupport.h"
#include "compose/ComposeScreen.h"
#include "compose/ReplyScreen.h"
#include "services/LibraryMailService.h"
#include "shell/IdPassForm.h"
#include "shell/MainForm.h"
#include "store/Settings.h"
#include "support/TestServers.h"

#include <QCheckBox>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QTest>

using compose::ComposeScreen;
using compose::ReplyScreen;

namespace {

// Each test gets its own servers, program folder, box catcher, library service and window; open()
// builds the window, so any address or account setup comes before it, and it points the SMTP
// setting at the port that takes mail only after a login.
struct SendLoginTest : ::testing::Test {
    TestServers servers;
    TempProgram program;
    MessageBoxAnswerer boxes;
    services::LibraryMailService library;
    std::unique_ptr<MainForm> form;
    // A password the server refuses: it becomes the POP password and later the sending password,
    // and the last test checks that the error box does not show it.
    const QString wrong = QStringLiteral("Wrong-Secret-42");

    // A new AccountFile per call, so each check goes to the account ini as it stands after the
    // dialog's latest write.
    store::AccountFile account() { return store::AccountFile{program.folder().accountIni()}; }
    void open() {
        // A failed ASSERT here returns only from open(), which is why the tests wrap the call in
        // ASSERT_NO_FATAL_FAILURE.
        ASSERT_TRUE(servers.ok()) << servers.notStartedMessage().toStdString();
        servers.clearMailbox();
        program.writeServerIni(servers.pop3Server(), QStringLiteral("127.0.0.1:%1").arg(servers.smtpAuthPort),
                               QStringLiteral("sender@localhost"));
        form = std::make_unique<MainForm>(program.folder(), &library);
        form->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(form.get()));
    }
    ComposeScreen* compose() {
        // Tab 2 must be clicked before the ComposeScreen named Frame3 is looked up; a null result
        // is caught by the assertion in sendFromCompose.
        clickTab(*form, 2);
        return child<ComposeScreen>(form.get(), QStringLiteral("Frame3"));
    }
    void sendFromCompose(const QString& subject) {
        ComposeScreen* screen = compose();
        ASSERT_NE(screen, nullptr);
        screen->ToText->setText(QStringLiteral("tarnwick@localhost"));
        screen->SubjectText->setText(subject);
        screen->BodyText->setPlainText(QStringLiteral("本文"));
        // The checks after each sendFromCompose read the sink and the boxes right away, so they
        // rely on the send having finished when click() returns.
        screen->Command14->click();
    }
    // Who the sink says logged in, one entry per mail delivered.
    QStringList loggedIn() {
        QStringList users;
        for (const QString& f : servers.messageFiles()) {
            const QByteArray raw = TempProgram::bytes(f);
            const qsizetype at = raw.indexOf("X-Sink-Auth: ");
            // The value runs from just past the 13-character prefix to the next CRLF: for
            // "X-Sink-Auth: u\r\n" at offset 0 the CRLF sits at 14, and mid(13, 14 - 0 - 13) gives
            // "u".
            users << QString::fromUtf8(raw.mid(at + 13, raw.indexOf("\r\n", at) - at - 13));
        }
        return users;
    }
};

TEST_F(SendLoginTest, ComposeAndBroadcastLogInWithTheStoredAccount) {
    program.addAddress(QStringLiteral("一"), QStringLiteral("first@localhost"));
    program.addAddress(QStringLiteral("二"), QStringLiteral("second@localhost"));
    ASSERT_TRUE(program.folder().ensureLayout().ok());
    ASSERT_TRUE(account().store(servers.user, servers.password).ok());
    ASSERT_NO_FATAL_FAILURE(open());
    sendFromCompose(QStringLiteral("ログインして送信"));
    EXPECT_TRUE(boxes.seen.isEmpty()) << boxes.texts().join(u'|').toStdString();
    EXPECT_EQ(loggedIn(), QStringList{servers.user});

    servers.clearMailbox();
    ComposeScreen* screen = compose();
    screen->SubjectText->setText(QStringLiteral("一括"));
    screen->BodyText->setPlainText(QStringLiteral("皆様へ"));
    QTest::mouseClick(screen->Option2, Qt::LeftButton);
    screen->Command14->click();
    EXPECT_TRUE(boxes.seen.isEmpty()) << boxes.texts().join(u'|').toStdString();
    // With Option2 the send went to each of the two address entries, one mail and one login each,
    // so the stored user appears twice.
    EXPECT_EQ(loggedIn(), (QStringList{servers.user, servers.user}));
}

TEST_F(SendLoginTest, TheDialogsSendingLoginIsUsedForThisRunAndKeptOnlyWhenAsked) {
    ASSERT_NO_FATAL_FAILURE(open());
    // POP account that the SMTP server would refuse, a separate sending login it takes; not kept.
    form->openIdPassForm();
    IdPassForm* dialog = form->idPassForm();
    ASSERT_NE(dialog, nullptr);
    lineEdit(dialog, "IdText")->setText(QStringLiteral("pop-user"));
    lineEdit(dialog, "PassText")->setText(wrong);
    lineEdit(dialog, "SmtpIdText")->setText(servers.user);
    lineEdit(dialog, "SmtpPassText")->setText(servers.password);
    // The sending password field masks its input, one asterisk per character of the password.
    EXPECT_EQ(lineEdit(dialog, "SmtpPassText")->displayText(), QString(servers.password.size(), u'*'));
    QTest::mouseClick(button(dialog, "OKCommand"), Qt::LeftButton);
    // Confirmed without touching Check1: the file holds no copy of the sending password, yet the
    // next send still logs in with it.
    EXPECT_FALSE(TempProgram::bytes(program.folder().accountIni()).contains(servers.password.toUtf8()));

    sendFromCompose(QStringLiteral("送信用アカウント"));
    EXPECT_TRUE(boxes.seen.isEmpty()) << boxes.texts().join(u'|').toStdString();
    EXPECT_EQ(loggedIn(), QStringList{servers.user});

    // Kept when asked: a new window (without the dialog confirmed) logs in from the file.
    form->openIdPassForm();
    dialog = form->idPassForm();
    EXPECT_EQ(lineEdit(dialog, "SmtpIdText")->text(), servers.user);
    child<QCheckBox>(dialog, "Check1")->setChecked(true);
    QTest::mouseClick(button(dialog, "OKCommand"), Qt::LeftButton);
    EXPECT_EQ(account().smtpId(), servers.user);
    EXPECT_EQ(account().smtpPassword(), servers.password);
    // A new window over the same folder with no dialog confirmed in it; its send is expected to
    // log in with what Check1 kept.
    form.reset();
    servers.clearMailbox();
    form = std::make_unique<MainForm>(program.folder(), &library);
    form->show();
    sendFromCompose(QStringLiteral("保存したアカウント"));
    EXPECT_TRUE(boxes.seen.isEmpty()) << boxes.texts().join(u'|').toStdString();
    EXPECT_EQ(loggedIn(), QStringList{servers.user});

    // A refused login: the box names the server and its reply, never the password.
    form->openIdPassForm();
    dialog = form->idPassForm();
    // Only the sending password changes; the other fields and Check1 stay as the reopened dialog
    // shows them.
    lineEdit(dialog, "SmtpPassText")->setText(wrong);
    QTest::mouseClick(button(dialog, "OKCommand"), Qt::LeftButton);
    // Confirmed unchecked: the kept sending password leaves the file, the ID stays.
    EXPECT_EQ(account().smtpPassword(), QString());
    EXPECT_EQ(account().smtpId(), servers.user);
    servers.clearMailbox();
    sendFromCompose(QStringLiteral("拒否"));
    ASSERT_EQ(boxes.seen.size(), 1);
    EXPECT_EQ(boxes.seen[0].title, QStringLiteral("送信エラー"));
    EXPECT_TRUE(boxes.seen[0].text.contains(QStringLiteral("SMTPサーバー 127.0.0.1:%1").arg(servers.smtpAuthPort)))
        << boxes.seen[0].text.toStdString();
    // 535 is the SMTP reply for refused authentication; the box has to carry it along with the
    // server's host and port.
    EXPECT_TRUE(boxes.seen[0].text.contains(QStringLiteral("535"))) << boxes.seen[0].text.toStdString();
    EXPECT_FALSE(boxes.seen[0].text.contains(wrong));
    EXPECT_TRUE(servers.messageFiles().isEmpty());
}

TEST_F(SendLoginTest, AReplyLogsInToo) {
    ASSERT_TRUE(program.folder().ensureLayout().ok());
    ASSERT_TRUE(account().store(servers.user, servers.password).ok());
    ASSERT_NO_FATAL_FAILURE(open());
    // The mail goes straight into the server mailbox; an empty result from deliver() fails the
    // test.
    ASSERT_FALSE(servers
                     .deliver("From: tarnwick@localhost\r\nTo: sender@localhost\r\nSubject: question\r\n"
                              "Message-ID: <login-reply@test>\r\n\r\nplease answer\r\n")
                     .isEmpty());
    clickTab(*form, 3);
    ASSERT_EQ(program.folder().mailbox(10).wholeCount(), 1) << boxes.texts().join(u'|').toStdString();
    // Tab 16 lists what the receive on tab 3 filed; the first row is selected, Command5 opens the
    // ReplyScreen named Frame8, and its Command34 sends the reply through the login server.
    clickTab(*form, 16);
    clickRow(form.get(), 0);
    QTest::mouseClick(button(form.get(), "Command5"), Qt::LeftButton);
    auto* reply = child<ReplyScreen>(form.get(), QStringLiteral("Frame8"));
    ASSERT_NE(reply, nullptr);
    ASSERT_TRUE(reply->isVisible());
    reply->Command34->click();
    EXPECT_TRUE(boxes.seen.isEmpty()) << boxes.texts().join(u'|').toStdString();
    EXPECT_EQ(loggedIn(), QStringList{servers.user});
}

}  // namespace
