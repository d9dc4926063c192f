/*
 * Runs the mail library end to end against local test servers. Mails are put straight into the
 * test mailbox, then fetched, decoded and deleted over POP3, POP3S and POP3 with STARTTLS, and one
 * mail is sent over SMTP and read back. Before each test the fixture starts the Qt application,
 * trusts the test certificate authority and empties the mailbox, and it empties the mailbox again
 * afterwards. Calls follow the order the library needs: NMailInitializeWinSock, then connect,
 * authenticate, fetch or delete, and close, with NMailEndWinSock at teardown. Failed assertions
 * print the library's last error text.
 */
#include "maillib/MailLibrary.h"
#include "support/QtApp.h"
#include "support/TestServers.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

using maillib::MailLibrary;

namespace {

// Library results come back in buffers the tests fill beforehand, so only the part before the
// first NUL is compared; for "ab\0  " this returns "ab", and text with no NUL is returned whole.
QString cutAtNul(const QString& text) {
    const qsizetype nul = text.indexOf(QChar(u'\0'));
    return nul < 0 ? text : text.left(nul);
}

// A mail as a Japanese mail program sends it: ISO-2022-JP subject and body, CR LF line ends.
QByteArray japaneseMail(const QByteArray& id) {
    // The id goes into the Message-ID and also at the end of the subject, so each fetched mail can
    // be matched back to the raw bytes that were delivered.
    return "Message-ID: <" + id +
           "@tarnwick.test>\r\n"
           "Date: Sun, 13 Dec 2026 10:00:00 +0900\r\n"
           "From: =?ISO-2022-JP?B?GyRCOzNFRBsoQg==?= <yamada@example.jp>\r\n"
           "To: tarnwick@localhost\r\n"
           "Subject: =?ISO-2022-JP?B?GyRCO3FOQUF3SVUbKEI=?= " +
           id +
           "\r\n"
           "MIME-Version: 1.0\r\n"
           "Content-Type: text/plain; charset=ISO-2022-JP\r\n"
           "Content-Transfer-Encoding: 7bit\r\n"
           "\r\n"
           "\x1b$B$3$s$K$A$O\x1b(B\r\n";
}

// A two-part mail whose second part is a base64 file named report.bin, the file the attachment
// test looks for in its folder.
QByteArray mailWithAttachment(const QByteArray& id) {
    return "Message-ID: <" + id +
           "@tarnwick.test>\r\n"
           "From: sender@example.jp\r\n"
           "Subject: with a file\r\n"
           "MIME-Version: 1.0\r\n"
           "Content-Type: multipart/mixed; boundary=\"b1\"\r\n"
           "\r\n"
           "--b1\r\n"
           "Content-Type: text/plain; charset=us-ascii\r\n"
           "\r\n"
           "see the file\r\n"
           "--b1\r\n"
           "Content-Type: application/octet-stream; name=\"report.bin\"\r\n"
           "Content-Disposition: attachment; filename=\"report.bin\"\r\n"
           "Content-Transfer-Encoding: base64\r\n"
           "\r\n"
           "AAECAwQFBgcICf8=\r\n"
           "--b1--\r\n";
}

// Each test gets its own TestServers and MailLibrary, so no handles or settings carry over between
// tests.
class MailLibraryServer : public ::testing::Test {
protected:
    // The mailbox is emptied before any connection so that counts, such as the three mails of the
    // receive test, hold; the library's sockets are set up only after the servers are known to be
    // running.
    void SetUp() override {
        ensureQtApplication();
        ASSERT_TRUE(servers.ok()) << servers.notStartedMessage().toStdString();
        servers.trustTestCa();
        servers.clearMailbox();
        lib.NMailInitializeWinSock();
        lib.NMailSetOption(1, 8192);
    }
    // The mailbox is emptied only if the servers came up, so a failed start is not reported a
    // second time here.
    void TearDown() override {
        lib.NMailEndWinSock();
        if (servers.ok()) servers.clearMailbox();
    }
    // Reads the library's last error message into an 8192-character buffer, passing its length by
    // reference, and trims the result at the NUL.
    QString errorText() {
        QString text(8192, u' ');
        int length = 8192;
        lib.NMailGetMessage(0, text, length);
        return cutAtNul(text);
    }
    TestServers servers;
    MailLibrary lib;
};

}  // namespace

// The USER/PASS pass fetches, checks and deletes all three mails, and Close commits the deletions.
// The APOP pass that follows therefore finds an empty box, and the server keeps no message files.
TEST_F(MailLibraryServer, AReceiveRunFetchesDecodesAndDeletesEveryMail) {
    const QByteArray ids[] = {"first", "second", "third"};
    QMap<QString, QByteArray> delivered;
    // Keyed by id, so mails are delivered in key order and can be looked up by the id taken from
    // the subject.
    for (const QByteArray& id : ids) delivered.insert(QString::fromLatin1(id), japaneseMail(id));
    for (const QByteArray& raw : delivered) servers.deliver(raw);

    // 0 selects USER/PASS and -1 selects APOP; the second pass relies on the first having emptied
    // the box.
    for (int apop : {0, -1}) {
        SCOPED_TRACE(apop ? "APOP" : "USER/PASS");
        const int handle = lib.NMailPop3Connect(servers.pop3Server());
        ASSERT_GE(handle, 0) << errorText().toStdString();
        const int count = lib.NMailPop3Authenticate(handle, servers.user, servers.password, apop);
        // Authenticate returns the mail count: 3 on the first pass and 0 on the APOP pass, after
        // the deletions were committed.
        ASSERT_EQ(count, apop ? 0 : 3) << errorText().toStdString();
        QSet<QString> seen;
        for (int n = 1; n <= count; ++n) {
            QString subject, date, from, header, body;
            ASSERT_GE(lib.NMailPop3GetMailStatus(handle, n, subject, date, from, header, 0), 0)
                << errorText().toStdString();
            const int size = lib.NMailPop3GetMailSize(handle, n);
            // The body buffer is sized to the mail size plus one before the fetch, and cutAtNul
            // trims it afterwards.
            body = QString(size + 1, u' ');
            ASSERT_GE(lib.NMailPop3GetMail(handle, n, subject, date, from, header, body, 0, 0), 0);

            ASSERT_TRUE(subject.startsWith(QStringLiteral("資料送付 "))) << subject.toStdString();
            // The prefix is five characters, four ideographs and a space, so for the subject "資料送付
            // second" mid(5) gives "second".
            const QString id = subject.mid(5);
            ASSERT_TRUE(delivered.contains(id)) << id.toStdString();
            seen.insert(id);
            // The reported size must equal the delivered raw bytes, CR LF line ends included.
            EXPECT_EQ(size, delivered.value(id).size());
            EXPECT_EQ(from, QStringLiteral("山田 <yamada@example.jp>"));
            EXPECT_EQ(date, QStringLiteral("Sun, 13 Dec 2026 10:00:00 +0900"));
            EXPECT_TRUE(header.contains(QStringLiteral("Message-ID: <%1@tarnwick.test>").arg(id)));
            EXPECT_EQ(cutAtNul(body).trimmed(), QStringLiteral("こんにちは"));
            ASSERT_EQ(lib.NMailPop3DeleteMail(handle, n), 0) << errorText().toStdString();
        }
        // seen is a set, so a count of three distinct ids shows that no mail was fetched twice.
        EXPECT_EQ(seen.size(), count);
        EXPECT_EQ(lib.NMailPop3Close(handle), 0) << errorText().toStdString();
    }
    // The store is empty only because Close ran after the deletes.
    EXPECT_EQ(servers.messageFiles(), QStringList());
}

// The attachment step works on the text fetched over POP3S: NMailAttachmentFileFirst must write
// report.bin into the folder and leave subject and body holding the text of the first part.
TEST_F(MailLibraryServer, TheAttachmentStepSavesFilesFromTheFetchedBytes) {
    servers.deliver(mailWithAttachment("att"));
    QTemporaryDir folder;
    ASSERT_TRUE(folder.isValid());
    // Connects under the name "localhost", which works here; the login-failure test reaches the
    // same server under another name and expects a TLS error.
    const int handle = lib.NMailPop3Connect(servers.pop3sServer(QStringLiteral("localhost")));
    ASSERT_GE(handle, 0) << errorText().toStdString();
    ASSERT_EQ(lib.NMailPop3Authenticate(handle, servers.user, servers.password, 0), 1) << errorText().toStdString();
    QString subject, date, from, header, body;
    ASSERT_GE(lib.NMailPop3GetMail(handle, 1, subject, date, from, header, body, 0, 0), 0);
    EXPECT_TRUE(body.contains(QStringLiteral("attachment")));

    // The mail text as the receive run rebuilds it: header and body lines, CR LF, one NUL.
    QString mailText = header + QStringLiteral("\r\n") + body + QStringLiteral("\r\n");
    // Turning every CR LF into LF and then every LF into CR LF leaves one CR LF at each line end,
    // however header and body ended; "a\r\nb\n" becomes "a\r\nb\r\n".
    mailText.replace(QStringLiteral("\r\n"), QStringLiteral("\n")).replace(u'\n', QStringLiteral("\r\n"));
    mailText += QChar(u'\0');
    // The folder is passed with a trailing '/', so saved file names are appended directly to it.
    const int status = lib.NMailAttachmentFileFirst(0, subject, date, from, header, body, folder.path() + u'/',
                                                    folder.filePath(QStringLiteral("0.txt")), mailText, 0);
    // Closed before the status is checked, so the close runs whatever the status.
    lib.NMailAttachmentFileClose(0);
    EXPECT_EQ(status, 1) << errorText().toStdString();
    QFile saved(folder.filePath(QStringLiteral("report.bin")));
    ASSERT_TRUE(saved.open(QIODevice::ReadOnly)) << QDir(folder.path()).entryList().join(u' ').toStdString();
    EXPECT_EQ(saved.readAll(), QByteArray("\x00\x01\x02\x03\x04\x05\x06\x07\x08\x09\xff", 11));
    EXPECT_EQ(cutAtNul(subject), QStringLiteral("with a file"));
    EXPECT_EQ(cutAtNul(body).trimmed(), QStringLiteral("see the file"));
    EXPECT_EQ(lib.NMailPop3Close(handle), 0);
}

// Each failure must leave a readable error text: a wrong password, a refused port, and a TLS
// failure under another host name.
TEST_F(MailLibraryServer, LoginFailuresAndUnreachableServersExplainThemselves) {
    const int handle = lib.NMailPop3Connect(servers.pop3StartTlsServer());
    ASSERT_GE(handle, 0) << errorText().toStdString();
    const QString wrong = QStringLiteral("not-") + servers.password;
    EXPECT_LT(lib.NMailPop3Authenticate(handle, servers.user, wrong, 0), 0);
    const QString text = errorText();
    EXPECT_TRUE(text.contains(QStringLiteral("-ERR")) && text.contains(QStringLiteral("Authentication failed")))
        << text.toStdString();
    // The error repeats the server's reply but must not contain the password that was sent.
    EXPECT_FALSE(text.contains(wrong));
    lib.NMailPop3Close(handle);

    // Port 1 on the loopback address is expected to refuse, so Connect returns -1 and the message
    // names the host and port it tried.
    EXPECT_EQ(lib.NMailPop3Connect(QStringLiteral("127.0.0.1:1")), -1);
    EXPECT_TRUE(errorText().contains(QStringLiteral("127.0.0.1:1"))) << errorText().toStdString();

    const QString otherName = QStringLiteral("pop.elsewhere.test");
    lib.setResolveOverrides({QStringLiteral("%1:%2:127.0.0.1").arg(otherName).arg(servers.pop3sPort)});
    EXPECT_EQ(lib.NMailPop3Connect(servers.pop3sServer(otherName)), -1);
    EXPECT_TRUE(errorText().contains(QStringLiteral("TLS"))) << errorText().toStdString();
}

// A delete only marks the mail. Ending the library or aborting the handle must drop the session
// without committing it, so a fresh MailLibrary still finds the one mail.
TEST_F(MailLibraryServer, NothingIsDeletedWhenTheSessionEndsWithoutClose) {
    servers.deliver(japaneseMail("stays"));
    // false aborts the handle with NMailPop3Abort; true ends the library's sockets while the
    // handle is still open.
    for (bool programEnds : {false, true}) {
        SCOPED_TRACE(programEnds ? "program ends" : "run abandons the session");
        const int handle = lib.NMailPop3Connect(servers.pop3Server());
        ASSERT_GE(handle, 0);
        ASSERT_EQ(lib.NMailPop3Authenticate(handle, servers.user, servers.password, 0), 1);
        ASSERT_EQ(lib.NMailPop3DeleteMail(handle, 1), 0);
        if (programEnds)
            lib.NMailEndWinSock();
        else
            EXPECT_EQ(lib.NMailPop3Abort(handle), 0);
        // In both cases the handle no longer works, so a second delete on it must fail.
        EXPECT_LT(lib.NMailPop3DeleteMail(handle, 1), 0) << "the handle is gone";

        // A separate MailLibrary is used because in the second pass lib's sockets have been ended.
        MailLibrary again;
        const int h2 = again.NMailPop3Connect(servers.pop3Server());
        ASSERT_GE(h2, 0);
        EXPECT_EQ(again.NMailPop3Authenticate(h2, servers.user, servers.password, 0), 1);
        again.NMailPop3Close(h2);
    }
}

// Sends a mail with a file over SMTP, checks that the server stored exactly one message, then
// fetches it over POP3 to compare subject, sender and attachment name. A send to a refused port
// must fail and leave an error text.
TEST_F(MailLibraryServer, ASentMailArrivesAndComesBackOverPop3) {
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString attachment = dir.filePath(QStringLiteral("memo.txt"));
    QFile f(attachment);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write("memo contents\r\n");
    f.close();

    // Set before NMailSmtpSendMail, whose own arguments carry no credentials.
    lib.setAccount(servers.user, servers.password);
    const QString server = QStringLiteral("127.0.0.1:%1").arg(servers.smtpPort);
    // Each string argument ends in a NUL, and the {} arguments leave those fields empty.
    const QString nul(QChar(u'\0'));
    ASSERT_GE(lib.NMailSmtpSendMail(server + nul, QStringLiteral("tarnwick@localhost") + nul, {}, {},
                                    QStringLiteral("taro@example.jp") + nul, QStringLiteral("往復テスト") + nul,
                                    QStringLiteral("本文です。") + nul, {}, attachment + nul, 0),
              0)
        << errorText().toStdString();
    ASSERT_EQ(servers.messageFiles().size(), 1);

    const int handle = lib.NMailPop3Connect(servers.pop3Server());
    ASSERT_EQ(lib.NMailPop3Authenticate(handle, servers.user, servers.password, 0), 1) << errorText().toStdString();
    QString subject, date, from, header, body;
    ASSERT_GE(lib.NMailPop3GetMail(handle, 1, subject, date, from, header, body, 0, 0), 0);
    EXPECT_EQ(subject, QStringLiteral("往復テスト"));
    EXPECT_TRUE(from.contains(QStringLiteral("taro@example.jp")));
    EXPECT_TRUE(body.contains(QStringLiteral("memo.txt"))) << "the attachment travels in the raw MIME body";
    lib.NMailPop3Close(handle);

    // These arguments carry no trailing NUL; the refused port alone must make the send return
    // below zero.
    EXPECT_LT(lib.NMailSmtpSendMail(QStringLiteral("127.0.0.1:1"), QStringLiteral("a@b"), {}, {}, QStringLiteral("c@d"),
                                    QStringLiteral("s"), QStringLiteral("b"), {}, {}, 0),
              0);
    EXPECT_FALSE(errorText().isEmpty());
}
